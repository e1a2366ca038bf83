// The model's reading of the timeline, what the user sees (boxes, the tray
// icon or window, the menus), song inspection, the settings and playback.
#include "tests/explore/model.h"

#include "tests/explore/model_texts.h"

namespace explore {
// The explorer's: CP932 texts of the program, readable in the replay.
std::string Readable(const std::string& cp932);
} // namespace explore

#include <cstdlib>
#include <cstring>

namespace explore {

// --- what the user reads -----------------------------------------------------------------

namespace {

// A character of the page that the cut at the end halves is not shown.
std::string DropHalvedCharacter(UINT page, std::string text) {
    // The scan has to run from the first byte, because in a double-byte page a second byte can
    // have the value of a lead byte. Only the walk tells the two apart: "ab" followed by a lone
    // 0x82 becomes "ab", while 0x82 0x82 is one whole character and stays.
    for (size_t i = 0; i < text.size(); i++) {
        if (!sim::IsLeadByteInPage(page, static_cast<unsigned char>(text[i])))
            continue;
        if (i + 1 == text.size()) {
            text.resize(i);
            break;
        }
        i++;
    }
    return text;
}

} // namespace

// The program's own texts are CP932 bytes. Windows 9x shows them in the system's page, so they
// come out as other characters where that page is not 932; elsewhere they are read as CP932.
std::string Judge::Said(const std::string& own) const {
    return sim::ReadInPage(windows9x ? ansiPage : 932, own);
}

// Paths are bytes of the system's ANSI page on both families of Windows, which is why a box that
// joins a text and a path converts the two halves apart.
std::string Judge::Named(const std::string& path) const {
    return sim::ReadInPage(ansiPage, path);
}

// On Windows 9x the text makes a round trip: from CP932 to UTF-8, to its best fit in the ANSI
// page, and back to UTF-8. A character that the page lacks is thus expected as its substitute, not
// as itself.
std::string Judge::SystemSaid(const std::string& cp932) const {
    if (!windows9x)
        return sim::ReadInPage(932, cp932);
    return sim::ReadInPage(ansiPage, sim::BestFitInPage(ansiPage, sim::ReadInPage(932, cp932)));
}

// nameFrom is the byte offset at which the title turns from the song's own text into a path. For
// "Song - " followed by a path it is 7: the first seven bytes are read by Said, the rest by Named.
// The cut to 63 bytes can take the path away altogether, and then the offset lies at or past the
// end and the title is read in one piece.
std::string Judge::Titled(const std::string& title, size_t nameFrom) const {
    if (windows9x || nameFrom >= title.size())
        return Said(DropHalvedCharacter(932, title));
    return Said(title.substr(0, nameFrom)) +
           Named(DropHalvedCharacter(ansiPage, title.substr(nameFrom)));
}

std::optional<std::string> Judge::Narrow(const std::string& utf8) const {
    return sim::ExactInPage(ansiPage, utf8);
}

// --- reading the timeline ---------------------------------------------------------------

// How much of what led to a finding the replay shows.
const size_t kContextLines = 160;

namespace {

// Calls in which the program's thread stays while messages may still reach it. The timeline holds
// a record for their beginning and one for their end, and InsideWait judges what comes between. A
// waiting call missing here would be passed over by the searches as an ordinary one.
bool Waits(const std::string& f) {
    return f == "MessageBoxA" || f == "MessageBoxW" || f == "DialogBoxParamA" ||
           f == "DialogBoxParamW" || f == "GetOpenFileNameW" || f == "GetOpenFileNameA" ||
           f == "TrackPopupMenu" || f == "Sleep" || f == "SendMessageTimeoutA";
}

// What the program must not do unasked: a song or a reset the user would
// hear, the end of its loop.
bool Heard(const std::string& f) {
    return f == "MCI_OPEN" || f == "midiOutLongMsg" || f == "PostQuitMessage";
}

// The limit counts bytes before escaping, so the result can be longer than it. Bytes from 0x80 up
// pass unchanged, since Readable needs both halves of a CP932 character; control bytes other than
// CR and LF become dots.
std::string Printable(const std::string& bytes, size_t most = 80) {
    std::string out;
    for (unsigned char c : bytes.substr(0, most))
        out += c == '\r'   ? std::string("\\r")
               : c == '\n' ? std::string("\\n")
               : c >= 0x20 ? std::string(1, static_cast<char>(c))
                           : std::string(".");
    return Readable(out);
}

// The resource of an icon as the simulation names it ("small 103",
// "large 101 48x48", "image 103 24x24"): its size is the display's.
int IconId(const std::string& name) {
    // atoi stops at the first character that is no digit, so "image 103 24x24" gives 103 and the
    // size is ignored. A name without a space gives 0.
    const size_t space = name.find(' ');
    return space == std::string::npos ? 0 : std::atoi(name.c_str() + space + 1);
}

// A text the user reads (UTF-8), on one line.
std::string Escaped(const std::string& utf8) {
    std::string out;
    for (char c : utf8)
        out += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

} // namespace

// The wording serves both the replay's context and the findings. For waits and deliveries the
// begins flag picks the verb, so that a call and its return read as two events.
std::string Judge::Describe(const sim::Call& c) const {
    if (c.function == "deliver")
        return std::string(c.begins ? "receives" : "has handled") + " message " + c.object + " (" +
               std::to_string(c.number) + ", " + std::to_string(c.result) + ")";
    if (c.function == "MessageBoxA" || c.function == "MessageBoxW")
        return std::string(c.begins ? "shows" : "closes") + " the box \"" + Escaped(c.object) +
               "\": \"" + Escaped(c.data) + "\"" + (c.window ? " (owned)" : " (no owner)");
    if (c.function == "MCI_OPEN")
        return "opens " + c.object + " on the sequencer";
    if (c.function == "midiOutLongMsg")
        return "sends a long message to port " + c.object;
    if (c.function == "PostQuitMessage")
        return "ends its loop";
    std::string line = c.function + (c.begins ? " begins" : "");
    if (!c.object.empty())
        line += " " + Printable(c.object);
    line += " -> " + std::to_string(c.result);
    // Replaces the general line built above: for a wait the duration tells more than the result.
    if (c.function == "Sleep")
        line = "waits " + std::to_string(c.number) + " ms";
    return line;
}

// Gives this process's next call without consuming it, or null at the end of what is recorded.
// Calls of other processes on the way are consumed here, and their effects on the model (a newer
// start, registry writes, the device list, the replay's context) are applied just once, as the
// position moves past them.
const sim::Call* Judge::Peek() {
    while (events && at < events->size()) {
        const sim::Call& c = (*events)[at];
        // Starts count themselves as they map the shared counter: one that
        // counts after this one is the newer, whichever the user began first,
        // as two starts close together cannot be told apart otherwise.
        const bool counts =
            c.function == "MapViewOfFile" && c.object == "RONDELAY.STARTS" && c.result;
        if (c.process == process) {
            // Peek may see the same call several times before it is taken; setting a flag that
            // stays set makes that harmless.
            counted |= counts;
            return &c;
        }
        // Order in the timeline decides: a start that counted before this process did is older and
        // leaves the flag alone.
        if (counted && c.process != 0 && counts)
            newerStart = true;
        // From here on the registry may differ from what this process stored, so CheckStored stops
        // comparing.
        if (c.function == "RegSetValueExA" || c.function == "RegDeleteKeyA")
            othersWrote = true;
        if (c.function == "world" && c.object == "devices") {
            // The record carries the whole new list, one name a line, and replaces the old one.
            // Since it is applied at its place in the timeline, PortOf sees the devices as they
            // were at that moment.
            devices.clear();
            for (size_t start = 0; start < c.data.size();) {
                size_t stop = c.data.find('\n', start);
                if (stop == std::string::npos)
                    stop = c.data.size();
                devices.push_back(c.data.substr(start, stop - start));
                start = stop + 1;
            }
        } else if (c.function == "explorer" && c.process == 0) {
            context.push_back("  " + c.data);
            // The oldest quarter goes at once: the 161st line drops 40 and leaves 121, so the
            // vector is not shifted again for each new line.
            if (context.size() > kContextLines)
                context.erase(context.begin(), context.begin() + kContextLines / 4);
        }
        at++;
    }
    return nullptr;
}

// Needs a Peek that returned a call just before it, as it takes whatever stands at the position,
// another process's call included. The reference points into the timeline and stays good after the
// position has moved.
const sim::Call& Judge::Take() {
    const sim::Call& c = (*events)[at++];
    // A tip the shell refused to change stays as it was until the next
    // change it takes: the system's failure.
    if ((c.function == "Shell_NotifyIconW" || c.function == "Shell_NotifyIconA") &&
        c.object != "delete")
        trayTaken = c.result != 0;
    context.push_back("    the program " + Describe(c));
    if (context.size() > kContextLines)
        context.erase(context.begin(), context.begin() + kContextLines / 4);
    return c;
}

// These events bound a stretch of the program's straight-line work. The searches below stop at
// them, because past such a point other handlers may have run and a call of the same name could
// belong to them.
bool Judge::Structural(const sim::Call& c) const {
    return c.function == "deliver" || Waits(c.function) || c.function == "process ends" ||
           c.function == "user" || c.function == "shown";
}

// Only the first disagreement counts, as later ones would mostly follow from it; after the
// session's end none does.
void Judge::Disagree(const std::string& what) {
    if (!finding.empty() || sessionEnded)
        return;
    // With the position at the end Peek returns null, so the rest of a handler that is still being
    // modelled finds no more calls and unwinds.
    finding = what;
    // Nothing more is judged in this process: its events are passed over.
    if (events)
        at = events->size();
}

// Finds the call the model expects next within the present stretch, passing over calls the model
// has no opinion on. Null means that it is not there; the passed calls then stay unread for a
// later question. An empty object accepts whatever object the call names.
const sim::Call* Judge::Call(const char* function, const std::string& object) {
    if (std::getenv("RONDELAY_MODEL_DEBUG"))
        context.push_back(std::string("      (model asks for ") + function + " " + object + ")");
    if (Lost())
        return nullptr;
    Peek();
    // Look ahead in the stretch; calls passed over are dropped only when the
    // one asked for is there.
    size_t heard = 0;
    bool anyHeard = false;
    for (size_t i = at; events && i < events->size(); i++) {
        const sim::Call& c = (*events)[i];
        if (c.process != process)
            continue;
        if (Structural(c))
            return nullptr;
        const bool named = c.function == function && (object.empty() || c.object == object);
        // A call whose failure is reported only as the fault.
        bool failed = c.function == "fault" && c.object == function;
        // A fault record names the call it strikes. If this process's next record is that very
        // call, the failure shows in its own result and the search goes on to it. Otherwise the
        // fault stands in for the call and is returned, so a caller may get a record whose
        // function is "fault", as LowerPriority tests.
        if (failed) {
            for (size_t k = i + 1; k < events->size(); k++)
                if ((*events)[k].process == process) {
                    failed = (*events)[k].function != function;
                    break;
                }
        }
        if (named || failed) {
            // The expected call is there, but the program first did something the user would hear.
            // Passing over that silently would hide, say, a second song opened before the call in
            // question.
            if (anyHeard) {
                Disagree(std::string("the program ") + Describe((*events)[heard]) +
                         " where the model had it call " + function + " " + object);
                return nullptr;
            }
            // Consumes the passed calls through Take, so that they reach the replay's context and
            // a tray refusal among them is noted. The loop ends with the position on the call
            // found.
            while (Peek() && at < i)
                Take();
            return &Take();
        }
        if (Heard(c.function) && !anyHeard) {
            anyHeard = true;
            heard = i;
        }
    }
    return nullptr;
}

// For a call the program may rightly leave out. Unlike Call it gives up at something heard, or at
// a call whose name starts with the given prefix, and reports no disagreement of its own for a
// missing call. On null the position has not moved.
const sim::Call* Judge::Maybe(const char* function, const std::string& object, const char* before) {
    for (size_t i = at; events && i < events->size(); i++) {
        const sim::Call& c = (*events)[i];
        if (c.process != process)
            continue;
        if (c.function == function && (object.empty() || c.object == object))
            return Call(function, object);
        if (Structural(c) || Heard(c.function) ||
            (before && c.function.compare(0, std::strlen(before), before) == 0))
            return nullptr;
    }
    return nullptr;
}

// Looks without consuming or judging. Something heard ends the look, so a true answer means that
// the call comes before the next sound.
bool Judge::Ahead(const char* function) {
    for (size_t i = at; events && i < events->size(); i++) {
        const sim::Call& c = (*events)[i];
        if (c.process != process)
            continue;
        if (c.function == function)
            return true;
        if (Structural(c) || Heard(c.function))
            return false;
    }
    return false;
}

// Also looks without consuming, but passes over heard calls, stopping only at a structural one.
// The caller reads the record's values and leaves it to be taken in its turn.
const sim::Call* Judge::Seen(const char* function) {
    for (size_t i = at; events && i < events->size(); i++) {
        const sim::Call& c = (*events)[i];
        if (c.process != process)
            continue;
        if (c.function == function)
            return &c;
        if (Structural(c))
            return nullptr;
    }
    return nullptr;
}

// For a service with a wide and an ANSI form. Whichever stands first in the stretch is taken; a
// wide call that answers ERROR_CALL_NOT_IMPLEMENTED is followed by its ANSI form, and that one's
// result counts.
const sim::Call* Judge::Either(const char* wide, const char* ansi) {
    for (size_t i = at; events && i < events->size(); i++) {
        const sim::Call& c = (*events)[i];
        if (c.process != process)
            continue;
        if (Structural(c))
            break;
        if (c.function == wide) {
            const sim::Call* w = Call(wide);
            if (w && w->error == ERROR_CALL_NOT_IMPLEMENTED)
                return Call(ansi);
            return w;
        }
        if (c.function == ansi)
            return Call(ansi);
    }
    // Neither form was recorded in the stretch, but Call can still find a fault that stands in for
    // the wide one.
    return Call(wide);
}

// Moves on to the next structural event and takes it, dropping quiet calls such as registry
// queries. Something heard on the way is a disagreement, because the model asks for each such call
// by name before it gets here. Null means a finding or the end of the timeline.
const sim::Call* Judge::NextStructural() {
    while (!Lost()) {
        const sim::Call* c = Peek();
        if (!c)
            return nullptr;
        if (Structural(*c))
            return &Take();
        if (Heard(c->function)) {
            Disagree(std::string("the program ") + Describe(*c) + " unasked");
            return nullptr;
        }
        Take();
    }
    return nullptr;
}

// --- what the user sees ------------------------------------------------------------------

int Judge::Box(Owner owner, const std::string& caption, const std::string& text, UINT type) {
    // After the loop has been told to end, Windows takes a box down unseen.
    if (quit)
        for (const sim::Call* next = Peek(); next && !Structural(*next) && !Heard(next->function);
             next = Peek()) {
            // Calls before the "MessageBox gone" record are consumed. If a structural or heard
            // event comes first, the loop ends and the box is judged below like one on the screen.
            const sim::Call& c = Take();
            if (c.function == "MessageBox gone") {
                if (c.object != caption || c.data != text)
                    Disagree("the program " + Describe(c) + " where the model wanted the box \"" +
                             Escaped(caption) + "\": \"" + Escaped(text) + "\"");
                return 0;
            }
        }
    const sim::Call* c = NextStructural();
    const std::string wanted = "the box \"" + Escaped(caption) + "\": \"" + Escaped(text) + "\"" +
                               (owner == NoOwner ? " with no owner" : "");
    if (!c) {
        Disagree("the model wanted " + wanted + "; the program showed nothing");
        return 0;
    }
    const bool box = (c->function == "MessageBoxA" || c->function == "MessageBoxW") && c->begins;
    // Both NoOwner and AnyWindow give 0 here; the next line tells them apart, the first demanding
    // no owner and the second accepting any window.
    const long long want = owner == MainWindow ? window : owner == DialogWindow ? dialog : 0;
    const bool ownerFits = owner == AnyWindow ? c->window != 0 : c->window == want;
    // At a box's beginning the record's result holds its type; the user's answer comes with the
    // record of its end. The foreground is asked for only when a particular owner is expected.
    if (!box || c->object != caption || c->data != text || !ownerFits ||
        static_cast<UINT>(c->result) != type || (want && !c->foreground && owner != AnyWindow)) {
        Disagree(
            "the program " + Describe(*c) + " where the model wanted " + wanted +
            (box && static_cast<UINT>(c->result) != type
                 ? " (type " + std::to_string(type) + ", shown " + std::to_string(c->result) + ")"
             : box && want && !c->foreground ? " (its owner not in the foreground)"
                                             : ""));
        return 0;
    }
    // Messages delivered while the box is up are judged before the answer is returned, so the
    // model's state may have changed when a caller goes on.
    return static_cast<int>(InsideWait(c->function.c_str()).result);
}

int Judge::OwnBox(Owner owner, const std::string& caption, const std::string& text, UINT type,
                  const std::string& path, const char* joiner) {
    // The joiner goes with the program's text, in its page.
    return Box(owner, Said(caption), path.empty() ? Said(text) : Said(text + joiner) + Named(path),
               type);
}

int Judge::SystemErrorBox(Owner owner, const std::string& caption, DWORD error) {
    return Box(owner, Said(caption), SystemSaid(sim::SystemErrorText(error)), MB_OK | MB_ICONERROR);
}

// A code for which the sequencer has no text gets the program's own words. The line break is there
// even with an empty path, as after a failed MCI_STOP, so the expected text then ends in it.
int Judge::MciErrorBox(long long code, const std::string& path, const std::string& caption) {
    const auto known = sim::SequencerErrorText(static_cast<MCIERROR>(code));
    const std::string text = known ? SystemSaid(*known) : Said(kUnknownError);
    return Box(MainWindow, Said(caption), text + "\r\n" + Named(path), MB_OK | MB_ICONERROR);
}

void Judge::UnusableNameBox(Owner owner, const std::string& wideName, const std::string& caption) {
    Refused(owner, kUnusableText, wideName, caption);
}

// The fixed part is read as CP932 even on Windows 9x, where OwnBox would read it in the system's
// page. wideName is UTF-8 already and is not converted.
void Judge::Refused(Owner owner, const std::string& first, const std::string& wideName,
                    const std::string& caption) {
    // A box that names a file by its wide name is a wide one on every system.
    Box(owner, sim::ReadInPage(932, caption), sim::ReadInPage(932, first) + "\n" + wideName,
        MB_OK | MB_ICONQUESTION);
}

// The length must match exactly. Messages handled during the sleep are judged inside it, which is
// why StartPlayback looks again at whether the program is ending once the reset's pauses are over.
void Judge::Pause(DWORD milliseconds) {
    const sim::Call* c = NextStructural();
    if (!c || c->function != "Sleep" || !c->begins || c->number != milliseconds) {
        Disagree("the program " + (c ? Describe(*c) : std::string("did nothing")) +
                 " where the model waited " + std::to_string(milliseconds) + " ms");
        return;
    }
    InsideWait("Sleep");
}

// Judges what happens between the beginning of a wait and its end, and returns the record of the
// end. A delivered message may lead to a wait of its own; its model consumes that inner wait
// whole, so the first end of the given name seen here is the outer one's.
const sim::Call& Judge::InsideWait(const char* function) {
    // Static because the function returns a reference, which must outlive the call when a finding
    // cuts the wait short.
    static const sim::Call none;
    while (!Lost()) {
        const sim::Call* c = NextStructural();
        if (!c) {
            Disagree(std::string("the program's ") + function + " never ended");
            break;
        }
        if (c->function == function && !c->begins)
            return *c;
        if (c->function == "deliver" && c->begins) {
            Deliver(*c);
            continue;
        }
        Disagree("inside its " + std::string(function) + " the program " + Describe(*c));
    }
    return none;
}

// Only notes what should be on show; CheckAtRest compares it with the tray or the window once the
// program waits, so steps in between may show other things unjudged.
void Judge::Status(int icon, const std::string& text) {
    statusIcon = icon;
    status = text;
}

void Judge::ShowIdle() {
    Status(103, "RONDELAY");
}

void Judge::ShowPreparing() {
    Status(104, "RONDELAY");
}

void Judge::ShowSong(const ModelSong& song) {
    // The kind comes from Classify: 0 and 1 share icon 101, 2 has 106 and 3 has 108.
    Status(song.kind <= 1 ? 101 : song.kind == 2 ? 106 : 108, Titled(song.title, song.nameFrom));
}

// --- at rest ------------------------------------------------------------------------------------

namespace {} // namespace

// Compares the model's state with the simulation's present one, not with the timeline. That is
// fair only once the model has caught up with the program, so nothing is judged before the loop,
// while the program ends or after a finding.
void Judge::CheckAtRest() {
    if (Lost() || !inLoop || end != NotEnding || windowGone)
        return;
    HWND main = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(window));
    const sim::WindowState* w = sim::Window(main);
    if (!w)
        return;
    // The loop takes its start's message before it can wait for anything.
    if (postedStart) {
        Disagree("the program waits at rest without acting on its start message " +
                 std::to_string(postedStart));
        return;
    }
    // Busy until a stop's notice comes; that may be the end of a song that
    // the sequencer would neither stop nor close.
    if (menus == MenusBusy) {
        if (!StopNoticeToCome())
            Disagree("the model's menus are still busy at rest");
        return;
    }
    const bool idle = menus == MenusIdle;
    // The player's state as the user hears it.
    bool devicePlays = false;
    // Devices in foreignDevices are left out: their sound says nothing about this process's
    // player.
    for (const auto& d : sim::SequencerDevices())
        devicePlays |= d.playing && !foreignDevices.count(d.id);
    if (idle && devicePlays)
        Disagree("a song plays where the model is idle");
    if (!idle && !playing.empty() && !devicePlays)
        Disagree("no song plays where the model plays " + playing);
    // The menus.
    HMENU tray = reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(trayMenu));
    // The window's system menu and the tray's menu carry the same item numbers and must agree with
    // the model alike; one that does not exist is passed over.
    for (HMENU m : {sim::SystemMenuOf(main), tray}) {
        if (!sim::MenuExists(m))
            continue;
        auto item = [&](UINT id) { return sim::FindMenuItem(m, id); };
        const sim::MenuItem* resume = item(110);
        const sim::MenuItem *start = item(112), *next = item(114), *stop = item(116),
                            *about = item(100), *options = item(120);
        // The loop below reads each item through its pointer, so a missing one has to end the
        // check here.
        if (!resume || !start || !next || !stop || !about || !options) {
            Disagree("a menu lacks its player items");
            return;
        }
        // There is a next song only in folder play (dirPlay 1) of an interactive launch, and only
        // while not idle.
        const bool nextWorks = !idle && settings.dirPlay == 1 && launch == Interactive;
        const struct {
            const sim::MenuItem* it;
            bool offered;
            const char* name;
        } items[] = {{resume, idle && settings.contLine != 0, "Resume"},
                     {start, idle, "Start"},
                     {next, nextWorks, "Next"},
                     {stop, !idle, "Stop"},
                     {about, true, "About"},
                     {options, idle, "Options"}};
        // Greyed and offered are opposites, so equal values are the mismatch: an item that is
        // greyed though the model offers it, or the reverse.
        for (const auto& i : items)
            if (i.it->grayed == i.offered)
                Disagree(std::string("the menu item ") + i.name + " is " +
                         (i.offered ? "greyed" : "offered") + " where the model " +
                         (i.offered ? "offers it" : "greys it"));
        // The folder's first 32 bytes, without a character the cut halves.
        const std::string resumeText =
            Said(kResumeLabel) + (settings.contLine == 0
                                      ? ""
                                      : Named(DropHalvedCharacter(windows9x ? 932 : ansiPage,
                                                                  settings.contDir.substr(0, 32))));
        if (sim::Utf8(resume->shown) != resumeText)
            Disagree("the Resume item reads \"" + sim::Utf8(resume->shown) +
                     "\" where the model has \"" + resumeText + "\"");
    }
    // The default item is the one a double click takes: 112 is Start, 116 is Stop.
    if (sim::MenuExists(tray) && sim::MenuDefault(tray) != (idle ? 112 : 116))
        Disagree("the tray's double click would not " + std::string(idle ? "start" : "stop"));
    // The status: the tray icon and its tip, or the window's caption and icon.
    if (settings.useTray) {
        if (sim::TrayShown() && trayTaken) {
            const NOTIFYICONDATAA icon = sim::TrayIcon();
            const std::string tip = sim::Utf8(sim::TrayTip());
            if (tip != status || IconId(sim::IconName(icon.hIcon)) != statusIcon)
                Disagree("the tray shows \"" + tip + "\" (" + sim::IconName(icon.hIcon) +
                         ") where the model shows \"" + status + "\" (" +
                         std::to_string(statusIcon) + ")");
        }
    } else if (sim::Utf8(w->shownText) != status ||
               IconId(sim::IconName(w->classIcon)) != statusIcon ||
               sim::IconName(w->classIcon).compare(0, 6, "large ") != 0) {
        Disagree("the window shows \"" + sim::Utf8(w->shownText) + "\" (" +
                 sim::IconName(w->classIcon) + ") where the model shows \"" + status + "\" (" +
                 std::to_string(statusIcon) + ")");
    }
    // The window is never restored: minimized, or hidden behind the tray icon.
    if (w->showCommand != (settings.useTray ? SW_HIDE : SW_SHOWMINIMIZED))
        Disagree("the window is shown with " + std::to_string(w->showCommand) +
                 " where the model has it " + (settings.useTray ? "hidden" : "minimized"));
    // The priority is raised only while a song plays that raised it.
    if ((sim::PriorityClass() == HIGH_PRIORITY_CLASS) != priorityRaised)
        Disagree(std::string("the priority is ") + (priorityRaised
                                                        ? "normal where the model raised it"
                                                        : "raised where the model has lowered it"));
    CheckStored();
}

