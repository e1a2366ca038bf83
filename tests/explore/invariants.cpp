// The explorer's invariants, checked after every step and at the end of a
// run: what the program holds, writes and shows must match the player.
#include "tests/explore/life.h"

#include "platform/sim/sim.h"
#include "resources/resource.h"
#include "sources/sources.h"

#include <cstring>

namespace explore {
namespace {

std::string TrackName(const std::vector<BYTE>& bytes, int* maker) {
    *maker = 0;
    for (size_t i = 0; i + 3 < bytes.size(); i++)
        if (bytes[i] == 0xF0 && bytes[i + 1] == 0x0A)
            *maker = bytes[i + 2];
    for (size_t i = 0; i + 3 < bytes.size(); i++)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0x03 && i + 3 + bytes[i + 2] <= bytes.size())
            return std::string(bytes.begin() + static_cast<long>(i) + 3,
                               bytes.begin() + static_cast<long>(i) + 3 + bytes[i + 2]);
    return "";
}

// The world's paths are CP932; the program opens them by their bytes in the
// system's ANSI code page.
std::string AnsiOf(const std::string& cp932) {
    WCHAR wide[2 * PATH_SIZE];
    char bytes[4 * PATH_SIZE];
    const int units = MultiByteToWideChar(932, 0, cp932.c_str(), static_cast<int>(cp932.size()),
                                          wide, 2 * PATH_SIZE);
    const int n = units > 0 ? WideCharToMultiByte(CP_ACP, 0, wide, units, bytes, sizeof bytes,
                                                  nullptr, nullptr)
                            : 0;
    return std::string(bytes, n > 0 ? n : 0);
}

// The exact form of a wide name in the system's ANSI code page, "" when it
// has none.
std::string ExactAnsi(const std::u16string& wide) {
    char bytes[4 * PATH_SIZE];
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(),
                                      static_cast<int>(wide.size()), bytes, sizeof bytes, nullptr,
                                      &usedDefault);
    return n > 0 && !usedDefault ? std::string(bytes, n) : "";
}

// A path as the program opens it: the world's CP932 one in the system's page,
// a wide one by its exact form there, else by its short path.
std::string OpenedAs(const std::string& file) {
    const WideFile* wide = WideOf(file);
    if (!wide)
        return AnsiOf(file);
    const std::string exact = ExactAnsi(wide->wide);
    return exact.empty() ? wide->shortPath : exact;
}

void CheckMenus(bool idle) {
    for (HMENU menu : {shell.systemMenu, shell.trayMenu}) {
        const sim::MenuItem* start = sim::FindMenuItem(menu, IDM_START);
        const sim::MenuItem* stop = sim::FindMenuItem(menu, IDM_STOP);
        const sim::MenuItem* options = sim::FindMenuItem(menu, IDM_OPTIONS);
        const sim::MenuItem* resume = sim::FindMenuItem(menu, IDM_RESUME);
        const sim::MenuItem* next = sim::FindMenuItem(menu, IDM_NEXT);
        if (!start || !stop || !options || !resume || !next) {
            Find("a menu lacks its player items");
            return;
        }
        // Where the system has the wide calls, the user reads the program's
        // texts only through them.
        for (const sim::MenuItem* item : {start, stop, options, resume, next})
            if (!shell.ansiDisplay && !item->wide)
                Find("a menu item was set through the A calls on a system with the wide ones");
        if (start->grayed == idle || stop->grayed != idle || options->grayed == idle)
            Find(idle ? "idle, but the menus are not the idle ones"
                      : "a song plays, but the menus are not the playing ones");
        if (!resume->grayed != (idle && settings.contLine != 0))
            Find("the Resume item does not follow the player and the stored position");
        // Next is what the command would do: it acts only in a folder-play
        // sequence that the user started.
        const bool nextWorks = !idle && settings.dirPlay == 1 && player.launchMode == Interactive;
        if (!next->grayed != nextWorks)
            Find(nextWorks ? "Next would work, but its item is greyed"
                           : "Next would do nothing, but its item is offered");
    }
    if (player.defaultTrayCommand != static_cast<UINT>(idle ? IDM_START : IDM_STOP))
        Find("the tray's double click does not fit the player's state");
}

// The boxes since the last look: through MessageBoxW where the system has
// the wide calls.
void CheckBoxes() {
    const auto& boxes = sim::MessageBoxes();
    for (; X->boxesSeen < boxes.size(); X->boxesSeen++)
        if (!shell.ansiDisplay && !boxes[X->boxesSeen].wide)
            Find("a box was shown through the A calls on a system with the wide ones");
}

