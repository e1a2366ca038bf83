// The explorer: one seed, one reproducible life of a user with the program.
// The program's own code runs on the simulated Windows; the user and the
// world act at random moments, at the main loop's wait and inside every
// modal wait (boxes, dialogs, the tray menu, the open-file dialog, sleeps),
// and a second start runs the program's own start-up as another process.
// Time is the simulation's virtual clock, so nothing really waits.
#include "tests/explore/life.h"

#include "app/shell.h"
#include "lzh/lzh.h"
#include "platform/sim/sim.h"
#include "resources/resource.h"
#include "settings/settings.h"
#include "sources/sources.h"
#include "tests/host/program_reset.h"

#include <iconv.h>

#include <cstdlib>
#include <functional>
#include <cstring>
#include <map>
#include <optional>

namespace explore {

Life* X;

// --- The schedule ---------------------------------------------------------------

unsigned Pick(unsigned n) {
    if (n <= 1)
        return 0;
    if (X->fromSeed) {
        uint64_t z = (X->seed += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<unsigned>((z ^ (z >> 31)) % n);
    }
    return X->pos < X->size ? X->bytes[X->pos++] % n : 0;
}

// CP932 texts of the program, readable in the replay.
std::string Readable(const std::string& cp932) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return cp932;
    std::string out(cp932.size() * 3 + 1, '\0');
    char* in = const_cast<char*>(cp932.data());
    size_t inLeft = cp932.size();
    char* o = out.data();
    size_t outLeft = out.size();
    const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1))
        return cp932;
    out.resize(out.size() - outLeft);
    return out;
}

void Log(const std::string& line) {
    sim::Call c;
    c.function = "explorer";
    c.data = line;
    X->timeline.push_back(c);
    std::string where = X->waits.empty() ? "start" : waitNames[X->waits.back()];
    if (sim::CurrentProcess() != 1)
        where = "second start " + std::to_string(sim::CurrentProcess()) + ", " + where;
    X->out.replay.push_back(std::string(static_cast<size_t>(X->depth) * 2, ' ') + "[" + where +
                            "] " + line);
}

void Find(const std::string& what) {
    if (!X->out.finding.empty())
        return;
    X->out.finding = what;
    X->out.replay.push_back("!! " + what);
    X->stepsLeft = 0; // the rest of the life winds down
}

// The explorer's own calls of the simulated Windows are no calls of the
// program: the model does not hear of them.
void Quietly(const std::function<void()>& body) {
    auto observer = std::move(sim::onCall);
    sim::onCall = nullptr;
    body();
    sim::onCall = std::move(observer);
}

void Record(const char* function, const std::string& object, long long number, long long result,
            const std::string& data) {
    sim::Call c;
    c.function = function;
    c.object = object;
    c.number = number;
    c.result = result;
    c.data = data;
    c.process = std::string(function) == "world" ? 0 : sim::CurrentProcess();
    c.time = sim::VirtualTime();
    X->timeline.push_back(c);
}

void SetDevices(const std::vector<std::string>& names) {
    sim::SetMidiOutDevices(names);
    X->devices = names;
    std::string lines;
    for (size_t i = 0; i < names.size(); i++)
        lines += (i ? "\n" : "") + names[i];
    Record("world", "devices", static_cast<long long>(names.size()), 0, lines);
}

void StartJudge(int pid, const std::string& argument) {
    Judge& j = X->judges[pid];
    j = Judge{};
    j.events = &X->timeline;
    j.at = X->timeline.size();
    j.process = pid;
    j.argument = argument;
    j.trayAvailable = X->majorVersion >= 4;
    j.windows9x = X->windows9x;
    j.ansiPage = sim::AnsiCodePage();
    j.devices = X->devices;
    for (const auto& d : sim::SequencerDevices())
        j.foreignDevices.insert(d.id);
    for (const WideFile& f : X->wideFiles) {
        j.wideShortPath[f.utf8] = f.shortPath;
        j.argumentWide |= argument.find(f.utf8) != std::string::npos;
    }
}