void Judge::CheckStored() {
    // Nothing can be compared before the model knows the stored values, or once the key is gone.
    if (Lost() || !storeKnown || !keyExists || end == SettingsDeleted)
        return;
    // Another instance may have written since, also among the calls of
    // this one that the model left unread.
    Peek();
    // Peek stops at this process's next call, so a foreign write behind it would go unseen
    // although the registry already holds it. The scan leaves the position where it is.
    for (size_t i = at; events && i < events->size(); i++) {
        const sim::Call& c = (*events)[i];
        if (c.process != process &&
            (c.function == "RegSetValueExA" || c.function == "RegDeleteKeyA"))
            othersWrote = true;
    }
    if (othersWrote)
        return;
    // Values are compared byte for byte, with the closing zero of the texts, as SaveSettings and
    // LoadSettings keep them.
    for (const auto& [name, bytes] : stored) {
        const auto value = sim::RegistryGet(kKeyPath, name);
        if (!value || std::string(value->data.begin(), value->data.end()) != bytes)
            Disagree("the registry holds " + name + " as \"" +
                     (value ? Printable(std::string(value->data.begin(), value->data.end()))
                            : std::string("nothing")) +
                     "\" where the model stored \"" + Printable(bytes) + "\"");
    }
}

// --- song inspection ----------------------------------------------------------------------

