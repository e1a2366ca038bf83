// The model of the program's shell: start-up and the hand-off's sending
// side, the window procedure with its commands and the tray, the player
// controller, the end of each song and the hand-off, Options and About.
#include "tests/explore/model.h"

#include "tests/explore/model_texts.h"

#include <cstdlib>
#include <cstring>

namespace explore {
namespace {

const UINT kHandoff = 1026, kPlayCommandLine = 1025, kTrayNotify = 1027, kResume = 1028;
// The hand-off's answers the sender acts on: taken, and a record that could
// not be read, which the receiver has told its user (busy and ending make
// it ask again).
const long long kTaken = 0, kNotRead = 3;
const UINT kTemplateOptions = 105;
// The Options dialog's boxes run from "folder play" to "routing"; its lists.
const int kDirPlay = 1001, kTray = 1005, kPortGS = 1007, kPortXG = 1009;

// Where the file name of a path begins: after its last backslash that is no
// second byte of a double-byte character of the page.
size_t NameStartIn(UINT page, const std::string& path) {
    size_t start = 0;
    for (size_t i = 0; i < path.size(); i++) {
        if (sim::IsLeadByteInPage(page, static_cast<unsigned char>(path[i])) && i + 1 < path.size())
            i++;
        else if (path[i] == '\\')
            start = i + 1;
    }
    return start;
}

bool IsDialog(const sim::Call& c) {
    return c.function == "DialogBoxParamW" || c.function == "DialogBoxParamA";
}

bool HasLzhExtension(const std::string& path) {
    if (path.size() <= 4)
        return false;
    const std::string e = path.substr(path.size() - 4);
    return e[0] == '.' && (e[1] == 'L' || e[1] == 'l') && (e[2] == 'Z' || e[2] == 'z') &&
           (e[3] == 'H' || e[3] == 'h');
}

// The argument text of a command line: after the program's own name and
// the blanks that follow it.
std::string ArgumentOf(const std::string& line) {
    size_t i = 0;
    if (!line.empty() && line[0] == '"')
        i = line.find('"', 1) == std::string::npos ? line.size() : line.find('"', 1) + 1;
    else
        while (i < line.size() && line[i] != ' ')
            i++;
    while (i < line.size() && line[i] == ' ')
        i++;
    return line.substr(i);
}

// The command line's path: in double quotes, or up to the first space. A
// path is never cut: one beyond the 260 bytes is taken whole, to be opened
// by its short form.
std::string CopyCommandLine(const std::string& argument) {
    const size_t n = argument.size();
    std::string out;
    if (n && argument[0] == '"') {
        for (size_t i = 1; i + 1 < n && argument[i] != '"'; i++)
            out += argument[i];
        if (n >= 2 && argument.find('"', 1) != std::string::npos)
            out = argument.substr(1, argument.find('"', 1) - 1);
        return out;
    }
    for (size_t i = 0; i < n && argument[i] != ' '; i++)
        out += argument[i];
    return out;
}

} // namespace

// --- start-up ------------------------------------------------------------------------------

void Judge::StartUp() {
    started = true;
    if (!LoadSettings(false))
        return;
    if (!trayAvailable)
        settings.useTray = 0;
    // The path the argument names, taken by its exact form in the system's
    // code page or its short form. The program reads its wide command line
    // (the explorer's CP932 argument widened, or one that names a file
    // beyond CP932 in UTF-8), or the A line's bytes where the wide call is a
    // stub. Without a usable form that fits the 260 bytes of a path, the
    // start says so and ends.
    std::string path = CopyCommandLine(argument);
    const sim::Call* wideLine = Seen("GetCommandLineW");
    const bool wide = wideLine ? wideLine->result && !wideLine->data.empty() : !windows9x;
    if (const sim::Call* ansiLine = wide ? nullptr : Seen("GetCommandLineA"))
        path = CopyCommandLine(ArgumentOf(ansiLine->data));
    const std::string utf8 = argumentWide ? path : sim::ReadInPage(932, path);
    std::string refusal;
    if (!path.empty() && path[0] != '/') {
        std::optional<std::string> usable = wide ? Narrow(utf8) : path;
        // The short form as the system gives it now (a call that may fail).
        if (!usable && Ahead("GetShortPathNameW")) {
            const sim::Call* shortened = Call("GetShortPathNameW");
            if (shortened && shortened->result > 0)
                usable = Narrow(shortened->data);
        } else if (!usable && wideShortPath.count(path) && !wideShortPath[path].empty()) {
            usable = wideShortPath[path];
        }
        if (!usable) {
            refusal = kUnusableText;
        } else if (usable->size() > 260) {
            const sim::Call* shortened = Maybe("GetShortPathNameW");
            if (!shortened)
                shortened = Maybe("GetShortPathNameA");
            std::optional<std::string> form;
            if (shortened && shortened->result > 0)
                form = shortened->function == "GetShortPathNameW" ? Narrow(shortened->data)
                                                                  : shortened->data;
            if (form && form->size() <= 260)
                usable = form;
            else
                refusal = kTooLongText;
        }
        if (refusal.empty())
            path = *usable;
    }
    handoffPath = path;
    // A refusal may be told before the mutex, or once it has been let go.
    if (!refusal.empty()) {
        const sim::Call* next = Peek();
        if (next && next->function == "CreateMutexA" && !WaitForMutex())
            return;
        Maybe("CloseHandle", "RONDELAY.MUTEX1");
        Refused(NoOwner, refusal, wide ? utf8 : Named(path), kProgramName);
        return;
    }
    if (!WaitForMutex())
        return;
    const sim::Call* found = Call("FindWindowA", "RONDELAY");
    if (!found) {
        Disagree("the start did not look for a running RONDELAY");
        return;
    }
    if (found->result) {
        Sender();
        return;
    }
    FirstInstance();
}

// The mutex: a start that finds it waits for it, a minute at most. False
// when the start ends there.
bool Judge::WaitForMutex() {
    DWORD waitedFrom = 0;
    bool waiting = false;
    for (;;) {
        const sim::Call* mutex = Call("CreateMutexA", "RONDELAY.MUTEX1");
        if (!mutex) {
            Disagree("the start did not create its mutex");
            return false;
        }
        if (!mutex->result) {
            SystemErrorBox(NoOwner, "RONDELAY(CreateMutex1)", mutex->error);
            return false;
        }
        // Among starts with a file that wait, the one the user made last wins.
        if (newerStart && !handoffPath.empty() && handoffPath[0] != '/') {
            Maybe("CloseHandle", "RONDELAY.MUTEX1");
            return false;
        }
        if (mutex->error != ERROR_ALREADY_EXISTS)
            return true;
        // A start that waits looks for a newer one again once its handle
        // has gone: one that counted itself meanwhile is served instead.
        Maybe("CloseHandle", "RONDELAY.MUTEX1");
        if (newerStart && !handoffPath.empty() && handoffPath[0] != '/')
            return false;
        if (!waiting) {
            waiting = true;
            waitedFrom = mutex->time;
        }
        if (mutex->time - waitedFrom >= 60000) {
            OwnBox(NoOwner, "RONDELAY(CreateMutex1)", kNoAnswer, MB_OK | MB_ICONERROR);
            return false;
        }
        Pause(50);
        if (Lost())
            return false;
    }
}

void Judge::FirstInstance() {
    const sim::Call* registered = Call("RegisterClassA", "RONDELAY");
    if (!registered || registered->function == "fault")
        return;
    const sim::Call* taskbar = Maybe("RegisterWindowMessageA", "TaskbarCreated");
    taskbarMessage = taskbar ? static_cast<UINT>(taskbar->result) : 0;
    // WM_CREATE builds both menus.
    const sim::Call* menu = Call("CreatePopupMenu");
    const bool menuFailed = menu && !menu->result;
    if (menu && menu->result)
        trayMenu = menu->window;
    const sim::Call* made = Call("CreateWindowExA", "RONDELAY");
    if (made)
        window = made->window;
    if (!made || !made->result) {
        // Both boxes wait for the mutex to go: no later start waits for them.
        window = 0;
        Maybe("CloseHandle", "RONDELAY.MUTEX1");
        if (menuFailed)
            OwnBox(NoOwner, kProgramName, kNoPopupMenu, MB_OK | MB_ICONERROR);
        SystemErrorBox(NoOwner, "RONDELAY(CreateWindow)", made ? made->error : 0);
        return;
    }
    if (settings.useTray) {
        const sim::Call* added = Either("Shell_NotifyIconW", "Shell_NotifyIconA");
        trayIconAdded = added && added->result;
    }
    status = "RONDELAY";
    statusIcon = 103;
    const bool resume =
        argument.size() >= 2 && argument[0] == '/' &&
        (argument[1] == 'c' || argument[1] == 'C' || argument[1] == 'w' || argument[1] == 'W');
    if (resume && (argument[1] == 'w' || argument[1] == 'W'))
        Pause(20000);
    postedStart = argument.empty()     ? 0
                  : argument[0] == '/' ? (resume ? kResume : 0)
                                       : kPlayCommandLine;
    const sim::Call* temp = Either("GetTempPathW", "GetTempPathA");
    tempPath.clear();
    if (temp && temp->result > 0) {
        const bool wide = temp->function == "GetTempPathW";
        std::optional<std::string> tempFolder = wide ? Narrow(temp->data) : temp->data;
        if (!tempFolder) {
            const sim::Call* shortened = Either("GetShortPathNameW", "GetShortPathNameA");
            if (shortened && shortened->result > 0)
                tempFolder = shortened->function == "GetShortPathNameW"
                                 ? Narrow(shortened->data)
                                 : std::optional<std::string>(shortened->data);
        }
        if (tempFolder)
            tempPath = *tempFolder + "RONDELAY_TEMP_FILE.MID";
        else
            tempFolderUnusable = temp->data;
    }
    const sim::Call* library = Call("LoadLibraryA", "UNLHA32.DLL");
    libraryLoaded = library && library->result;
    const sim::Call* closed = Call("CloseHandle", "RONDELAY.MUTEX1");
    if (closed && !closed->result) {
        // No start is posted; the window goes with all it holds, then the box.
        endsBeforeLoop = true;
        DestroyNow();
        SystemErrorBox(NoOwner, "RONDELAY(CloseMutex1)", closed->error);
        return;
    }
    inLoop = true;
}

// The second start hands its path over and ends; it tries again while its
// sends fail or the running one is busy, within half a minute.
void Judge::Sender() {
    if (handoffPath.empty() || handoffPath[0] == '/')
        return;
    const sim::Call* block = Call("CreateFileMappingA", "RONDELAY.SHARE");
    if (!block || !block->result) {
        SystemErrorBox(NoOwner, "RONDELAY(SHARED MEMORY MAP)", block ? block->error : 0);
        return;
    }
    const sim::Call* view = Call("MapViewOfFile", "RONDELAY.SHARE");
    if (!view || !view->result) {
        SystemErrorBox(NoOwner, "RONDELAY(SHARED MEMORY MAP)", view ? view->error : 0);
        return;
    }
    DWORD firstSend = 0;
    bool sent = false;
    bool refusedOnce = false;
    for (;;) {
        const sim::Call* send = NextStructural();
        if (!send || send->function != "SendMessageTimeoutA" || !send->begins) {
            Disagree("the start " + (send ? Describe(*send) : std::string("ended")) +
                     " where the model sent the hand-off");
            return;
        }
        if (!sent) {
            sent = true;
            firstSend = send->time;
        }
        const sim::Call* answer = &InsideWait("SendMessageTimeoutA");
        if (Lost())
            return;
        if (answer->result && (answer->number == kTaken || answer->number == kNotRead))
            return;
        // The running one may end meanwhile (it answers ending, or its
        // window goes): the start waits for its window to go, asking again
        // while it answers, then plays its own file as the single instance.
        if (Ahead("FindWindowA")) {
            const sim::Call* still = Call("FindWindowA", "RONDELAY");
            if (still && !still->result) {
                Maybe("UnmapViewOfFile", "RONDELAY.SHARE");
                Maybe("CloseHandle", "RONDELAY.SHARE");
                FirstInstance();
                return;
            }
        }
        const bool refused = !answer->result && answer->error == ERROR_ACCESS_DENIED;
        if (refused && refusedOnce) {
            OwnBox(NoOwner, "RONDELAY(SendMessage)", kElevated, MB_OK | MB_ICONERROR, handoffPath,
                   "\r\n");
            return;
        }
        refusedOnce = refused;
        if (answer->time - firstSend >= 30000) {
            OwnBox(NoOwner, "RONDELAY(SendMessage)", kNoAnswer, MB_OK | MB_ICONERROR, handoffPath,
                   "\r\n");
            return;
        }
        Pause(50);
        if (Lost())
            return;
    }
}

// The loop has ended: the temporary file goes with the program, but only
// while no other instance runs, decided under the mutex, so that an old
// instance never deletes a newer one's song.
void Judge::AfterLoop() {
    bool otherWindow = false, deleted = false, looked = false;
    for (size_t i = quitAt; events && i < events->size(); i++) {
        const sim::Call& c = (*events)[i];
        if (c.process != process)
            continue;
        if (c.function == "FindWindowA") {
            looked = true;
            otherWindow = c.result != 0;
        }
        // Without the mutex the program cannot know: it leaves the file.
        if (c.function == "CreateMutexA" && !c.result)
            return;
        const std::string name = "RONDELAY_TEMP_FILE.MID";
        if (c.function == "DeleteFileA" && c.object.size() >= name.size() &&
            c.object.compare(c.object.size() - name.size(), name.size(), name) == 0)
            deleted = true;
    }
    (void)looked;
    if (tempPath.empty())
        return;
    if (otherWindow && deleted)
        Disagree("the ending program deleted the temporary file while another instance ran");
    else if (!otherWindow && !deleted)
        Disagree("the ending program left its temporary file");
}

// --- the window procedure -------------------------------------------------------------------

void Judge::CatchUp(bool ended) {
    if (Lost())
        return;
    if (!started) {
        StartUp();
        if (!inLoop)
            return;
    }
    while (!Lost()) {
        const sim::Call* c = NextStructural();
        if (!c)
            break;
        if (c->function == "deliver" && c->begins) {
            Deliver(*c);
            continue;
        }
        if (c->function == "process ends")
            break;
        // The ending program waits while a start holds the mutex, to know
        // whether its temporary file is still its own.
        if (quit && c->function == "Sleep")
            continue;
        if (quit && deletedConfirmation &&
            (c->function == "MessageBoxW" || c->function == "MessageBoxA") && c->begins) {
            deletedConfirmation = false;
            at--;
            OwnBox(NoOwner, kProgramName, kDeleted, MB_OK | MB_ICONINFORMATION);
            continue;
        }
        Disagree("at rest the program " + Describe(*c));
    }
    if (ended && quit && !Lost())
        AfterLoop();
}

void Judge::Deliver(const sim::Call& d) {
    if (std::getenv("RONDELAY_MODEL_DEBUG"))
        context.push_back("      (model: handlers " + std::to_string(handlerDepth) + ", end " +
                          std::to_string(end) + ", close waits " + std::to_string(closeWaiting) +
                          ")");
    const UINT message = static_cast<UINT>(std::stoul(d.object));
    // Only start-up posts a start message, once.
    if ((message == kPlayCommandLine || message == kResume) && message != postedStart) {
        Disagree("the program acted on start message " + d.object +
                 " that its start did not ask for");
        return;
    }
    if (message == postedStart)
        postedStart = 0;
    // A shell that starts again has no icon of the program until it is
    // added anew; an ending program adds none.
    if (message != 0 && message == taskbarMessage && settings.useTray && end == NotEnding &&
        !quit) {
        const sim::Call* add = Either("Shell_NotifyIconW", "Shell_NotifyIconA");
        if (!add || add->object != "add")
            Disagree("the shell started again and the program did not add its icon");
    }
    switch (message) {
    case 2: // WM_DESTROY
        // Once the loop has been told to end, a later destruction ends nothing
        // more; a start that ends before its loop posts no quit message.
        if (endsBeforeLoop) {
            Shutdown();
        } else if (!quit) {
            Shutdown();
            if (!Call("PostQuitMessage"))
                Disagree("the window went without the program ending its loop");
            quit = true;
            quitAt = at;
        } else {
            if (end != EndDone)
                Shutdown();
            Maybe("PostQuitMessage");
        }
        break;
    case 16: // WM_CLOSE
        // A close still queued when Delete ended the loop destroys the
        // window all the same: the quit message comes after it.
        if (handlerDepth > 0 || dialogDepth > 0) {
            // The close waits for the handler or the dialog; it wins over a
            // hand-off taken before it.
            end = end == NotEnding ? EndDecided : end;
            closeWaiting = true;
            keptHandoff.reset();
            cancelledEnd = false;
        } else {
            DestroyNow();
        }
        break;
    case 22: // WM_ENDSESSION
        if (d.number == 1) {
            // Windows ends the process once this message has been handled:
            // nothing the program would do afterwards is ever seen.
            Shutdown();
            if (events)
                at = events->size();
            sessionEnded = true;
            return;
        }
        break;
    case 273: Command(static_cast<UINT>(d.number & 0xFFFF), false); break;
    case 274:
        if ((d.number & 0xFFF0) == 0xF060) {
            const sim::Call* close = NextStructural();
            if (close && close->function == "deliver" && close->begins && close->object == "16")
                Deliver(*close);
            else
                Disagree("the system menu's close did not close the window");
        } else {
            Command(static_cast<UINT>(d.number & 0xFFFF), true);
        }
        break;
    case 953: OnNotice(d.number, d.result & 0xFFFF); break;
    case kPlayCommandLine: StartMessage(kPlayCommandLine); break;
    case kHandoff: OnHandoff(d); break;
    case kTrayNotify: TrayNotify(d.result & 0xFFFF); break;
    case kResume: StartMessage(kResume); break;
    default: break;
    }
    if (Lost())
        return;
    const sim::Call* done = NextStructural();
    if (!done || done->function != "deliver" || done->begins || done->object != d.object) {
        Disagree("after message " + d.object + " the program " +
                 (done ? Describe(*done) : std::string("stopped")) + " where the model had done");
        return;
    }
    if (message == 19 && done->result != 0)
        Disagree("the minimized window let itself be restored");
}

void Judge::DestroyNow() {
    const sim::Call* destroy = NextStructural();
    if (!destroy || destroy->function != "deliver" || !destroy->begins || destroy->object != "2") {
        Disagree("the close did not destroy the window");
        return;
    }
    Deliver(*destroy);
    windowGone = true;
}

bool Judge::Offered(UINT id) const {
    if (dialogDepth > 0 && (id == 100 || id == 120))
        return false;
    // A command acts on the player's state as it is when it comes (a menu
    // item chosen before the state changed may come late): Start, Resume
    // and Options need an idle player, Next a song that plays, Stop one that
    // plays or a hand-off that waits for its stop; About starts nothing.
    const bool idle =
        device == Closed && autoAdvance == 0 && launch == Interactive && noticeDevice == 0;
    switch (id) {
    case 100: return true;
    case 110: return idle && settings.contLine != 0;
    case 112: return idle;
    case 114: return device == Playing && settings.dirPlay == 1 && launch == Interactive;
    case 116: return device == Playing || launch == HandoffPending;
    case 120: return idle;
    default: return false;
    }
}

void Judge::Command(UINT id, bool fromSystemMenu) {
    if (id == 118 && !fromSystemMenu)
        return; // the tray menu's Close posts WM_CLOSE, which comes later
    // A command that comes inside a song handler's wait starts no second one.
    if (!Offered(id) || end != NotEnding || handlerDepth > 0)
        return;
    switch (id) {
    case 100: OnAbout(); break;
    case 110: OnResume(); break;
    case 112: OnStart(); break;
    case 114: OnNext(); break;
    case 116: OnStop(); break;
    case 120: OnOptions(); break;
    default: break;
    }
}

void Judge::TrayNotify(long long mouse) {
    // Nothing more is offered once the program has begun to end.
    if (uiBusy || end != NotEnding)
        return;
    if (mouse == 515) { // the double click runs the menu's default item
        // Inside a handler's box it starts no second handler.
        if (handlerDepth > 0)
            return;
        if (menus == MenusIdle && end == NotEnding)
            OnStart();
        else if (menus == MenusPlaying && end == NotEnding)
            OnStop();
    } else if (mouse == 516) {
        const sim::Call* popup = NextStructural();
        if (!popup || popup->function != "TrackPopupMenu" || !popup->begins) {
            Disagree("the right button did not open the tray menu");
            return;
        }
        InsideWait("TrackPopupMenu");
    }
}

// --- the controller ---------------------------------------------------------------------------

void Judge::SongHandlerBegins() {
    handlerDepth++;
}

void Judge::SongHandlerEnds() {
    if (--handlerDepth > 0)
        return;
    // What the handler held back is taken now, in order; notices stay kept
    // while an end waits for the user, and go once it is decided.
    auto noticesNow = [&] {
        return !keptNotices.empty() && !closeWaiting && !endWaiting && end == NotEnding;
    };
    // A kept hand-off waits for a stop's notice still to come.
    while (!Lost() && handlerDepth == 0 && (noticesNow() || (keptHandoff && !StopNoticeToCome()))) {
        if (noticesNow()) {
            const auto notice = keptNotices.front();
            keptNotices.erase(keptNotices.begin());
            OnNotice(notice.first, notice.second);
        } else {
            const std::string path = *keptHandoff;
            keptHandoff.reset();
            HandOffNow(path);
        }
    }
    // A start message of start-up that came meanwhile acts now, if the
    // player is still idle; an end decided meanwhile drops it.
    if (keptStart && handlerDepth == 0 && end != NotEnding)
        keptStart = 0;
    if (keptStart && handlerDepth == 0 && !Lost() && !closeWaiting && !endWaiting) {
        const UINT message = keptStart;
        keptStart = 0;
        StartMessage(message);
    }
    if (closeWaiting && handlerDepth == 0 && dialogDepth == 0 && !Lost()) {
        closeWaiting = false;
        EndProgramNow();
    }
    if (endWaiting && handlerDepth == 0 && dialogDepth == 0 && !Lost()) {
        endWaiting = false;
        EndProgramNow();
    }
}

void Judge::EndProgram() {
    // A hand-off taken meanwhile calls the program's own end off: the
    // player is idle until it plays.
    if (keptHandoff) {
        cancelledEnd = true;
        ShowIdle();
        return;
    }
    end = end == NotEnding ? EndDecided : end;
    if (handlerDepth > 1 || dialogDepth > 0)
        endWaiting = true;
    else
        endWaiting = true; // posted when the handler has finished
}

void Judge::EndProgramNow() {
    // The program ends itself by WM_DESTROY, posted: it comes later.
    end = end == NotEnding ? EndDecided : end;
    destroyPosted = true;
}

void Judge::OnStart() {
    SongHandlerBegins();
    SetMenus(MenusBusy);
    uiBusy = 1;
    const std::string title = settings.dirPlay ? kSelectFolderTitle : kSelectTitle;
    const sim::Call* dialogShown = NextStructural();
    // The 9x family's wide dialog is a stub: the A one follows.
    if (dialogShown && dialogShown->function == "GetOpenFileNameW" && !dialogShown->begins &&
        windows9x && dialogShown->error == 0)
        dialogShown = NextStructural();
    const bool ansiDialog = dialogShown && dialogShown->function == "GetOpenFileNameA";
    // A dialog that could not be opened is a cancelled one.
    if (dialogShown && (dialogShown->function == "GetOpenFileNameW" || ansiDialog) &&
        !dialogShown->begins) {
        SetMenus(MenusIdle);
        uiBusy = 0;
        SongHandlerEnds();
        return;
    }
    // (A wide dialog's title is its best fit: the fuzz build's literals are
    // no CP932, so there it is not compared.)
    if (!dialogShown || (dialogShown->function != "GetOpenFileNameW" && !ansiDialog) ||
        !dialogShown->begins || (dialogShown->object != title && kCp932Literals)) {
        Disagree("the program " +
                 (dialogShown ? Describe(*dialogShown) : std::string("did nothing")) +
                 " where the model showed the open-file dialog");
        return;
    }
    const sim::Call& chosen = InsideWait(ansiDialog ? "GetOpenFileNameA" : "GetOpenFileNameW");
    if (Lost())
        return;
    if (!chosen.result || end == EndDone) {
        SetMenus(MenusIdle);
        uiBusy = 0;
        SongHandlerEnds();
        return;
    }
    // The user chose after any hand-off taken meanwhile: the choice wins.
    keptHandoff.reset();
    // The path in CP932, or by its short form; its folder is cut where the
    // dialog says the name begins, not at a 5C byte of a character.
    std::string path, folderOfPath;
    if (ansiDialog) {
        // The A dialog gives the bytes of the system's page; its name begins
        // after the last separator that is no second byte of a character.
        path = chosen.data;
        folderOfPath = path.substr(0, NameStartIn(ansiPage, path));
    } else if (auto exact = Narrow(chosen.data)) {
        path = *exact;
        const size_t slash = chosen.data.find_last_of('\\');
        folderOfPath =
            slash == std::string::npos ? "" : Narrow(chosen.data.substr(0, slash + 1)).value_or("");
    } else {
        const sim::Call* shortened = Either("GetShortPathNameW", "GetShortPathNameA");
        if (shortened && shortened->result > 0)
            if (auto narrow = shortened->function == "GetShortPathNameW"
                                  ? Narrow(shortened->data)
                                  : std::optional<std::string>(shortened->data))
                path = *narrow;
        if (path.empty()) {
            UnusableNameBox(MainWindow, chosen.data, title);
            SetMenus(MenusIdle);
            uiBusy = 0;
            SongHandlerEnds();
            return;
        }
        const size_t slash = path.find_last_of('\\');
        folderOfPath = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    }
    settings.lastDir = folderOfPath;
    int r;
    if (HasLzhExtension(path)) {
        settings.archiveMode = 1;
        r = StartArchiveSequence(path, kSelectArchiveTitle);
    } else {
        settings.archiveMode = 0;
        r = settings.dirPlay == 1 ? StartFolderSequence(settings.lastDir, title)
                                  : PlaySingleFile(path, title);
    }
    if (r == 1) {
        SaveSettings(3);
        SaveSettings(2);
    } else {
        if (end != EndDone)
            LoadSettings(true);
        SetMenus(MenusIdle);
    }
    uiBusy = 0;
    SongHandlerEnds();
}

void Judge::OnNext() {
    SongHandlerBegins();
    uiBusy = 1;
    SetMenus(MenusBusy);
    StopPlayback();
    uiBusy = 0;
    SongHandlerEnds();
}

void Judge::OnStop() {
    SongHandlerBegins();
    uiBusy = 1;
    SetMenus(MenusBusy);
    if (launch == HandoffPending)
        launch = QuitAfterSong;
    autoAdvance = 0;
    StopPlayback();
    uiBusy = 0;
    SongHandlerEnds();
}

// A start message of start-up acts only while the player is idle; inside a
// handler's wait it waits for the handler.
void Judge::StartMessage(UINT message) {
    if (handlerDepth > 0) {
        keptStart = message;
        return;
    }
    if (menus != MenusIdle || device != Closed || end != NotEnding)
        return;
    if (message == kResume)
        OnResume();
    else
        OnPlayCommandLine();
}

void Judge::OnPlayCommandLine() {
    SongHandlerBegins();
    SetMenus(MenusBusy);
    ModelSong song;
    const int r = OpenNamedFile(handoffPath, &song, kProgramName);
    if (r == 0 || r == kToldWhy) {
        if (r == 0)
            OwnBox(MainWindow, kProgramName, kNotFoundText, MB_OK | MB_ICONQUESTION);
        EndProgram();
    } else if (r == 1) {
        settings.archiveMode = 1;
        if (StartArchiveSequence(handoffPath, kProgramName) == 1) {
            SaveSettings(3);
            SaveSettings(2);
        } else {
            EndProgram();
        }
    } else {
        launch = QuitAfterSong;
        autoAdvance = 1;
        const int played = StartPlayback(r == 2 ? handoffPath : tempPath, song);
        if (played != 1) {
            autoAdvance = 0;
            launch = Interactive;
        }
        if (played == 0)
            EndProgram();
    }
    SongHandlerEnds();
}

void Judge::Shutdown() {
    SetMenus(MenusBusy);
    autoAdvance = 0;
    launch = Interactive;
    device = Closed;
    playing.clear();
    noticeDevice = 0;
    CloseSourceCursor();
    if (settings.useTray)
        trayIconAdded = false;
    end = EndDone;
    priorityRaised = false;
}

// --- the end of a song ---------------------------------------------------------------------------

bool Judge::NoticesWait() const {
    return handlerDepth > 0 || closeWaiting || endWaiting || end == EndDecided;
}

void Judge::OnNotice(long long statusOfNotice, long long deviceOfNotice) {
    // A notice for no play of the program's is not one of its songs' ends;
    // once the settings are deleted Shutdown is about to close the device.
    if (deviceOfNotice != noticeDevice || noticeDevice == 0 || end == SettingsDeleted)
        return;
    // Kept while a song handler waits, and once the end is decided, so that
    // an end called off by a hand-off still closes its device.
    if (NoticesWait()) {
        keptNotices.push_back({statusOfNotice, deviceOfNotice});
        return;
    }
    if (end == EndDone)
        return;
    SongHandlerBegins();
    LowerPriority();
    SetMenus(MenusBusy);
    if (statusOfNotice == MCI_NOTIFY_SUCCESSFUL)
        Pause(1000);
    noticeDevice = 0;
    playing.clear();
    bool closeRefused = false;
    if (device != Closed) {
        device = Closed;
        const sim::Call* close = Call("MCI_CLOSE");
        if (close && close->result) {
            MciErrorBox(close->result, "", "RONDELAY(MCI_CLOSE)");
            unclosedDevice = deviceOfNotice;
            closeRefused = true;
        }
    }
    if (closeRefused && launch == Interactive) {
        // A sequence does not go on past a device that would not close.
        autoAdvance = 0;
        CloseSourceCursor();
        ShowIdle();
        SetMenus(MenusIdle);
    } else if (launch == QuitAfterSong) {
        // Nothing plays any more, whether the end goes on or a hand-off
        // calls it off.
        autoAdvance = 0;
        launch = Interactive;
        EndProgram();
    } else if (launch == HandoffPending && end != NotEnding) {
        // An end decided after the hand-off was taken wins over it.
        launch = Interactive;
        autoAdvance = 0;
        ShowIdle();
        SetMenus(MenusIdle);
    } else if (launch == HandoffPending) {
        PlayHandedOver();
    } else if ((settings.archiveMode == 1 || settings.dirPlay == 1) && autoAdvance == 1) {
        std::string playPath;
        ModelSong song;
        const int r = AdvanceSequence(&playPath, &song);
        int next = 0;
        if (r == 1) {
            next = StartPlayback(playPath, song);
            if (next == 0 && Writes()) {
                settings.contLine++;
                SaveSettings(2);
            }
        }
        if (next != 1) {
            autoAdvance = 0;
            CloseSourceCursor();
            ShowIdle();
            SetMenus(MenusIdle);
        }
    } else if (settings.archiveMode == 1 || settings.dirPlay == 1) {
        CloseSourceCursor();
        ShowIdle();
        SetMenus(MenusIdle);
    } else {
        autoAdvance = 0;
        ShowIdle();
        SetMenus(MenusIdle);
    }
    SongHandlerEnds();
}

// The file handed over while a song played: the stop's notice plays it.
void Judge::PlayHandedOver() {
    // A hand-off taken meanwhile replaced the file the stop was for.
    keptHandoff.reset();
    CloseSourceCursor();
    launch = QuitAfterSong;
    ModelSong song;
    const int r = OpenNamedFile(handoffPath, &song, kProgramName);
    if (r == 0 || r == kToldWhy) {
        ShowIdle();
        SetMenus(MenusIdle);
        if (r == 0)
            OwnBox(MainWindow, kProgramName, kNotFoundText, MB_OK | MB_ICONQUESTION);
        launch = Interactive;
        return;
    }
    if (r == 1) {
        settings.archiveMode = 1;
        settings.contLine = 1;
        settings.contDir = handoffPath;
        std::string playPath;
        const int n = NextArchiveSong(&handoffPath, &playPath, &song);
        if (n == 0) {
            LoadSettings(true);
            ShowIdle();
            SetMenus(MenusIdle);
            OwnBox(MainWindow, kProgramName, kNotFoundText, MB_OK | MB_ICONQUESTION);
            launch = Interactive;
            return;
        }
        SaveSettings(3);
        SaveSettings(2);
        launch = Interactive;
        autoAdvance = 1;
        if (StartPlayback(playPath, song) != 1) {
            autoAdvance = 0;
            ShowIdle();
            SetMenus(MenusIdle);
        }
        return;
    }
    launch = QuitAfterSong;
    autoAdvance = 1;
    if (StartPlayback(r == 2 ? handoffPath : tempPath, song) != 1) {
        autoAdvance = 0;
        launch = Interactive;
        ShowIdle();
        SetMenus(MenusIdle);
    }
}

// --- the hand-off's receiving side
// ----------------------------------------------------------------

void Judge::OnHandoff(const sim::Call& d) {
    if (end == EndDone || end == SettingsDeleted)
        return; // answered ending; the sender waits for the window to go
    // The end is posted and comes at once: answered busy, the sender asks
    // again (one that gave up is not told twice).
    if (end == EndDecided && destroyPosted && !closeWaiting && !endWaiting)
        return;
    // The record is read at once, and the answer given before anything else.
    const sim::Call* open = Call("OpenFileMappingA", "RONDELAY.SHARE");
    std::string failedCaption;
    DWORD error = 0;
    std::string path;
    bool late = false;
    if (!open || !open->result) {
        late = open && open->error == ERROR_FILE_NOT_FOUND;
        failedCaption = "RONDELAY(OPEN SHARED MEMORY)";
        error = open ? open->error : 0;
    } else {
        const sim::Call* view = Call("MapViewOfFile", "RONDELAY.SHARE");
        if (!view || !view->result) {
            failedCaption = "RONDELAY(SHARED MEMORY READ MAP)";
            error = view ? view->error : 0;
        } else {
            path = view->data;
            const sim::Call* unmap = Call("UnmapViewOfFile", "RONDELAY.SHARE");
            if (unmap && !unmap->result) {
                failedCaption = "RONDELAY(SHARED MEMORY READ UNMAP)";
                error = unmap->error;
            } else {
                const sim::Call* close = Call("CloseHandle", "RONDELAY.SHARE");
                if (close && !close->result) {
                    failedCaption = "RONDELAY(CLOSE SHARED MEMORY)";
                    error = close->error;
                }
            }
        }
    }
    // A hand-off that comes after its sender gave up has no sender to answer.
    if (d.from != 0) {
        const long long answer = failedCaption.empty() ? kTaken : kNotRead;
        const sim::Call* reply = Call("ReplyMessage");
        if (!reply || reply->number != answer) {
            Disagree("the hand-off was not answered " +
                     std::string(answer == kTaken ? "as taken" : "as not read") +
                     " before anything else");
            return;
        }
    }
    if (!failedCaption.empty()) {
        if (!late) {
            SongHandlerBegins();
            SystemErrorBox(failedCaption == "RONDELAY(SHARED MEMORY READ UNMAP)" ? NoOwner
                                                                                 : MainWindow,
                           failedCaption, error);
            SongHandlerEnds();
        }
        return;
    }
    // A hand-off taken cancels an end that was decided before it and has
    // not been done: the program's own, and the user's close that waits.
    if (end == EndDecided) {
        end = NotEnding;
        endWaiting = false;
        closeWaiting = false;
        cancelledEnd = true;
        ShowIdle();
        SetMenus(MenusIdle);
    }
    // The notices kept while the end waited are taken first, the hand-off
    // counting as taken: a song they would start is not started.
    if (cancelledEnd && handlerDepth == 0 && !keptNotices.empty()) {
        keptHandoff = path;
        // A hand-off that waits for its stop gives way to this newer one.
        if (launch == HandoffPending) {
            handoffPath = path;
            keptHandoff.reset();
        }
        // A notice that would be kept again waits on, with those after it.
        while (!keptNotices.empty() && !Lost() && !NoticesWait()) {
            const auto notice = keptNotices.front();
            keptNotices.erase(keptNotices.begin());
            OnNotice(notice.first, notice.second);
        }
        // The notice's handler took the hand-off when it ended.
        if (!keptHandoff)
            return;
        path = *keptHandoff;
        keptHandoff.reset();
    }
    if (handlerDepth > 0 || StopNoticeToCome() || launch == HandoffPending) {
        keptHandoff = path;
        if (launch == HandoffPending)
            handoffPath = path;
        return;
    }
    HandOffNow(path);
}

void Judge::HandOffNow(const std::string& path) {
    handoffPath = path;
    SongHandlerBegins();
    // The start whose failure had decided the end, or that the hand-off
    // stopped, is undone first, as a failed start is.
    cancelledEnd = false;
    if (Ahead("RegCreateKeyExA")) {
        LoadSettings(true);
        // A later hand-off taken inside that reload's box is the last one;
        // a close chosen there wins over it.
        if (keptHandoff) {
            handoffPath = *keptHandoff;
            keptHandoff.reset();
        }
        if (end != NotEnding) {
            SongHandlerEnds();
            return;
        }
    }
    SetMenus(MenusBusy);
    if (autoAdvance != 0) {
        launch = HandoffPending;
        autoAdvance = 0;
        StopPlayback();
        SongHandlerEnds();
        return;
    }
    ModelSong song;
    const int r = OpenNamedFile(handoffPath, &song, kProgramName);
    if (r == 0 || r == kToldWhy) {
        SetMenus(MenusIdle);
    } else if (r == 1) {
        settings.archiveMode = 1;
        const int a = StartArchiveSequence(handoffPath, kProgramName);
        SaveSettings(3);
        SaveSettings(2);
        if (a == 0)
            EndProgram();
    } else {
        launch = QuitAfterSong;
        autoAdvance = 1;
        if (StartPlayback(r == 2 ? handoffPath : tempPath, song) != 1) {
            autoAdvance = 0;
            launch = Interactive;
            SetMenus(MenusIdle);
        }
    }
    SongHandlerEnds();
}

// --- Options and About
// -------------------------------------------------------------------------------

void Judge::OnAbout() {
    // A dialog that cannot be made: nothing happens.
    if (Maybe("fault", "DialogBoxParamW") || Maybe("fault", "DialogBoxParamA"))
        return;
    const sim::Call* shown = NextStructural();
    if (!shown || !IsDialog(*shown) || !shown->begins) {
        if (!(shown && IsDialog(*shown)))
            Disagree("the program " + (shown ? Describe(*shown) : std::string("did nothing")) +
                     " where the model opened About");
        return;
    }
    dialogDepth++;
    uiBusy = 1;
    InsideDialog(*shown);
    uiBusy = 0;
    dialogDepth--;
    AfterDialog();
}

void Judge::OnOptions() {
    // A dialog that cannot be made: nothing happens.
    if (Maybe("fault", "DialogBoxParamW") || Maybe("fault", "DialogBoxParamA"))
        return;
    const sim::Call* shown = NextStructural();
    if (!shown || !IsDialog(*shown)) {
        Disagree("the program " + (shown ? Describe(*shown) : std::string("did nothing")) +
                 " where the model opened Options");
        return;
    }
    if (!shown->begins)
        return; // the dialog could not be created: nothing happens
    dialogDepth++;
    uiBusy = 1;
    optionsApplied = false;
    const long long result = InsideDialog(*shown);
    uiBusy = 0;
    // Delete's work, its box included, is still the Options' own: a close
    // meanwhile waits for it.
    if (result != 1 || Lost())
        dialogDepth--;
    if (Lost())
        return;
    // "Do not raise the priority" switched on lowers it once the dialog has
    // closed.
    if (optionsApplied && settings.keepPriority && priorityRaised)
        LowerPriority();
    if (result == 1) {
        // The confirmation comes once the window has gone, so that a file
        // handed over meanwhile starts a new instance at once.
        // The program ends whether or not the key goes: from here on it
        // answers a hand-off as ending and takes no notice, also inside the
        // box of a deletion that failed.
        end = end == EndDone ? EndDone : SettingsDeleted;
        deletedConfirmation = DeleteSettings();
        if (settings.useTray)
            trayIconAdded = false;
        if (!Call("PostQuitMessage"))
            Disagree("Delete did not end the program's loop");
        quit = true;
        quitAt = at;
        dialogDepth--;
        AfterDialog();
        return;
    }
    if ((result == 10 || result == 11) && end != EndDone) {
        trayIconAdded = result == 11;
    }
    AfterDialog();
}

void Judge::AfterDialog() {
    if (dialogDepth == 0 && handlerDepth == 0 && (closeWaiting || endWaiting) && !Lost()) {
        closeWaiting = endWaiting = false;
        EndProgramNow();
    }
}

long long Judge::InsideDialog(const sim::Call& shown) {
    dialog = shown.window;
    const bool options = shown.number == kTemplateOptions;
    Options view;
    if (options)
        view = InitOptions();
    long long result = 0;
    while (!Lost()) {
        const sim::Call* c = NextStructural();
        if (!c) {
            Disagree("the dialog never ended");
            return 0;
        }
        if (IsDialog(*c) && !c->begins) {
            result = c->result;
            break;
        }
        if (c->function == "deliver" && c->begins) {
            Deliver(*c);
            continue;
        }
        if (c->function == "shown" && options) {
            CompareShown(*c, view);
            continue;
        }
        if (c->function == "user" && options) {
            if (c->object == "check")
                view.checks[c->number - kDirPlay] = static_cast<DWORD>(c->result);
            else if (c->object == "line")
                view.selection[c->number == kPortGS   ? 0
                               : c->number == kPortXG ? 1
                                                      : 2] = static_cast<int>(c->result);
            else if (c->object == "press" && c->number == 1)
                ApplyOptions(view);
            continue;
        }
        if (c->function == "user")
            continue;
        Disagree("inside the dialog the program " + Describe(*c));
    }
    dialog = 0;
    return result;
}

// What the Options dialog must show when it opens.
Judge::Options Judge::InitOptions() {
    Options v;
    const ModelSettings& s = settings;
    const DWORD fields[] = {s.dirPlay,      s.loopPlay, s.resetEachSong,
                            s.keepPriority, s.useTray,  s.routePorts};
    for (int i = 0; i < 6; i++)
        v.checks[i] = fields[i];
    // The lists follow the device count and names the system gives now. A
    // count or a name that fails while they are filled, or as the program
    // looks for the stored devices among them, makes the lines and the
    // selection disagree with what the system says at other calls: the
    // system's doing, so then only what the lists hold is compared (and that
    // a line of each is selected).
    const size_t from = at;
    const sim::Call* count = Call("midiOutGetNumDevs");
    const long long n = count ? count->number : 0;
    // The lines as the user reads them: a device's name in the system's
    // page, the program's texts in its own.
    std::vector<std::string> lines = {Said(kStandardPort)};
    for (long long i = 0; i < n; i++) {
        const sim::Call* caps = Call("midiOutGetDevCapsA");
        const long long r = caps ? caps->result : MMSYSERR_ERROR;
        v.deviceNames.push_back(r == MMSYSERR_NOERROR ? caps->data : "");
        lines.push_back(r == MMSYSERR_NOERROR       ? Named(caps->data)
                        : r == MMSYSERR_BADDEVICEID ? std::string("Bad Device ID")
                        : r == MMSYSERR_NODRIVER    ? std::string("No Driver")
                        : r == MMSYSERR_NOMEM       ? std::string("No Memory")
                                                    : Said("？？？"));
    }
    for (size_t i = from; i < events->size(); i++) {
        const sim::Call& c = (*events)[i];
        if (c.process == process && c.function == "shown")
            break;
        if (c.process == process && c.function == "fault" &&
            (c.object == "midiOutGetNumDevs" || c.object == "midiOutGetDevCapsA"))
            v.listsUnsure = true;
    }
    for (int i = 0; i < 3; i++) {
        v.lines[i] = lines;
        const DWORD port = s.port[i];
        int found = -1;
        if (port != 0) {
            if (s.portNameStored[i] && !s.portName[i].empty()) {
                for (size_t d = 0; d < v.deviceNames.size(); d++)
                    if (v.deviceNames[d] == s.portName[i] && found < 0)
                        found = static_cast<int>(d);
            } else if (port <= static_cast<DWORD>(n)) { // a device of the lines listed
                found = static_cast<int>(port - 1);
            }
        }
        if (port == 0) {
            v.selection[i] = 0;
        } else if (found >= 0) {
            v.selection[i] = found + 1;
        } else {
            // A device that is not connected keeps its line, selected.
            v.lines[i].push_back((s.portNameStored[i] && !s.portName[i].empty()
                                      ? Named(s.portName[i])
                                      : Said(kPortPrefix) + std::to_string(port)) +
                                 Said(kNotConnected));
            v.selection[i] = static_cast<int>(n) + 1;
            v.notConnected[i] = true;
        }
    }
    return v;
}

void Judge::CompareShown(const sim::Call& c, Options& v) {
    if (c.object == "check") {
        const int i = static_cast<int>(c.number - kDirPlay);
        const bool enabled = c.data == "enabled";
        if (static_cast<DWORD>(c.result) != v.checks[i] ||
            enabled != (c.number != kTray || trayAvailable))
            Disagree("Options shows box " + std::to_string(c.number) + " as " +
                     std::to_string(c.result) + " " + c.data + " where the model has " +
                     std::to_string(v.checks[i]));
        return;
    }
    const int i = c.number == kPortGS ? 0 : c.number == kPortXG ? 1 : 2;
    if (v.listsUnsure) {
        // What the user then sees is what OK reads; a line is selected.
        std::vector<std::string> shownLines;
        for (size_t from = 0; from < c.data.size();) {
            const size_t stop = c.data.find('\n', from);
            shownLines.push_back(c.data.substr(from, stop - from));
            from = stop == std::string::npos ? c.data.size() : stop + 1;
        }
        if (!shownLines.empty() && shownLines.back().empty())
            shownLines.pop_back();
        if (c.result < 0 || c.result >= static_cast<long long>(shownLines.size()))
            Disagree("Options selects no line of list " + std::to_string(c.number));
        v.lines[i] = shownLines;
        v.selection[i] = static_cast<int>(c.result);
        v.notConnected[i] = shownLines.size() == v.deviceNames.size() + 2;
        return;
    }
    std::string lines;
    for (const std::string& line : v.lines[i])
        lines += line + "\n";
    const bool enabled = c.object == "list";
    if (c.data != lines || c.result != v.selection[i] || enabled != (settings.routePorts != 0))
        Disagree("Options lists \"" + c.data + "\" (line " + std::to_string(c.result) + ") for " +
                 std::to_string(c.number) + " where the model lists \"" + lines + "\" (line " +
                 std::to_string(v.selection[i]) + ")");
}

void Judge::ApplyOptions(const Options& v) {
    ModelSettings& s = settings;
    s.dirPlay = v.checks[0];
    s.loopPlay = v.checks[1];
    s.resetEachSong = v.checks[2];
    s.keepPriority = v.checks[3];
    s.useTray = trayAvailable ? v.checks[4] : 0;
    s.routePorts = v.checks[5];
    for (int i = 0; i < 3; i++) {
        const int line = v.selection[i];
        const int count = static_cast<int>(v.deviceNames.size());
        if (line == 0) {
            s.port[i] = 0;
            s.portName[i].clear();
        } else if (line >= 1 && line <= count &&
                   !(v.notConnected[i] && line == static_cast<int>(v.lines[i].size()) - 1)) {
            s.port[i] = static_cast<DWORD>(line);
            // The device's name as the system gives it now; none when it
            // cannot be read.
            const sim::Call* caps = Maybe("midiOutGetDevCapsA");
            s.portName[i] = caps && caps->result == MMSYSERR_NOERROR ? caps->data : "";
        }
        // The line of a device that is not connected keeps what was stored.
        s.portNameStored[i] = true;
    }
    SaveSettings(1, DialogWindow);
    optionsApplied = true;
}

} // namespace explore