void CheckDisplay(bool idle) {
    std::string text = "RONDELAY";
    int icon = IDI_IDLE;
    if (!idle) {
        const auto devices = sim::SequencerDevices();
        if (devices.empty() || !devices[0].playing) {
            Find("the player says a song plays, but no device plays");
            return;
        }
        if (devices[0].silent)
            Find("a song was started while a MIDI port was held open: it plays nothing");
        if (devices[0].id == X->routedBefore)
            return;
        int maker = 0;
        // A file taken away while it plays still plays what it held.
        // A device names a wide name (a song's or the temp folder's) in
        // UTF-8; the program's paths are bytes of the ANSI code page.
        const WideFile* wide = WideOf(devices[0].path);
        const bool temp = sim::FullPathAnsi(shell.tempFilePath) == devices[0].path;
        auto bytes = temp   ? sim::FileBytesAnsi(shell.tempFilePath)
                     : wide ? sim::FileBytesAnsi(OpenedAs(wide->utf8))
                            : sim::FileBytes(devices[0].path);
        if (!bytes && X->gone.count(devices[0].path))
            bytes = X->gone[devices[0].path];
        text = TrackName(bytes.value_or(std::vector<BYTE>{}), &maker);
        // Without routing every song is of the default kind.
        icon = !settings.routePorts || maker == 0x41 ? IDI_PLAY
               : maker == 0x43                       ? IDI_PLAY_XG
                                                     : IDI_PLAY_OTHER;
    }
    // What the user reads: the song's name is CP932 whatever the system's page.
    WCHAR wide[256] = {0};
    MultiByteToWideChar(932, 0, text.c_str(), static_cast<int>(text.size()), wide, 255);
    const std::u16string wanted = wide;
    std::u16string shown;
    std::string shownIcon;
    if (settings.useTray) {
        if (!sim::TrayShown()) {
            if (!X->shellStopped && !X->trayRefused && sim::Timers().empty())
                Find("the tray icon is gone and nothing brings it back");
            return;
        }
        shown = sim::TrayTip();
        if (X->trayRefused)
            return;
        shownIcon = sim::IconName(sim::TrayIcon().hIcon);
        if (shownIcon != "small " + std::to_string(icon))
            Find("the tray icon is " + shownIcon + ", the player wants " + std::to_string(icon));
    } else {
        const sim::WindowState* w = sim::Window(MainWindow());
        if (!w)
            return;
        shown = w->shownText;
        shownIcon = sim::IconName(w->classIcon);
        if (shownIcon != "large " + std::to_string(icon))
            Find("the window's icon is " + shownIcon + ", the player wants " +
                 std::to_string(icon));
    }
    if (shown.rfind(wanted, 0) != 0)
        Find("the status does not show \"" + text + "\" as the user should read it");
}

// The path that a start's argument names: in double quotes, or up to the
// first space.
std::string FileOf(const std::string& argument) {
    if (!argument.empty() && argument[0] == '"')
        return argument.substr(1, argument.find('"', 1) - 1);
    return argument.substr(0, argument.find(' '));
}

bool Opens(const std::string& line, const std::string& file) {
    for (const std::string& path : {OpenedAs(file), std::string(shell.tempFilePath)})
        if (!path.empty() && line.rfind("MCI_OPEN " + path + " -> ", 0) == 0)
            return true;
    return false;
}

// The stored position is the one in memory whenever the player rests: every
// move of a folder sequence is saved at once. An archive's Resume that
// skips unplayable entries saves the entry it found only at the next
// advance, so there the stored one may lag behind.
void CheckPosition() {
    if (X->registryRefused || X->writesAtDelete || X->killed)
        return;
    const auto value = sim::RegistryGet(kKey, "CONTLINE");
    DWORD stored = 0;
    if (value && value->data.size() == 4)
        std::memcpy(&stored, value->data.data(), 4);
    const DWORD memory = settings.contLine;
    const bool fits = settings.archiveMode == 0 ? stored == memory
                                                : (memory == 0 ? stored == 0 : stored <= memory);
    if (!fits)
        Find("the stored position is " + std::to_string(stored) + ", the player is at " +
             std::to_string(memory));
}

} // namespace

// After every step; `quiet`: the program waits in its main loop with nothing
// to do, so what the user sees must match the player.
void Check(bool quiet) {
    X->out.checks++;
    if (sim::PeakSequencerDevices() > 1)
        Find("two sequencer devices were open at once");
    if (sim::CurrentProcess() != 1)
        return;
    if (player.programEnd == EndDone && !X->atShutdown)
        X->atShutdown = ProgramCounters();
    if (X->atShutdown) {
        const Counters now = ProgramCounters();
        if (now.opens > X->atShutdown->opens || now.files > X->atShutdown->files ||
            now.searches > X->atShutdown->searches || now.archives > X->atShutdown->archives)
            Find("something was opened after Shutdown had run");
        if (now.timers > X->atShutdown->timers)
            Find("a timer was set after Shutdown had run");
        if (now.writes > X->atShutdown->writes || now.keys > X->atShutdown->keys)
            Find("the registry was written after Shutdown had run");
        if (!sim::SequencerDevices().empty())
            Find("a sequencer device is open after Shutdown had run");
    }
    if (X->writesAtDelete && ProgramCounters().writes > *X->writesAtDelete)
        Find("the registry was written after its deletion");
    if (!quiet || X->killed || player.programEnd != NotEnding || !MainWindow())
        return;
    if (player.deviceState == Open) {
        Find("the player waits for a stopped song's notice that will never come");
        return;
    }
    const bool idle = player.deviceState == Closed && player.autoAdvance == 0;
    if (!idle && player.deviceState != Playing) {
        Find("no song plays, yet the next one is to follow");
        return;
    }
    if (idle && player.launchMode != Interactive)
        Find("idle, but still in a launch mode");
    CheckMenus(idle);
    CheckDisplay(idle);
    CheckBoxes();
    CheckPosition();
    if ((idle || settings.keepPriority) && !X->priorityRefused &&
        sim::PriorityClass() != NORMAL_PRIORITY_CLASS)
        Find("the priority is raised while no song plays");
}