namespace {

// This range is a little wider than CP932's own lead bytes (0x81 to 0x9F and 0xE0 to 0xFC): it
// takes 0x80 and 0xFD to 0xFF too. It serves the song's title alone, apart from the page-aware
// test in DropHalvedCharacter, and merging the two would change the expected titles.
bool IsLeadByte(unsigned char c) {
    return (c >= 0x80 && c <= 0x9F) || c >= 0xE0;
}

void DropTrailingLeadByte(std::string& text) {
    for (size_t i = 0; i < text.size(); i++) {
        if (!IsLeadByte(static_cast<unsigned char>(text[i])))
            continue;
        if (i + 1 == text.size()) {
            text.resize(i);
            return;
        }
        i++;
    }
}

// Keeps the last space of each run and drops those at the end: "  a  b " becomes " a b", with one
// leading space left. Working by bytes is sound here, since 0x20 is not a second byte in CP932.
void CollapseSpaces(std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++)
        if (!(text[i] == ' ' && (i + 1 == text.size() || text[i + 1] == ' ')))
            out += text[i];
    text = out;
}

// The first text event from the position on, before the end: its type, or 0.
int NextTextEvent(const std::string& b, size_t end, size_t& pos, std::string& text) {
    // Looks for the byte 0xFF instead of following delta times and events, so a 0xFF inside other
    // data is taken for an event's start as well. The position is left behind the text, ready for
    // the next call.
    for (;;) {
        while (pos < end && static_cast<unsigned char>(b[pos]) != 0xFF)
            pos++;
        // Wants the marker, type and length and two bytes more before the end; an event closer to
        // the end than that is not read.
        if (!(pos + 4 < end))
            return 0;
        const int type = static_cast<unsigned char>(b[pos + 1]);
        // The length is read as one byte, so a text has 255 bytes at most. FF 03 04 and "Song"
        // give type 3 and the text "Song"; a text that runs past the end is cut there.
        const size_t n = static_cast<unsigned char>(b[pos + 2]);
        pos += 3;
        // For other types just the three bytes are skipped; their data is searched like the rest.
        if (type == 0 || type > 7)
            continue;
        text.clear();
        for (size_t k = 0; k < n && pos < end; k++)
            text += b[pos++];
        return type;
    }
}