void Judged(int pid, bool ended) {
    auto it = X->judges.find(pid);
    if (it == X->judges.end())
        return;
    Judge& j = it->second;
    if (ended) {
        Record("process ends", "", pid);
        X->timeline.back().process = pid;
    }
    j.CatchUp(ended);
    if (!ended && pid == 1)
        j.CheckAtRest();
    if (ended)
        j.CheckStored();
    if (!j.finding.empty() && X->out.finding.empty()) {
        X->out.replay.push_back("-- what the model followed of process " + std::to_string(pid) +
                                ":");
        for (const std::string& line : j.context)
            X->out.replay.push_back(line);
        Find("model: " + j.finding);
    }
}

namespace {
struct Hang {};
} // namespace

void FindHang(const std::string& what) {
    Find(what);
    throw Hang{};
}

Counters CountersNow() {
    Counters c;
    c.opens = sim::CallCount("MCI_OPEN");
    c.timers = sim::CallCount("SetTimer");
    c.writes = static_cast<long>(sim::RegistryWrites().size());
    c.keys = sim::CallCount("RegCreateKeyExA");
    c.files = sim::CallCount("CreateFileA");
    c.searches = sim::CallCount("FindFirstFileW");
    c.archives = sim::CallCount("UnlhaOpenArchive");
    return c;
}

Counters Add(Counters a, const Counters& b, int sign) {
    a.opens += sign * b.opens;
    a.timers += sign * b.timers;
    a.writes += sign * b.writes;
    a.keys += sign * b.keys;
    a.files += sign * b.files;
    a.searches += sign * b.searches;
    a.archives += sign * b.archives;
    return a;
}

// --- Processes --------------------------------------------------------------------

void OnProcessSwitch(int from, int to) {
    const Counters now = CountersNow();
    X->perProcess[from] = Add(X->perProcess[from], Add(now, X->switchedIn, -1), 1);
    X->switchedIn = now;
    X->images[from] = Image{settings, shell};
    auto it = X->images.find(to);
    if (it != X->images.end()) {
        settings = it->second.settings;
        shell = it->second.shell;
    }
}

// What the program's own process has done so far.
Counters ProgramCounters() {
    Counters c = X->perProcess[1];
    if (sim::CurrentProcess() == 1)
        c = Add(c, Add(CountersNow(), X->switchedIn, -1), 1);
    return c;
}

HWND MainWindow() {
    HWND found = sim::FindWindowOfClass("RONDELAY");
    const sim::WindowState* w = sim::Window(found);
    return w && w->process == 1 ? found : nullptr;
}

bool Dispatching() {
    return !X->waits.empty() && X->waits.back() != InSleep;
}