// Every start with a file, every hand-off taken and every resume plays, or
// tells the user, or is superseded by a later one of its kind, or the user
// ended the program meanwhile.
void JudgeRequests() {
    if (X->requestsJudged)
        return;
    X->requestsJudged = true;
    const long opens = ProgramCounters().opens;
    for (size_t i = 0; i < X->requests.size(); i++) {
        const Request& r = X->requests[i];
        bool superseded = r.superseded;
        for (size_t j = i + 1; j < X->requests.size(); j++)
            superseded |= X->requests[j].kind == r.kind;
        // A file must have reached the sequencer itself, or as the
        // temporary copy of its song; a resume any song.
        bool played = r.kind == Request::Resume && opens > r.opens;
        if (r.kind != Request::Resume)
            for (size_t t = r.trace; t < sim::Trace().size() && !played; t++) {
                played = Opens(sim::Trace()[t], FileOf(r.what));
            }
        if (superseded || played || X->userEnds > r.userEnds ||
            sim::MessageBoxes().size() > r.boxes)
            continue;
        Find("the start \"" + r.what + "\" was dropped: nothing played and nothing was shown");
    }
}

void AddRequest(Request::Kind kind, const std::string& what, long opens, size_t boxes,
                size_t trace) {
    X->requests.push_back(Request{kind, what, opens, boxes, trace, X->userEnds});
}

void CheckEnd() {
    JudgeRequests();
    CheckUnusable();
    // A loop that ended without the quit message had nothing left to wait
    // for; a start that failed before its loop has shown why.
    if (sim::Stuck())
        Find("the program waits for ever");
    if (!sim::SequencerDevices().empty())
        Find("a sequencer device is left open at the end");
    if (sim::TrayShown() && !X->trayRefused)
        Find("the tray icon is left behind at the end");
    if (sim::NamedObjectExists(kMutex))
        Find("the mutex is left behind at the end");
    for (const std::string& line : sim::OpenObjects()) {
        Find("left open at the end: " + line);
        break;
    }
}

} // namespace explore

namespace explore {

void NoteChoice(const std::string& argument, bool start) {
    const std::string path = FileOf(argument);
    X->twinChosen |= !X->twin.empty() && path == X->twin;
    // A name beyond CP932 may have an exact form in another ANSI code page.
    if (const WideFile* f = WideOf(path))
        if (f->shortPath.empty() && ExactAnsi(f->wide).empty())
            X->unusable.push_back({f->wide, sim::MessageBoxes().size(), start});
}

// A file is opened only under a name that the user chose or the folder
// search yields: the best fit of a wide name opens its twin, which neither
// named. The folder's search is at the entry it opens.
void OnFileOpened(const std::string& path) {
    if (X->twin.empty() || path != X->twin || X->twinChosen ||
        std::u16string(sequence.entry.cFileName) == u"Deja vu.mid")
        return;
    Find("the best-fit twin " + X->twin + " was opened, though neither the user nor the folder " +
         "named it");
}

// A chosen name without a usable form is named in a box.
void CheckUnusable() {
    for (const auto& [wide, boxes, start] : X->unusable) {
        const auto& all = sim::MessageBoxes();
        // The box ends with the name; its text is the paths tests' to check, and the
        // fuzz build's literals are not CP932.
        const std::u16string named = u"\n" + wide;
        auto names = [&](const sim::MessageBoxRecord& box) {
            return box.wideText.size() > named.size() &&
                   box.wideText.compare(box.wideText.size() - named.size(), named.size(), named) ==
                       0;
        };
        // A start that failed before it read its command line said so in another box.
        bool shown = start && all.size() > boxes && !names(all[boxes]);
        for (size_t i = boxes; i < all.size() && !shown; i++)
            shown = names(all[i]);
        if (!shown && !X->killed)
            Find("a chosen name without a usable form was not named in a box");
    }
    X->unusable.clear();
}

} // namespace explore