std::string TitleInTrack(const std::string& b, size_t start, size_t n, size_t length) {
    // A track may claim more bytes than were read, so its end is held to n.
    const size_t end = start + length < n ? start + length : n;
    std::string name, text, event;
    size_t pos = start;
    while (int t = NextTextEvent(b, end, pos, event)) {
        // Texts are cut at a zero byte. One that is empty after the cut does not count, and a
        // later event of its type may still fill the place.
        const std::string upToZero = event.substr(0, event.find('\0'));
        if (t == 1 && text.empty())
            text = upToZero;
        if (t == 3 && name.empty())
            name = upToZero;
        if (!name.empty() && !text.empty())
            break;
    }
    // The track's name (type 3) wins over a general text (type 1), whichever comes first in the
    // track.
    return !name.empty() ? name : text;
}

int Classify(const std::string& b, size_t from, long count, bool routed) {
    if (!routed)
        return 0;
    // The bound keeps the byte two places on inside the data, and the signed count keeps the
    // subtraction from wrapping. In a MIDI file a length follows 0xF0, here taken as one byte, so
    // F0 0A 41 gives kind 1. The first 0x41 or 0x43 found this way decides; with neither the kind
    // is 3.
    for (long i = 0; i < count - 2; i++)
        if (static_cast<unsigned char>(b[from + i]) == 0xF0) {
            const unsigned char maker = static_cast<unsigned char>(b[from + i + 2]);
            if (maker == 0x41)
                return 1;
            if (maker == 0x43)
                return 2;
        }
    return 3;
}

} // namespace