namespace {

// --- The user and the world -------------------------------------------------------

struct Scope {
    explicit Scope(Wait w) {
        X->waits.push_back(w);
        X->depth++;
    }
    ~Scope() {
        X->waits.pop_back();
        X->depth--;
    }
};

void Act();

// Acts a few times at this wait, or not at all.
void MaybeAct(unsigned calm) {
    while (X->stepsLeft > 0 && !X->killed && X->depth < 5 && Pick(calm) != 0) {
        Act();
        // The wait's loop takes what was posted before the user's next
        // input: posted messages come ahead of the mouse and the keys.
        if (Dispatching())
            sim::Pump();
    }
}

std::string StartArgument() {
    switch (Pick(12)) {
    case 0: return "";
    case 1: return Pick(2) ? "/c" : "/C";
    case 2: return Pick(2) ? "/w" : "/W";
    case 3: return "\"" + AnyPath() + "\" more";
    case 4: return Pick(2) ? "C:\\NONE.MID" : "C:\\" + std::string(300, 'L') + ".MID";
    case 5:
        return Pick(2) ? "/x" : "C:\\M\\"; // a switch it does not know, a folder
    // Relative to the current folder, which the open-file dialog moves.
    case 6: return Pick(2) ? "..\\M\\A.MID" : "X.MID";
    // No closing quote, more words after a path, a path with a space that
    // is not quoted, an archive's extension in lower case.
    case 7: return "\"" + AnyPath();
    case 8: return AnyPath() + " more words";
    case 9: return Pick(2) ? "C:\\MY SONGS\\S.MID" : "C:\\P.lzh";
    default: return AnyPath();
    }
}

// A second start has ended: what it left and what it did.
void SecondStartEnds(int pid, int registers, bool hung) {
    Judged(pid, true);
    // Windows closes what an ended process left open; the start should
    // have closed it itself.
    const std::string mark = "(process " + std::to_string(pid) + ")";
    for (const std::string& line : sim::OpenObjects())
        if (line.find(mark) != std::string::npos)
            Find("a second start left open: " + line);
    if (hung) {
        sim::SetHung(1, false);
        X->hung = false;
    }
    X->senders--;
    if (X->senders == 0)
        sim::ClearFaults("RegisterClassA");
    X->images.erase(pid);
    X->startedAt.erase(pid);
    if (sim::CallCount("RegisterClassA") > registers && MainWindow())
        Find("a second start went on as a first instance beside the running one");
}

// The start runs as a process of its own, whose steps interleave with the
// running program's and the other starts' at every system call.
void SecondStart() {
    const std::string argument = StartArgument();
    Log("second start \"" + argument + "\"");
    const int pid = X->nextProcess++;
    const int registers = sim::CallCount("RegisterClassA");
    X->images[pid] = Image{}; // a new process: all of its records 0
    // A second window of the class beside the running one would be a
    // second player: the explorer lets its class fail and reports it.
    // Enough for the starts nested in this one too.
    if (X->senders == 0)
        sim::FailNext("RegisterClassA", kClassAlreadyExists, 0, 8);
    X->senders++;
    X->startedAt[pid] = sim::VirtualTime();
    // Now and then the running program hangs while the start looks for it.
    const bool hung = X->senders == 1 && Pick(6) == 5;
    if (hung) {
        Log("the running program hangs meanwhile");
        sim::SetHung(1, true);
        X->hung = true;
    }
    StartJudge(pid, argument);
    sim::StartProcess(pid, [pid, argument, registers, hung] {
        SetStart(argument);
        RunProgram(kInstance);
        SecondStartEnds(pid, registers, hung);
    });
}

// The user takes a while at a modal wait of the program: the other
// processes go on, and what they send meanwhile the wait's loop handles.
void UserTakesAWhile() {
    if (!sim::OthersAlive())
        return;
    const unsigned k = Pick(4);
    if (k != 0)
        sim::Pause(k == 1 ? 0 : k == 2 ? 3000 : 40000, true);
}

void EndSong() {
    const bool failed = Pick(4) == 3;
    if (sim::EndPlay(failed ? MCI_NOTIFY_FAILURE : MCI_NOTIFY_SUCCESSFUL))
        Log(failed ? "the song fails" : "the song ends");
}

// A command from the window's system menu: only while it can be reached.
void SystemMenuCommand(bool player = false) {
    HWND window = MainWindow();
    const sim::WindowState* w = sim::Window(window);
    // The window is shown (minimized) when there is no tray icon.
    HMENU menu = sim::SystemMenuOf(window);
    if (!w || w->showCommand == SW_HIDE || !w->enabled || X->ownerDisabled ||
        !sim::MenuExists(menu))
        return;
    std::vector<UINT> offered;
    // A listener picks Resume, Start, Next or Stop; anyone else any item.
    for (const auto& item : sim::MenuItems(menu))
        if (!item.separator && !item.grayed && item.id >= IDM_ABOUT && item.id <= IDM_OPTIONS &&
            (!player || (item.id >= IDM_RESUME && item.id <= IDM_STOP)))
            offered.push_back(item.id);
    if (player && offered.empty())
        return;
    const unsigned k = Pick(static_cast<unsigned>(offered.size()) + (player ? 0 : 1));
    const WPARAM command = k == offered.size() ? kScClose : offered[k];
    Log("system menu " + std::to_string(command));
    PostMessageA(window, WM_SYSCOMMAND, command, 0);
}

void TrayClick() {
    HWND window = MainWindow();
    if (!window || !sim::TrayShown() || X->waits.back() == InPopup)
        return;
    static const LPARAM mouse[] = {WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_LBUTTONDOWN};
    const LPARAM m = mouse[Pick(3)];
    Log(m == WM_LBUTTONDBLCLK ? "tray double click"
        : m == WM_RBUTTONDOWN ? "tray right click"
                              : "tray click");
    PostMessageA(window, WM_TRAYNOTIFY, 1, m);
}

// The desktop: the shell stops and starts again, or broadcasts that the
// taskbar was made while the icon is still there; the display's DPI
// changes; the user tries to restore the minimized window.
void Desktop() {
    HWND window = MainWindow();
    switch (Pick(6)) {
    case 0:
        if (window && !X->shellStopped) {
            Log("the shell says the taskbar is new, the icon still there");
            sim::StartShell();
        }
        break;
    case 1:
        if (window && Dispatching()) {
            const int dpi = Pick(2) ? 144 : 96;
            Log("the display goes to " + std::to_string(dpi) + " dpi");
            sim::SetScreenDpi(dpi);
            SendMessageA(window, kDpiChanged, static_cast<WPARAM>(dpi << 16 | dpi), 0);
        }
        break;
    case 2:
        if (window && Dispatching() && sim::Window(window)->showCommand == SW_SHOWMINIMIZED) {
            Log("the user tries to restore the window");
            // Windows restores a minimized window that answers yes.
            if (SendMessageA(window, WM_QUERYOPEN, 0, 0))
                Quietly([window] { ShowWindow(window, kShowRestore); });
        }
        break;
    default:
        if (X->shellStopped) {
            Log("the shell starts again");
            X->shellStopped = false;
            sim::StartShell();
        } else {
            Log("the shell stops");
            X->shellStopped = true;
            sim::StopShell();
        }
        break;
    }
}

void EndSession() {
    HWND window = MainWindow();
    if (!window || !Dispatching() || X->killed)
        return;
    const WPARAM ends = Pick(3) != 0;
    Log(ends ? "the session ends" : "a session end is cancelled");
    SendMessageA(window, kQueryEndSession, 0, 0);
    if (ends) {
        X->killed = true;
    }
    SendMessageA(window, WM_ENDSESSION, ends, 0);
}

// The steps of a user who listens: songs end, the tray icon starts and
// stops, the menus go on to the next song or resume.
void ListenerStep() {
    switch (Pick(5)) {
    case 0:
    case 1: EndSong(); break;
    case 2: {
        HWND window = MainWindow();
        if (!window || !sim::TrayShown() || X->waits.back() == InPopup)
            break;
        Log("tray double click");
        PostMessageA(window, WM_TRAYNOTIFY, 1, WM_LBUTTONDBLCLK);
        break;
    }
    default: SystemMenuCommand(true); break;
    }
}

void Act() {
    sim::Progress();
    X->stepsLeft--;
    X->out.steps++;
    HWND window = MainWindow();
    const bool inSleep = X->waits.back() == InSleep;
    if (X->listener && Pick(3) != 0) {
        ListenerStep();
        Check(false);
        return;
    }
    switch (Pick(13)) {
    case 0: TrayClick(); break;
    case 1: SystemMenuCommand(); break;
    case 2: EndSong(); break;
    case 3:
        // A third start may come while a second one waits.
        if (X->senders < 2 && (Dispatching() || sim::NamedObjectExists(kMutex)))
            SecondStart();
        break;
    case 4: Desktop(); break;
    case 5:
        Log("timers elapse");
        sim::AsProcess(1, [] { sim::ElapseTimers(); });
        break;
    case 6:
        if (X->longLife && Pick(4) != 0)
            break;
        if (window) {
            Log("close");
            PostMessageA(window, WM_CLOSE, 0, 0);
        }
        break;
    case 7:
        if (X->longLife && Pick(4) != 0)
            break;
        if (!inSleep)
            EndSession();
        break;
    case 8: {
        const char* const ports[] = {"Port B", "Port A", "Port C", "Port D"};
        std::vector<std::string> devices;
        for (unsigned i = 0, n = Pick(5); i < n; i++)
            devices.push_back(ports[i]);
        Log("the MIDI devices are now " + std::to_string(devices.size()));
        SetDevices(devices);
        break;
    }
    case 9:
        // Now and then a notice that no play asked for.
        if (Pick(8) == 7)
            ForgeNotice();
        else
            InjectFault();
        break;
    case 10: VanishOrAppear(); break;
    // Songs end often: a life plays many of them.
    default: EndSong(); break;
    }
    Check(false);
}

// --- The hooks: the program waits, the user and the world act -----------------------

void WindDown() {
    if (!X->windingDown) {
        X->windingDown = true;
        X->out.replay.push_back("-- winding down");
    }
    HWND window = MainWindow();
    if (++X->windDownIdles > 40 || !window) {
        if (X->windDownIdles > 40)
            Find("the program does not end when closed");
        Quietly([] { PostQuitMessage(0); });
        return;
    }
    // The user closes the program; with loop play a song would follow for
    // ever, so songs end only between the closes.
    if (X->windDownIdles % 2 == 0 && sim::EndPlay(MCI_NOTIFY_SUCCESSFUL))
        return;
    PostMessageA(window, WM_CLOSE, 0, 0);
}

void OnIdle() {
    if (sim::CurrentProcess() != 1) {
        Quietly([] { PostQuitMessage(0); });
        return;
    }
    Scope scope(AtIdle);
    X->inLoop = true;
    Judged(1, false);
    Check(true);
    while (!sim::MessagesWaiting() && !sim::QuitPosted()) {
        if (X->killed) {
            // Windows ends the process once its WM_ENDSESSION has returned.
            Quietly([] { PostQuitMessage(0); });
            return;
        }
        // While other processes wait on the clock, mostly time just passes.
        if (sim::OthersAlive() && Pick(8) != 7 && sim::Pause(0, false))
            continue;
        if (X->stepsLeft > 0)
            Act();
        else
            WindDown();
    }
}

int OnMessageBox(const sim::MessageBoxRecord& box) {
    if (sim::CurrentProcess() != 1) {
        // While the user reads a second start's box the others go on.
        Log("box \"" + Readable(box.caption) + "\"");
        const unsigned k = Pick(4);
        if (k != 0)
            sim::Pause(k == 1 ? 3000 : k == 2 ? 20000 : 70000, true);
        return IDOK;
    }
    Scope scope(InBox);
    const bool saved = X->ownerDisabled;
    X->ownerDisabled = box.owner != nullptr;
    Log("box \"" + Readable(box.caption) + "\"");
    Check(false);
    MaybeAct(3);
    UserTakesAWhile();
    X->ownerDisabled = saved;
    return IDOK;
}

// A dialog or box goes with its owner: once the main window is destroyed
// the user can no longer answer it.
bool OwnerGone() {
    return !MainWindow();
}

// What the Options dialog shows, for the model: each check box with its
// state and whether it can be clicked, each list with its lines and the one
// selected.
void RecordShown(HWND dialog) {
    for (int id = IDC_DIRPLAY; id <= IDC_DIST; id++) {
        const sim::WindowState* c = sim::Window(sim::Control(dialog, id));
        Record("shown", "check", id, c->check, c->enabled ? "enabled" : "disabled");
    }
    for (int id : {IDC_PORT_GS, IDC_PORT_XG, IDC_PORT_ETC}) {
        const sim::WindowState* c = sim::Window(sim::Control(dialog, id));
        std::string lines;
        for (const std::u16string& line : c->shownItems)
            lines += sim::Utf8(line) + "\n";
        Record("shown", c->enabled ? "list" : "disabled list", id, c->selection, lines);
    }
}

void OnDialog(HWND dialog, int templateId) {
    Scope scope(InDialog);
    Log(templateId == IDD_OPTIONS ? "Options" : "About");
    if (templateId == IDD_OPTIONS)
        RecordShown(dialog);
    Check(false);
    MaybeAct(3);
    UserTakesAWhile();
    if (sim::DialogEnded(dialog) || OwnerGone())
        return;
    if (templateId != IDD_OPTIONS) {
        // Esc does not end About; OK or the close box does.
        if (Pick(3) == 2) {
            Log("About: Esc");
            sim::PressButton(dialog, IDCANCEL);
            if (sim::DialogEnded(dialog))
                Find("Esc ended the About box");
        }
        if (Pick(2)) {
            Log("About: close box");
            Record("user", "close");
            sim::CloseBox(dialog);
        } else {
            Log("About: OK");
            Record("user", "press", IDOK);
            sim::PressButton(dialog, IDOK);
        }
        return;
    }
    for (unsigned i = 0, n = Pick(4); i < n; i++) {
        const int id = IDC_DIRPLAY + static_cast<int>(Pick(6));
        const sim::WindowState* box = sim::Window(sim::Control(dialog, id));
        // A box that is greyed cannot be clicked.
        if (!box->enabled)
            continue;
        Log("Options: toggle " + std::to_string(id));
        sim::ToggleCheck(dialog, id);
        Record("user", "check", id, box->check);
    }
    if (Pick(3) == 1) {
        const int id = IDC_PORT_GS + static_cast<int>(Pick(3));
        const int lines = static_cast<int>(sim::Window(sim::Control(dialog, id))->items.size());
        const int line = static_cast<int>(Pick(static_cast<unsigned>(lines > 0 ? lines : 1)));
        Log("Options: list " + std::to_string(id) + " line " + std::to_string(line));
        sim::SelectLine(dialog, id, line);
        Record("user", "line", id, line);
    }
    MaybeAct(4);
    if (sim::DialogEnded(dialog) || OwnerGone())
        return;
    switch (Pick(4)) {
    case 0:
        Log("Options: Cancel");
        Record("user", "press", IDCANCEL);
        sim::PressButton(dialog, IDCANCEL);
        break;
    case 1: {
        Log("Options: OK");
        Record("user", "press", IDOK);
        sim::PressButton(dialog, IDOK);
        // The session's end cannot wait for the dialog; every other end can.
        if (X->judges[1].end == Judge::EndDone && !X->killed)
            Find("the program ended under the Options dialog: its changes are lost");
        break;
    }
    case 2:
        Log("Options: delete the registry entries");
        X->writesAtDelete = ProgramCounters().writes;
        Record("user", "press", IDC_DELETE);
        sim::PressButton(dialog, IDC_DELETE);
        break;
    default:
        Log("Options: close box");
        Record("user", "close");
        sim::CloseBox(dialog);
        break;
    }
}

UINT OnPopupMenu(HMENU menu) {
    Scope scope(InPopup);
    Log("the tray menu opens");
    Check(false);
    MaybeAct(4);
    UserTakesAWhile();
    std::vector<UINT> offered;
    for (const auto& item : sim::MenuItems(menu))
        if (!item.separator && !item.grayed)
            offered.push_back(item.id);
    const unsigned k = Pick(static_cast<unsigned>(offered.size()) + 1);
    if (k == 0) {
        Log("tray menu: nothing chosen");
        return 0;
    }
    const UINT command = offered[k - 1];
    Log("tray menu: " + std::to_string(command));
    return command;
}

std::optional<std::string> OnOpenDialog(const sim::OpenDialogRecord&) {
    Scope scope(InOpenDialog);
    Log("the open-file dialog");
    Check(false);
    MaybeAct(3);
    UserTakesAWhile();
    const size_t files = X->files.size();
    const unsigned choices = static_cast<unsigned>(files + X->wideFiles.size());
    const unsigned k = OwnerGone()                   ? 0
                       : X->listener && Pick(4) != 0 ? 1 + Pick(choices)
                                                     : Pick(choices + 1);
    if (k == 0) {
        Log("open-file dialog: Cancel");
        return std::nullopt;
    }
    const std::string path = k <= files ? X->files[k - 1] : X->wideFiles[k - 1 - files].utf8;
    Log("open-file dialog: " + path);
    return path;
}

// The dialog answers in UTF-16: a wide name as it is, the others widened.
std::optional<std::u16string> OnOpenDialogW(const sim::OpenDialogRecord& dialog) {
    const std::optional<std::string> path = OnOpenDialog(dialog);
    if (!path)
        return std::nullopt;
    if (const WideFile* f = WideOf(*path))
        return f->wide;
    WCHAR wide[PATH_SIZE];
    const int n =
        MultiByteToWideChar(932, 0, path->c_str(), static_cast<int>(path->size()), wide, PATH_SIZE);
    return std::u16string(wide, wide + (n > 0 ? n : 0));
}

void OnSleep(DWORD milliseconds) {
    if (sim::CurrentProcess() == 1) {
        Scope scope(InSleep);
        Check(false);
        MaybeAct(milliseconds >= 20000 ? 2 : 6);
        return;
    }
    // A second start waits, and the others go on meanwhile. A minute for
    // the mutex, half a minute of sends and the last send's 10 s bound its
    // wait.
    const DWORD waited = sim::VirtualTime() - X->startedAt[sim::CurrentProcess()];
    if (waited > kStartBound)
        FindHang("a second start has waited " + std::to_string(waited / 1000) +
                 " s and still does not give up");
}

// --- A life ---------------------------------------------------------------------------

// One run of the program, from its start to the end of its message loop.
void LiveOnce() {
    // Some runs are long: the user rarely closes the program in them.
    X->longLife = Pick(3) == 2;
    X->stepsLeft = X->lifeSteps;
    const std::string argument = StartArgument();
    X->out.replay.push_back("start \"" + argument + "\", " + std::to_string(X->stepsLeft) +
                            " steps");
    SetStart(argument);
    StartJudge(1, argument);
    RunProgram(kInstance);
    // The starts still running go on to their own ends.
    sim::AwaitOthers();
    Judged(1, true);
    CheckEnd();
    X->lifeSteps = X->stepsLeft;
}

// The process has exited; the user starts the program again later, over
// the same registry, files and devices.
void NextLife() {
    sim::EndProcess(1);
    X->leftoverDevices = sim::SequencerDevices().size();
    // What the last run left pending of the system's failures goes with it.
    sim::ClearAllFaults();
    ResetProgram();
    X->killed = false;
    X->inLoop = false;
    X->windingDown = false;
    X->windDownIdles = 0;
    X->perProcess.clear();
    X->switchedIn = CountersNow();
    X->atShutdown.reset();
    X->writesAtDelete.reset();
    X->judges.clear();
    X->timeline.clear();
    X->out.replay.push_back("-- the program is started again");
    // Now and then the new run meets a failure at once.
    if (Pick(5) == 4)
        InjectFault();
}

Outcome Run(Life& life) {
    X = &life;
    ResetProgram();
    sim::Reset();
    sim::onProcessSwitch = OnProcessSwitch;
    // One seed, one order of the processes' steps.
    sim::onSchedule = [](unsigned n) { return Pick(n); };
    // Most users mostly listen, in a world of songs.
    X->listener = Pick(5) < 3;
    if (X->listener)
        X->out.replay.push_back("a listener's life");
    BuildWorld();
    BuildWideWorld();
    sim::onIdle = OnIdle;
    sim::onMessageBox = OnMessageBox;
    sim::onDialog = OnDialog;
    sim::onPopupMenu = OnPopupMenu;
    sim::onOpenDialog = OnOpenDialog;
    sim::onOpenDialogW = OnOpenDialogW;
    sim::onSleep = OnSleep;
    sim::onCall = [](const sim::Call& c) {
        X->timeline.push_back(c);
        if (c.function == "MCI_OPEN" && c.result == 0)
            X->out.songs++;
        if (c.function == "MCI_CLOSE" && c.result)
            X->refusedCloses.insert(c.number);
        else if (c.function == "MCI_CLOSE" || c.function == "MCI_OPEN")
            X->refusedCloses.erase(c.number);
        const std::string temp = "RONDELAY_TEMP_FILE.MID";
        const bool isTemp = c.object.size() >= temp.size() &&
                            c.object.compare(c.object.size() - temp.size(), temp.size(), temp) == 0;
        if (isTemp && c.function == "CreateFileA" && c.result && c.data == "write")
            X->tempFiles[c.object] = false;
        if (isTemp && c.function == "DeleteFileA")
            X->tempFiles[c.object] = !c.result;
        // Without the mutex the program cannot know a temporary file that
        // is there to be its own: what it leaves then is the system's doing.
        if (c.function == "CreateMutexA" && c.object == kMutex && !c.result)
            for (auto& [path, excused] : X->tempFiles)
                excused = excused || sim::FileExists(path);
        if (c.function == "midiOutClose" && c.result)
            X->refusedPorts.insert(c.object);
        else if (c.function == "midiOutClose")
            X->refusedPorts.erase(c.object);
    };
    sim::SetBounds(kCallsPerStep, kScheduleTime);
    sim::onRunaway = [](const std::string& what) {
        FindHang("the schedule does not end: " + what);
    };
    // A life of the user's steps; when the program ends before they are
    // done, the user starts it again (and resumes, or opens another file).
    X->lifeSteps = kLifeSteps + static_cast<int>(Pick(2 * kLifeSteps));
    try {
        for (int i = 0; i < kRunsAtMost && X->out.finding.empty() && (i == 0 || X->lifeSteps > 0);
             i++) {
            if (i > 0)
                NextLife();
            LiveOnce();
        }
        if (X->out.finding.empty())
            CheckNothingLeft();
    } catch (const Hang&) {
        // The program is left where the bound stopped it; the next schedule
        // boots the system and the program afresh.
    }
    sim::EndAllProcesses();
    sim::onRunaway = nullptr;
    sim::onIdle = nullptr;
    sim::onMessageBox = nullptr;
    sim::onDialog = nullptr;
    sim::onPopupMenu = nullptr;
    sim::onOpenDialog = nullptr;
    sim::onOpenDialogW = nullptr;
    sim::onSleep = nullptr;
    sim::onProcessSwitch = nullptr;
    sim::onSchedule = nullptr;
    sim::onCall = nullptr;
    X = nullptr;
    return life.out;
}

} // namespace