ModelSong InspectHead(const std::string& bytes, const std::string& name, bool nameIsPath,
                      bool routed) {
    // Without a usable MIDI header the early returns leave the title as the program's name and
    // result at its default.
    ModelSong s;
    s.title = "RONDELAY";
    // The head is kept, prefix and all, for StartPlayback to compare with what the sequencer
    // reads.
    s.head = bytes.substr(0, 1024);
    const size_t n = bytes.size() < 1024 ? bytes.size() : 1024;
    if (n < 14)
        return s;
    size_t base;
    if (bytes.compare(0, 4, "MThd") == 0)
        base = 0;
    else if (n >= 132 && bytes.compare(128, 4, "MThd") == 0)
        base = 128;
    else
        return s;
    auto byte = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(bytes[i])); };
    std::string found;
    if (n >= base + 8) {
        // The first chunk after the header, from the low two bytes of the header's length: with
        // the usual length of 6 and base 0, c is 14.
        size_t c = base + 8 + byte(base + 6) * 256 + byte(base + 7);
        // The check of n keeps the unsigned subtraction from wrapping, and the bound keeps the
        // chunk's eight header bytes inside the part read.
        while (n >= 12 && c < n - 12) {
            // A chunk of another type ends the search instead of being stepped over.
            if (bytes.compare(c, 4, "MTrk") != 0)
                break;
            const size_t length = byte(c + 6) * 256 + byte(c + 7);
            found = TitleInTrack(bytes, c + 8, n, length);
            if (!found.empty())
                break;
            c = c + 8 + length;
        }
    }
    // The halved character goes first: once spaces have been dropped, the end of the text may no
    // longer be where the cut was.
    DropTrailingLeadByte(found);
    CollapseSpaces(found);
    // The first 63 bytes; the character the cut halves is not shown (Titled).
    const std::string title = found.empty() ? name : found + " - " + name;
    s.title = title.substr(0, 63);
    // The 3 is the length of " - ": with a title "Song" the path begins at byte 7, and without one
    // at 0.
    if (nameIsPath)
        s.nameFrom = found.empty() ? 0 : found.size() + 3;
    // Result 2 means that 128 bytes stand before the MIDI header; StartPlayback leaves them out of
    // its comparison.
    s.result = base ? 2 : 1;
    s.kind = Classify(bytes, base, static_cast<long>(n - base), routed);
    return s;
}

// --- settings --------------------------------------------------------------------------------

namespace {

// The order must match the array of numbers in SaveSettings, which pairs the two by index.
const char* const kNumbers[] = {"DIRPLAY", "LOOPPLAY", "INIT", "PRI", "TRAY",
                                "DIST",    "GS",       "XG",   "ETC"};
const char* const kNames[] = {"GSNAME", "XGNAME", "ETCNAME"};

// The value's four bytes as they lie in memory, which is how a registry DWORD is recorded: 1 gives
// 01 00 00 00.
std::string Number(DWORD value) {
    return std::string(reinterpret_cast<const char*>(&value), 4);
}

DWORD NumberOf(const std::string& bytes) {
    DWORD v = 0;
    std::memcpy(&v, bytes.data(), bytes.size() < 4 ? bytes.size() : 4);
    return v;
}

std::string TextOf(const std::string& bytes) {
    return bytes.substr(0, bytes.find('\0'));
}

} // namespace

// Follows one reading of the registry, at the start (not owned) or as a reload with the main
// window as owner. False means that a box has told of a failure.
bool Judge::LoadSettings(bool owned) {
    const Owner owner = owned ? MainWindow : NoOwner;
    const sim::Call* key = Call("RegCreateKeyExA", kKeyPath);
    if (!key || key->result != ERROR_SUCCESS) {
        OwnBox(owner, kReadCaption, kOpenError, MB_OK | MB_ICONERROR);
        return false;
    }
    ModelSettings& s = settings;
    const ModelSettings chosen = s;
    // Only these fields fall back to zero or empty. The ports, their names and the routing flag
    // keep their former values when the registry has none.
    s.dirPlay = s.loopPlay = s.resetEachSong = s.keepPriority = 0;
    s.contLine = s.archiveMode = 0;
    s.lastDir.clear();
    s.contDir.clear();
    // The tray mode in effect stays: the icon is where it is.
    if (!owned)
        s.useTray = 0;
    keyExists = true;
    // A key that was just created holds nothing, so no queries are expected.
    if (key->number == REG_CREATED_NEW_KEY) {
        stored.clear();
    } else {
        DWORD* const fields[] = {&s.dirPlay, &s.loopPlay,   &s.resetEachSong, &s.keepPriority,
                                 &s.useTray, &s.routePorts, &s.port[0],       &s.port[1],
                                 &s.port[2], &s.contLine,   &s.archiveMode};
        const char* const names[] = {"DIRPLAY", "LOOPPLAY", "INIT", "PRI",      "TRAY", "DIST",
                                     "GS",      "XG",       "ETC",  "CONTLINE", "LZH"};
        // The names must stand in the order in which the program asks for them: Call drops what it
        // passes over, so a query asked for too late would not be found again. The fields above
        // run in step with them.
        for (size_t i = 0; i < 11; i++) {
            const sim::Call* r = Call("RegQueryValueExA", names[i]);
            if (r && r->result == ERROR_SUCCESS && r->data.size() == 4) {
                if (!(owned && fields[i] == &s.useTray))
                    *fields[i] = NumberOf(r->data);
                // Noted even for the tray mode that a reload does not adopt, since the registry
                // holds it all the same.
                stored[names[i]] = r->data;
            }
        }
        for (const char* name : {"CONTDIR", "DIR"}) {
            const sim::Call* r = Call("RegQueryValueExA", name);
            if (r && r->result == ERROR_SUCCESS) {
                (std::strcmp(name, "DIR") == 0 ? s.lastDir : s.contDir) = TextOf(r->data);
                stored[name] = r->data;
            }
        }
        for (int i = 0; i < 3; i++) {
            const sim::Call* r = Call("RegQueryValueExA", kNames[i]);
            if (r && r->result == ERROR_SUCCESS) {
                s.portName[i] = TextOf(r->data);
                // PortOf searches by name only when a name was really read.
                s.portNameStored[i] = true;
                stored[kNames[i]] = r->data;
            }
        }
    }
    // A reload undoes what a failed start changed; inside an Options save
    // what the user chose there is still to be written, and stays.
    if (owned && optionsSaves > 0) {
        // Kept from the reload are the values that an Options save does not write, and the tray
        // mode; the rest comes back from the copy made on entry.
        const DWORD useTray = s.useTray;
        const DWORD archiveMode = s.archiveMode, contLine = s.contLine;
        const std::string contDir = s.contDir, lastDir = s.lastDir;
        s = chosen;
        s.useTray = useTray;
        s.archiveMode = archiveMode;
        s.contLine = contLine;
        s.contDir = contDir;
        s.lastDir = lastDir;
    }
    // The values read stay in effect even when closing fails; only the return value tells of it.
    const sim::Call* close = Call("RegCloseKey");
    if (close && close->result != ERROR_SUCCESS) {
        OwnBox(owner, kReadCaption, kCloseError, MB_OK | MB_ICONERROR);
        return false;
    }
    return true;
}