// One call of the timeline, readable.
std::string Show(const sim::Call& c) {
    std::string line = std::to_string(c.process) + " " + c.function;
    if (c.begins)
        line += " begins";
    if (!c.object.empty())
        line += " [" + Readable(c.object) + "]";
    line += " -> " + std::to_string(c.result);
    if (c.error)
        line += " error " + std::to_string(c.error);
    if (c.number)
        line += " #" + std::to_string(c.number);
    if (c.from)
        line += " from " + std::to_string(c.from);
    if (!c.data.empty()) {
        std::string data;
        if (c.data.size() == 4 &&
            (c.function == "RegQueryValueExA" || c.function == "RegSetValueExA")) {
            DWORD n = 0;
            std::memcpy(&n, c.data.data(), 4);
            data = "(" + std::to_string(n) + ")";
        } else {
            for (unsigned char ch : c.data.substr(0, 80))
                data += ch >= 0x20 && ch < 0x7F ? std::string(1, static_cast<char>(ch)) : ".";
        }
        line +=
            " \"" +
            (c.function == "explorer" || c.function.rfind("MessageBox", 0) == 0 ? Readable(c.data)
                                                                                : data) +
            "\"";
    }
    return line;
}

Outcome RunSeed(uint64_t seed, bool timeline) {
    Life life;
    life.fromSeed = true;
    life.seed = seed;
    Outcome out = Run(life);
    if (timeline)
        for (const sim::Call& c : life.timeline)
            out.timeline.push_back(Show(c));
    out.replay.insert(out.replay.begin(), "seed " + std::to_string(seed));
    return out;
}

Outcome RunBytes(const uint8_t* data, size_t size) {
    Life life;
    life.bytes = data;
    life.size = size;
    return Run(life);
}

std::string Describe(const Outcome& outcome) {
    std::string text;
    for (const std::string& line : outcome.replay)
        text += line + "\n";
    if (!outcome.finding.empty())
        text += "finding: " + outcome.finding + "\n";
    return text;
}

} // namespace explore