// Group 1 writes the options, 2 the resume line, 3 the folders and the archive mode. A value that
// could not be written gets its box and the next is still tried, so true does not mean that each
// value was stored.
bool Judge::SaveSettings(int group, Owner owner) {
    if (!Writes())
        return false;
    const sim::Call* key = Call("RegOpenKeyExA", kKeyPath);
    if (!key || key->result != ERROR_SUCCESS) {
        OwnBox(owner, kWriteCaption, kOpenError, MB_OK | MB_ICONERROR);
        return false;
    }
    // The values are gathered before the first write. A message handled inside an error box may
    // change the settings, and the expected bytes must not change with them.
    std::vector<std::pair<std::string, std::string>> values;
    const ModelSettings& s = settings;
    if (group == 1) {
        const DWORD numbers[] = {s.dirPlay,      s.loopPlay, s.resetEachSong,
                                 s.keepPriority, s.useTray,  s.routePorts,
                                 s.port[0],      s.port[1],  s.port[2]};
        for (int i = 0; i < 9; i++)
            values.push_back({kNumbers[i], Number(numbers[i])});
        // Texts are stored with their closing zero, which is built by count because a literal "\0"
        // would make an empty string.
        for (int i = 0; i < 3; i++)
            values.push_back({kNames[i], s.portName[i] + std::string(1, '\0')});
    } else if (group == 2) {
        values.push_back({"CONTLINE", Number(s.contLine)});
    } else if (group == 3) {
        values.push_back({"CONTDIR", s.contDir + std::string(1, '\0')});
        values.push_back({"DIR", s.lastDir + std::string(1, '\0')});
        values.push_back({"LZH", Number(s.archiveMode)});
    }
    // Tells LoadSettings that a reload inside one of the boxes below happens in the middle of an
    // Options save. The loop may break but does not return, so the count is always taken back
    // after it.
    optionsSaves += group == 1;
    for (const auto& [name, bytes] : values) {
        // Asked again for each value, because an error box may have let messages through that end
        // the writing.
        if (!Writes())
            break;
        const sim::Call* w = Call("RegSetValueExA", name);
        if (w && w->result == ERROR_SUCCESS) {
            if (w->data != bytes)
                Disagree("the program stored " + name + " as \"" + Printable(w->data) +
                         "\" where the model stores \"" + Printable(bytes) + "\"");
            stored[name] = bytes;
        } else {
            OwnBox(owner, kWriteCaption, std::string(kCannotWrite) + name + ")",
                   MB_OK | MB_ICONERROR);
        }
    }
    optionsSaves -= group == 1;
    const sim::Call* close = Call("RegCloseKey");
    if (close && close->result != ERROR_SUCCESS) {
        OwnBox(owner, kWriteCaption, kCloseError, MB_OK | MB_ICONERROR);
        return false;
    }
    return true;
}

bool Judge::DeleteSettings() {
    const sim::Call* d = Call("RegDeleteKeyA", kKeyPath);
    // On failure the model keeps the key and its values, so the registry is still compared with
    // them.
    if (!d || d->result != ERROR_SUCCESS) {
        OwnBox(MainWindow, kDeleteCaption, kDeleteError, MB_OK | MB_ICONERROR);
        return false;
    }
    keyExists = false;
    stored.clear();
    return true;
}

// --- playback -----------------------------------------------------------------------------------

bool Judge::DeviceQueryFailed(size_t from) {
    // Takes a position rather than starting at the present one, so StartPlayback can look back
    // over calls that Call has already consumed. The search ends at the port's use, since a later
    // failure could not have influenced the choice.
    for (size_t i = from; events && i < events->size(); i++) {
        const sim::Call& c = (*events)[i];
        if (c.process != process)
            continue;
        if (c.function == "fault" &&
            (c.object == "midiOutGetDevCapsA" || c.object == "midiOutGetNumDevs"))
            return true;
        if (c.function == "MCI_SET" || c.function == "midiOutOpen" || Structural(c))
            return false;
    }
    return false;
}

int Judge::PortOf(int kind) {
    // -1 stands for no port of the user's: the reset then opens the mapper, and playback expects
    // no MCI_SET.
    if (kind == 0)
        return -1;
    const int i = kind == 1 ? 0 : kind == 2 ? 1 : 2;
    const DWORD setting = settings.port[i];
    if (setting == 0)
        return -1;
    // A device stored by its name is found by it wherever it is now, among
    // the devices the system counts (a count that fails counts none).
    if (settings.portNameStored[i] && !settings.portName[i].empty()) {
        // Only looked at, not taken. When the count is smaller than the list, devices beyond it
        // are not searched; of two with the same name the first is used.
        const sim::Call* count = Seen("midiOutGetNumDevs");
        const size_t n = count ? static_cast<size_t>(count->number) : devices.size();
        for (size_t d = 0; d < devices.size() && d < n; d++)
            if (devices[d] == settings.portName[i])
                return static_cast<int>(d);
    }
    // Settings count devices from 1, with 0 for none, so a stored 3 is device 2. This also serves
    // when the name is not found.
    return static_cast<int>(setting - 1);
}

// Follows the reset step by step, each step only after the one before it worked. Whatever fails
// after the port has opened, the port is still closed, and one box at the end names the first
// failure.
void Judge::ResetToneGenerator(int kind) {
    Pause(500);
    const int port = PortOf(kind);
    const std::string name = port < 0 ? "mapper" : std::to_string(port);
    std::string failed;
    // A device's name that the system would not give finds another port.
    const sim::Call* other = Seen("midiOutOpen");
    // With a device query that failed the program may have chosen another port than the model, so
    // whichever it opened is accepted.
    const bool elsewhere = other && other->object != name && DeviceQueryFailed(at);
    const sim::Call* open = Call("midiOutOpen", elsewhere ? "" : name);
    if (!open || open->result != MMSYSERR_NOERROR) {
        failed = "midiOutOpen()";
    } else {
        const sim::Call* data = Call("GlobalAlloc");
        if (!data || !data->result) {
            failed = "GlobalAlloc(DATA)";
        } else {
            const sim::Call* header = Call("GlobalAlloc");
            if (!header || !header->result) {
                failed = "GlobalAlloc(MIDIHDR)";
            } else {
                const sim::Call* prepare = Call("midiOutPrepareHeader");
                if (!prepare || prepare->result != MMSYSERR_NOERROR) {
                    failed = "midiOutPrepareHeader";
                } else {
                    const sim::Call* sent = Call("midiOutLongMsg");
                    const std::string on = std::string("\xF0\x7E\x7F\x09\x01\xF7", 6);
                    if (sent && sent->result == MMSYSERR_NOERROR && sent->data != on)
                        Disagree("the reset sent " + Printable(sent->data) + ", not GM System On");
                    // The program waits after the message whether or not it was accepted; the
                    // failure is noted afterwards.
                    Pause(500);
                    if (!sent || sent->result != MMSYSERR_NOERROR)
                        failed = "midiOutLongMsg()";
                }
            }
        }
        if (!ClosePort() && failed.empty())
            failed = "midiOutClose()";
    }
    if (!failed.empty())
        OwnBox(MainWindow, kResetCaption, failed, MB_OK | MB_ICONERROR);
}

bool Judge::ClosePort() {
    // A port that still holds a buffer gives it back, then closes.
    const sim::Call* close = Call("midiOutClose");
    if (close && close->result != MMSYSERR_NOERROR) {
        Call("midiOutReset");
        close = Call("midiOutClose");
    }
    // A close that is not in the timeline counts as done; only a refusal marks the port as held,
    // and StartPlayback tries that one again.
    portLeftOpen = close && close->result != MMSYSERR_NOERROR;
    return !portLeftOpen;
}

void Judge::LowerPriority() {
    if (!priorityRaised)
        return;
    // A refused change leaves the priority raised: the system's failure.
    const sim::Call* lowered = Call("SetPriorityClass");
    priorityRaised = !lowered || lowered->function == "fault";
}

// Returns 1 when the song plays, 0 when the start failed and -1 when the program gave it up
// because it is ending or took a hand-off. The steps are ordered: leftovers closed, tone generator
// reset, device opened, routed, played.
int Judge::StartPlayback(const std::string& path, const ModelSong& song) {
    ShowPreparing();
    // A device that would not close is closed before another opens; if it
    // still will not, this start fails.
    if (unclosedDevice && end == NotEnding && !keptHandoff) {
        const sim::Call* close = Call("MCI_CLOSE");
        if (close && close->result) {
            MciErrorBox(close->result, "", "RONDELAY(MCI_CLOSE)");
            ShowIdle();
            return 0;
        }
        unclosedDevice = 0;
    }
    // So is the reset's port: the sequencer plays nothing while it is held.
    if (portLeftOpen && end == NotEnding && !keptHandoff && !ClosePort()) {
        OwnBox(MainWindow, kResetCaption, "midiOutClose()", MB_OK | MB_ICONERROR);
        ShowIdle();
        return 0;
    }
    if (settings.resetEachSong && end == NotEnding && !keptHandoff)
        ResetToneGenerator(song.kind);
    // The reset has already told of the port it could not close, so this start ends without
    // another box.
    if (portLeftOpen && end == NotEnding && !keptHandoff) {
        ShowIdle();
        return 0;
    }
    // A program that has begun to end, or that took a hand-off meanwhile,
    // starts no song of the handler at work.
    if (end != NotEnding || keptHandoff) {
        ShowIdle();
        return -1;
    }
    // Kept because Call may pass over a fault and return the MCI_OPEN after it; the scan below
    // finds that fault among the consumed calls.
    const size_t before = at;
    const sim::Call* open = Call("MCI_OPEN", path);
    if (!open) {
        Disagree("the program did not open " + path + " on the sequencer");
        return 0;
    }
    // The model's song is a MIDI file: a sequencer that refuses it as none
    // was given other bytes, unless the failure was the system's.
    bool injected = false;
    for (size_t i = before; i < at; i++)
        injected |= (*events)[i].process == process && (*events)[i].function == "fault" &&
                    (*events)[i].object == "MCI_OPEN";
    if (open->result == MCIERR_INVALID_FILE && !injected) {
        Disagree("the sequencer refuses " + path + " as no MIDI file where the model's song (" +
                 song.title + ") is one");
        return 0;
    }
    if (open->result) {
        MciErrorBox(open->result, path, "RONDELAY(MCI_OPEN)");
        ShowIdle();
        return 0;
    }
    // The song the sequencer reads must be the one the model chose: the
    // file's bytes, or the temporary copy's without the prefix.
    const std::string heard = song.result == 2 ? song.head.substr(128) : song.head;
    // Both sides hold just a beginning of the song and may differ in length, so the shorter one
    // sets how much is compared.
    const size_t common = heard.size() < open->data.size() ? heard.size() : open->data.size();
    if (open->data.compare(0, common, heard, 0, common) != 0)
        Disagree("the sequencer plays " + path +
                 " with other bytes than the song the model chose (" + song.title + ")");
    deviceId = open->number;
    device = Open;
    const int port = PortOf(song.kind);
    if (port >= 0) {
        // Taken before the MCI_SET is consumed, so that DeviceQueryFailed can look through the
        // calls that led to it.
        const size_t lookup = at;
        const sim::Call* set = Call("MCI_SET");
        if (!set) {
            Disagree("the program did not route " + path + " to port " + std::to_string(port));
            return 0;
        }
        if (set->object != std::to_string(port) && !DeviceQueryFailed(lookup))
            Disagree("the program routed " + path + " to port " + set->object +
                     " where the model routes it to " + std::to_string(port));
        if (set->result) {
            MciErrorBox(set->result, path, "RONDELAY(MCI_SET)");
            // The device counts as open while the box is up, and as closed only once it has been
            // answered.
            device = Closed;
            CloseQuietly();
            ShowIdle();
            return 0;
        }
    }
    const sim::Call* play = Call("MCI_PLAY");
    if (!play || play->result) {
        if (play)
            MciErrorBox(play->result, path, "RONDELAY(MCI_PLAY)");
        device = Closed;
        CloseQuietly();
        ShowIdle();
        return 0;
    }
    device = Playing;
    noticeDevice = deviceId;
    playing = path;
    playingTitle = song.title;
    playingNameFrom = song.nameFrom;
    playingKind = song.kind;
    ShowSong(song);
    SetMenus(MenusPlaying);
    // The priority is raised only now that the song plays, so a failed start has nothing to lower.
    if (!settings.keepPriority) {
        const sim::Call* raised = Call("SetPriorityClass");
        // A refused change leaves the priority where it was.
        priorityRaised = priorityRaised || (raised && raised->function != "fault");
    }
    return 1;
}

int Judge::StartSequencePlayback(const std::string& path, const ModelSong& song) {
    // Both are set before the start, as its pauses and boxes let messages through that are judged
    // with them. Either kind of failure, 0 or -1, takes autoAdvance back and leaves the menus
    // idle.
    launch = Interactive;
    autoAdvance = 1;
    if (StartPlayback(path, song) == 1)
        return 1;
    autoAdvance = 0;
    SetMenus(MenusIdle);
    return 0;
}

void Judge::StopPlayback() {
    // After a stop that works the device stays open here; only a refused stop closes it at once
    // and forgets the song.
    device = Open;
    const sim::Call* stop = Call("MCI_STOP");
    if (stop && stop->result) {
        MciErrorBox(stop->result, "", "RONDELAY(MCI_STOP)");
        device = Closed;
        CloseQuietly();
        playing.clear();
    }
}

void Judge::CloseQuietly() {
    // Nothing is told; a device that will not close is closed again before
    // the next song opens.
    const sim::Call* close = Call("MCI_CLOSE");
    // StartPlayback sees this and expects one more MCI_CLOSE before another song is opened.
    if (close && close->result)
        unclosedDevice = deviceId;
}

} // namespace explore
