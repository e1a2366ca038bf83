// The explorer: one seed, one reproducible life of a user with the program.
// The program's own code runs on the simulated Windows; the user and the
// world act at random moments, at the main loop's wait and inside every
// modal wait (boxes, dialogs, the tray menu, the open-file dialog, sleeps),
// and a second start runs the program's own start-up as another process.
// Time is the simulation's virtual clock, so nothing really waits.
#include "tests/explore/explorer.h"

#include "app/shell.h"
#include "lzh/lzh.h"
#include "platform/sim/sim.h"
#include "resources/resource.h"
#include "settings/settings.h"
#include "sources/sources.h"

#include <iconv.h>

#include <cstring>
#include <map>
#include <optional>

namespace explore {
namespace {

const char kKey[] = "Software\\TALVIK\\RONDELAY";
const char kMutex[] = "RONDELAY.MUTEX1";
const UINT kQueryEndSession = 0x0011;
const WPARAM kScClose = 0xF060;
const DWORD kClassAlreadyExists = 1410;
const DWORD kTimeout = 1460;
HINSTANCE const kInstance = reinterpret_cast<HINSTANCE>(0x400000);

// The numbered faults are fixed on another branch. Until that work
// is merged, the schedules that only reach them are left out (a refused
// Stop) and a finding that matches one is told apart from a new one.
const bool gateFixesMerged = true;

// Where the program waits while the user or the world acts.
enum Wait { AtIdle, InBox, InDialog, InPopup, InOpenDialog, InSleep };
const char* const waitNames[] = {"idle", "box", "dialog", "tray menu", "open dialog", "sleep"};

struct Counters {
    long opens = 0, timers = 0, writes = 0, keys = 0, files = 0, searches = 0, archives = 0;
};

Counters CountersNow() {
    Counters c;
    c.opens = sim::CallCount("MCI_OPEN");
    c.timers = sim::CallCount("SetTimer");
    c.writes = static_cast<long>(sim::RegistryWrites().size());
    c.keys = sim::CallCount("RegCreateKeyExA");
    c.files = sim::CallCount("CreateFileA");
    c.searches = sim::CallCount("FindFirstFileA");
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

// The process-wide records of one copy of the program; the second start
// runs the same code in the same address space, so they are swapped at
// every change of process. Start-up up to its hand-off touches no others.
struct Image {
    Settings settings;
    ShellState shell;
};

struct Request {
    enum Kind { CommandLine, Resume, Handoff } kind;
    std::string what;
    long opens;   // sequencer opens before it
    size_t boxes; // boxes before it
    int userEnds; // the user's ends before it
};

// The state of one life.
struct Life {
    // The schedule.
    const uint8_t* bytes = nullptr;
    size_t size = 0, pos = 0;
    uint64_t seed = 0;
    bool fromSeed = false;
    int stepsLeft = 0;
    Outcome out;
    // The world.
    bool shellStopped = false;
    // A refused tray call leaves the icon as it was, and a refused priority
    // change the priority: failures of the system, not of the program.
    bool trayRefused = false;
    bool priorityRefused = false;
    bool registryRefused = false;
    // The device that played when Options' OK changed the routing: its icon
    // shows the kind the song was started with.
    MCIDEVICEID routedBefore = 0;
    std::vector<std::string> files;                // paths the user may choose or hand over
    std::map<std::string, std::vector<BYTE>> gone; // files another program took away
    // The program's process and its waits, innermost last.
    std::vector<Wait> waits;
    bool ownerDisabled = false; // a box owned by the main window is open
    int depth = 0;
    bool killed = false; // the session ended: Windows ends the process
    bool windingDown = false;
    int windDownIdles = 0;
    int userEnds = 0;
    // Second starts.
    int senders = 0; // second starts running now
    int nextProcess = 2;
    std::map<int, DWORD> slept; // by process: how long each second start has waited
    bool senderForced = false;
    bool hung = false; // the program's thread takes no messages for a while
    std::map<int, Image> images;
    // What process 1 has done, counted apart from the other processes.
    std::map<int, Counters> perProcess;
    Counters switchedIn;
    std::optional<Counters> atShutdown;
    std::optional<long> writesAtDelete;
    std::vector<Request> requests;
    bool requestsJudged = false;
};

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
    std::string where = X->waits.empty() ? "start" : waitNames[X->waits.back()];
    if (sim::CurrentProcess() != 1)
        where = "second start " + std::to_string(sim::CurrentProcess()) + ", " + where;
    X->out.replay.push_back(std::string(static_cast<size_t>(X->depth) * 2, ' ') + "[" + where +
                            "] " + line);
}

void Find(const std::string& what, int knownFault = 0) {
    if (!X->out.finding.empty())
        return;
    X->out.finding = what;
    X->out.knownFault = gateFixesMerged ? 0 : knownFault;
    X->out.replay.push_back("!! " + what);
    X->stepsLeft = 0; // the rest of the life winds down
}

// --- The world --------------------------------------------------------------------

std::vector<BYTE> Song(const std::string& name, int maker, bool prefixed) {
    std::vector<BYTE> track = {0x00, 0xFF, 0x03, static_cast<BYTE>(name.size())};
    track.insert(track.end(), name.begin(), name.end());
    if (maker)
        track.insert(track.end(), {0x00, 0xF0, 0x0A, static_cast<BYTE>(maker), 0x10, 0x42, 0x12,
                                   0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});
    track.insert(track.end(),
                 {0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00});
    std::vector<BYTE> song(prefixed ? 128 : 0, 0x55);
    const BYTE head[] = {
        'M', 'T', 'h',  'd', 0,   0,   0,   6, 0, 0, 0,
        1,   0,   0x60, 'M', 'T', 'r', 'k', 0, 0, 0, static_cast<BYTE>(track.size())};
    song.insert(song.end(), head, head + sizeof head);
    song.insert(song.end(), track.begin(), track.end());
    return song;
}

std::vector<BYTE> Text() {
    const char text[] = "this is not a MIDI file\r\n";
    return std::vector<BYTE>(text, text + sizeof text - 1);
}

// A stored (-lh0-) level-0 archive.
std::vector<BYTE> Archive(const std::vector<std::pair<std::string, std::vector<BYTE>>>& entries) {
    std::vector<BYTE> a;
    for (const auto& [name, data] : entries) {
        std::vector<BYTE> h = {0, 0, '-', 'l', 'h', '0', '-'};
        const uint32_t n = static_cast<uint32_t>(data.size());
        for (uint32_t v : {n, n, 0x4A210000u})
            for (int k = 0; k < 4; ++k)
                h.push_back(static_cast<BYTE>(v >> (8 * k)));
        h.insert(h.end(), {0x20, 0, static_cast<BYTE>(name.size())});
        h.insert(h.end(), name.begin(), name.end());
        const uint16_t crc = LzhCrc16(0, data.data(), data.size());
        h.insert(h.end(), {static_cast<BYTE>(crc), static_cast<BYTE>(crc >> 8)});
        h[0] = static_cast<BYTE>(h.size() - 2);
        BYTE sum = 0;
        for (size_t i = 2; i < h.size(); i++)
            sum = static_cast<BYTE>(sum + h[i]);
        h[1] = sum;
        a.insert(a.end(), h.begin(), h.end());
        a.insert(a.end(), data.begin(), data.end());
    }
    a.push_back(0);
    return a;
}

// A song, a GS or XG song, one behind a prefix, or a file that is no song.
std::vector<BYTE> AnyFile(const std::string& name) {
    switch (Pick(6)) {
    case 0: return Song(name, 0, false);
    case 1: return Song(name, 0x41, false);
    case 2: return Song(name, 0x43, false);
    case 3: return Song(name, 0, true);
    default: return Text();
    }
}

void BuildWorld() {
    // The system: old without a tray, the usual one, or one with privilege
    // isolation where the player may run elevated.
    switch (Pick(6)) {
    case 1: sim::SetWindowsVersion(3, 51); break;
    case 2: sim::SetWindowsVersion(5, 1); break;
    case 3:
    case 4:
        sim::SetWindowsVersion(6, 1);
        sim::SetMessageFilterFunctions(true, true);
        if (Pick(2))
            sim::SetIntegrity(1, sim::HighIntegrity);
        break;
    default: break;
    }
    const char* const ports[] = {"Port A", "Port B", "Port C"};
    std::vector<std::string> devices;
    for (unsigned i = 0, n = Pick(4); i < n; i++)
        devices.push_back(ports[i]);
    sim::SetMidiOutDevices(devices);
    if (Pick(4) != 3)
        sim::InstallArchiveLibrary();

    const char* const names[] = {"A", "B", "C", "D"};
    for (unsigned i = 0, n = 1 + Pick(4); i < n; i++) {
        const std::string path = std::string("C:\\M\\") + names[i] + ".MID";
        sim::AddFile(path, AnyFile(std::string("Song") + names[i]));
        X->files.push_back(path);
    }
    sim::AddFile("C:\\N\\X.MID", Song("Handed", 0x43, false));
    sim::AddFile("C:\\N\\Y.MID", Text());
    X->files.insert(X->files.end(), {"C:\\N\\X.MID", "C:\\N\\Y.MID"});
    std::vector<std::pair<std::string, std::vector<BYTE>>> entries;
    for (unsigned i = 0, n = 1 + Pick(3); i < n; i++) {
        const unsigned kind = Pick(4);
        const std::string name =
            kind == 3 && i > 0 ? entries[0].first : "E" + std::to_string(i) + ".MID";
        entries.push_back(
            {name, kind == 2 ? Text() : Song("Entry" + std::to_string(i), kind, false)});
    }
    sim::AddFile("C:\\P.LZH", Archive(entries));
    sim::AddFile("C:\\Q.LZH", Archive({{"README.TXT", Text()}}));
    X->files.insert(X->files.end(), {"C:\\P.LZH", "C:\\Q.LZH"});

    if (Pick(6) == 0)
        return; // a first start: no key yet
    const char* const numbers[] = {"DIRPLAY", "LOOPPLAY", "INIT", "PRI", "TRAY", "DIST"};
    for (const char* name : numbers)
        sim::RegistrySetNumber(kKey, name, Pick(3) == 1);
    for (const char* name : {"GS", "XG", "ETC"})
        sim::RegistrySetNumber(kKey, name, Pick(4));
    const unsigned source = Pick(3);
    sim::RegistrySetNumber(kKey, "LZH", source == 1);
    sim::RegistrySetText(kKey, "CONTDIR",
                         source == 1   ? "C:\\P.LZH"
                         : source == 2 ? "C:\\GONE\\"
                                       : "C:\\M\\");
    sim::RegistrySetNumber(kKey, "CONTLINE", Pick(5));
    sim::RegistrySetText(kKey, "DIR", "C:\\M\\");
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

// --- Invariants -------------------------------------------------------------------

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

void CheckMenus(bool idle) {
    for (HMENU menu : {shell.systemMenu, shell.trayMenu}) {
        const sim::MenuItem* start = sim::FindMenuItem(menu, IDM_START);
        const sim::MenuItem* stop = sim::FindMenuItem(menu, IDM_STOP);
        const sim::MenuItem* options = sim::FindMenuItem(menu, IDM_OPTIONS);
        const sim::MenuItem* resume = sim::FindMenuItem(menu, IDM_RESUME);
        if (!start || !stop || !options || !resume) {
            Find("a menu lacks its player items");
            return;
        }
        if (start->grayed == idle || stop->grayed != idle || options->grayed == idle)
            Find(idle ? "idle, but the menus are not the idle ones"
                      : "a song plays, but the menus are not the playing ones");
        if (!resume->grayed != (idle && settings.contLine != 0))
            Find("the Resume item does not follow the player and the stored position");
    }
    if (player.defaultTrayCommand != static_cast<UINT>(idle ? IDM_START : IDM_STOP))
        Find("the tray's double click does not fit the player's state");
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
        auto bytes = sim::FileBytes(devices[0].path);
        if (!bytes && X->gone.count(devices[0].path))
            bytes = X->gone[devices[0].path];
        text = TrackName(bytes.value_or(std::vector<BYTE>{}), &maker);
        // Without routing every song is of the default kind.
        icon = !settings.routePorts || maker == 0x41 ? IDI_PLAY
               : maker == 0x43                       ? IDI_PLAY_XG
                                                     : IDI_PLAY_OTHER;
    }
    std::string shown, shownIcon;
    if (settings.useTray) {
        if (!sim::TrayShown()) {
            if (!X->shellStopped && !X->trayRefused && sim::Timers().empty())
                Find("the tray icon is gone and nothing brings it back");
            return;
        }
        shown = sim::TrayIcon().szTip;
        if (X->trayRefused)
            return;
        shownIcon = sim::IconName(sim::TrayIcon().hIcon);
        if (shownIcon != "small " + std::to_string(icon))
            Find("the tray icon is " + shownIcon + ", the player wants " + std::to_string(icon));
    } else {
        const sim::WindowState* w = sim::Window(MainWindow());
        if (!w)
            return;
        shown = w->text;
        shownIcon = sim::IconName(w->classIcon);
        if (shownIcon != "large " + std::to_string(icon))
            Find("the window's icon is " + shownIcon + ", the player wants " +
                 std::to_string(icon));
    }
    if (shown.rfind(text, 0) != 0)
        Find("the status shows \"" + Readable(shown) + "\" where it should show \"" + text + "\"");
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
        bool superseded = false;
        for (size_t j = i + 1; j < X->requests.size(); j++)
            superseded |= X->requests[j].kind == r.kind;
        if (superseded || X->userEnds > r.userEnds || opens > r.opens ||
            sim::MessageBoxes().size() > r.boxes)
            continue;
        Find("the start \"" + r.what + "\" was dropped: nothing played and nothing was shown",
             r.kind == Request::Handoff ? 0 : 3);
    }
}

void AddRequest(Request::Kind kind, const std::string& what, long opens, size_t boxes) {
    X->requests.push_back(Request{kind, what, opens, boxes, X->userEnds});
}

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
    switch (Pick(9)) {
    case 0: return "";
    case 1: return "/c";
    case 2: return "/w";
    case 3: return "\"" + X->files[Pick(static_cast<unsigned>(X->files.size()))] + "\" more";
    case 4: return "C:\\NONE.MID";
    case 5: return "/x";
    default: return X->files[Pick(static_cast<unsigned>(X->files.size()))];
    }
}

bool CloseQueued() {
    bool queued = false;
    sim::AsProcess(1, [&] {
        for (const MSG& m : sim::Queue())
            queued |= m.message == WM_CLOSE ||
                      (m.message == WM_SYSCOMMAND && m.wParam == kScClose) ||
                      (m.message == WM_COMMAND && m.wParam == IDM_CLOSE);
    });
    return queued;
}

bool IsPathArgument(const std::string& a) {
    return !a.empty() && a[0] != '/';
}

void SecondStart() {
    const std::string argument = StartArgument();
    Log("second start \"" + argument + "\"");
    const int pid = X->nextProcess++;
    const long opens = ProgramCounters().opens;
    const size_t boxes = sim::MessageBoxes().size();
    const int reads = sim::CallCount("OpenFileMappingA");
    const int registers = sim::CallCount("RegisterClassA");
    const bool mutexHeld = sim::NamedObjectExists(kMutex);
    const bool handoffPending = player.launchMode == HandoffPending;
    X->images[pid] = Image{}; // a new process: all of its records 0
    // A second window of the class beside the running one would be a
    // second player: the explorer lets its class fail and reports it.
    // Enough for the starts nested in this one too.
    if (X->senders == 0)
        sim::FailNext("RegisterClassA", kClassAlreadyExists, 0, 8);
    X->senders++;
    X->slept[pid] = 0;
    X->senderForced = false;
    std::vector<char> text(argument.begin(), argument.end());
    text.push_back(0);
    // Now and then the running program hangs while the start looks for it.
    const bool hung = X->senders == 1 && Pick(6) == 5;
    if (hung) {
        Log("the running program hangs meanwhile");
        sim::SetHung(1, true);
        X->hung = true;
    }
    sim::AsProcess(pid, [&] { RunProgram(kInstance, text.data()); });
    if (hung) {
        sim::SetHung(1, false);
        X->hung = false;
    }
    X->senders--;
    if (X->senders == 0) {
        sim::ClearFaults("RegisterClassA");
        sim::ClearFaults("SendMessageA");
    }
    X->images.erase(pid);
    if (sim::CallCount("RegisterClassA") > registers) {
        if (MainWindow())
            Find("a second start went on as a first instance beside the running one", 6);
        // Once the running window has gone, the start is the first instance
        // and plays its file itself.
        return;
    }
    if (!IsPathArgument(argument))
        return;
    if (sim::CallCount("OpenFileMappingA") > reads) {
        // A close that the user chose before is still queued: the hand-off
        // came first, as a sent message does, and the close then ends the
        // program with it. The program cannot know of the close yet.
        if (!CloseQueued())
            AddRequest(Request::Handoff, argument, opens, boxes);
        return;
    }
    if (sim::MessageBoxes().size() > boxes)
        return;
    if (mutexHeld)
        Find("a start that found another start under way ended without a word", 5);
    else if (handoffPending)
        Find("a hand-off while another waited for its stop was dropped without a word", 4);
    else if (!X->killed && !X->senderForced)
        Find("a second start with a file ended without its file taken or a word");
}

void EndSong() {
    const bool failed = Pick(4) == 3;
    if (sim::EndPlay(failed ? MCI_NOTIFY_FAILURE : MCI_NOTIFY_SUCCESSFUL))
        Log(failed ? "the song fails" : "the song ends");
}

void InjectFault() {
    struct Fault {
        const char* function;
        DWORD error;
    };
    static const Fault faults[] = {
        {"CreateFileA", ERROR_ACCESS_DENIED},
        {"ReadFile", ERROR_READ_FAULT},
        {"WriteFile", ERROR_DISK_FULL},
        {"FindFirstFileA", ERROR_ACCESS_DENIED},
        {"FindNextFileA", ERROR_ACCESS_DENIED},
        {"RegCreateKeyExA", ERROR_ACCESS_DENIED},
        {"RegSetValueExA", ERROR_ACCESS_DENIED},
        {"RegOpenKeyExA", ERROR_ACCESS_DENIED},
        {"RegQueryValueExA", ERROR_ACCESS_DENIED},
        {"GlobalAlloc", ERROR_NOT_ENOUGH_MEMORY},
        {"MCI_OPEN", MCIERR_DEVICE_OPEN},
        {"MCI_SET", MCIERR_HARDWARE},
        {"MCI_PLAY", MCIERR_HARDWARE},
        {"Shell_NotifyIconA", ERROR_ACCESS_DENIED},
        {"SetTimer", ERROR_NOT_ENOUGH_MEMORY},
        {"DialogBoxParamA", ERROR_NOT_ENOUGH_MEMORY},
        {"GetOpenFileNameA", 0x3003},
        {"midiOutOpen", MMSYSERR_ALLOCATED},
        {"midiOutGetDevCapsA", MMSYSERR_NODRIVER},
        {"OpenFileMappingA", ERROR_ACCESS_DENIED},
        {"MapViewOfFile", ERROR_NOT_ENOUGH_MEMORY},
        {"CreateFileMappingA", ERROR_ACCESS_DENIED},
        {"CreateMutexA", ERROR_ACCESS_DENIED},
        {"UnlhaOpenArchive", 0},
        {"UnlhaExtractMem", 0x8010},
        {"SetPriorityClass", ERROR_ACCESS_DENIED},
        {"MCI_STOP", MCIERR_HARDWARE}, // last: left out until the gate's fixes are in
    };
    const unsigned count = sizeof faults / sizeof faults[0] - (gateFixesMerged ? 0 : 1);
    const Fault& f = faults[Pick(count)];
    X->trayRefused |= std::strcmp(f.function, "Shell_NotifyIconA") == 0;
    X->priorityRefused |= std::strcmp(f.function, "SetPriorityClass") == 0;
    X->registryRefused |= std::strncmp(f.function, "Reg", 3) == 0;
    const int skip = static_cast<int>(Pick(3));
    Log(std::string("the next ") + (skip ? "but " + std::to_string(skip) + " " : "") + f.function +
        " fails");
    sim::FailNext(f.function, f.error, skip);
}

// A command from the window's system menu: only while it can be reached.
void SystemMenuCommand() {
    HWND window = MainWindow();
    const sim::WindowState* w = sim::Window(window);
    if (!w || settings.useTray || !w->enabled || X->ownerDisabled || !shell.systemMenu)
        return;
    std::vector<UINT> offered;
    for (const auto& item : sim::MenuItems(shell.systemMenu))
        if (!item.separator && !item.grayed && item.id >= IDM_ABOUT && item.id <= IDM_OPTIONS)
            offered.push_back(item.id);
    const unsigned k = Pick(static_cast<unsigned>(offered.size()) + 1);
    const WPARAM command = k == offered.size() ? kScClose : offered[k];
    Log("system menu " + std::to_string(command));
    if (command == kScClose)
        X->userEnds++;
    PostMessageA(window, WM_SYSCOMMAND, command, 0);
}

void TrayClick() {
    HWND window = MainWindow();
    if (!window || !settings.useTray || !sim::TrayShown() || X->waits.back() == InPopup)
        return;
    static const LPARAM mouse[] = {WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_LBUTTONDOWN};
    const LPARAM m = mouse[Pick(3)];
    Log(m == WM_LBUTTONDBLCLK ? "tray double click"
        : m == WM_RBUTTONDOWN ? "tray right click"
                              : "tray click");
    PostMessageA(window, WM_TRAYNOTIFY, 1, m);
}

void EndSession() {
    HWND window = MainWindow();
    if (!window || !Dispatching() || X->killed)
        return;
    const WPARAM ends = Pick(3) != 0;
    Log(ends ? "the session ends" : "a session end is cancelled");
    SendMessageA(window, kQueryEndSession, 0, 0);
    if (ends) {
        X->userEnds++;
        X->killed = true;
    }
    SendMessageA(window, WM_ENDSESSION, ends, 0);
}

// Another program takes a file away, or puts it back.
void VanishOrAppear() {
    const std::string& path = X->files[Pick(static_cast<unsigned>(X->files.size()))];
    auto it = X->gone.find(path);
    if (it != X->gone.end()) {
        Log(path + " appears again");
        sim::AddFile(path, it->second);
        X->gone.erase(it);
    } else if (auto bytes = sim::FileBytes(path)) {
        Log(path + " vanishes");
        X->gone[path] = *bytes;
        sim::RemoveFile(path);
    }
}

void Act() {
    X->stepsLeft--;
    X->out.steps++;
    HWND window = MainWindow();
    const bool inSleep = X->waits.back() == InSleep;
    switch (Pick(12)) {
    case 0: TrayClick(); break;
    case 1: SystemMenuCommand(); break;
    case 2: EndSong(); break;
    case 3:
        // A third start may come while a second one waits.
        if (X->senders < 2 && (Dispatching() || sim::NamedObjectExists(kMutex)))
            SecondStart();
        break;
    case 4:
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
    case 5:
        Log("timers elapse");
        sim::AsProcess(1, [] { sim::ElapseTimers(); });
        break;
    case 6:
        if (window) {
            Log("close");
            X->userEnds++;
            PostMessageA(window, WM_CLOSE, 0, 0);
        }
        break;
    case 7:
        if (!inSleep)
            EndSession();
        break;
    case 8: {
        const char* const ports[] = {"Port B", "Port A", "Port C", "Port D"};
        std::vector<std::string> devices;
        for (unsigned i = 0, n = Pick(5); i < n; i++)
            devices.push_back(ports[i]);
        Log("the MIDI devices are now " + std::to_string(devices.size()));
        sim::SetMidiOutDevices(devices);
        break;
    }
    case 9: InjectFault(); break;
    case 10: VanishOrAppear(); break;
    default: TrayClick(); break;
    }
    Check(false);
}

// --- The hooks: the program waits, the user and the world act -----------------------

void WindDown() {
    if (!X->windingDown) {
        X->windingDown = true;
        JudgeRequests();
        X->out.replay.push_back("-- winding down");
    }
    HWND window = MainWindow();
    if (++X->windDownIdles > 40 || !window) {
        if (X->windDownIdles > 40)
            Find("the program does not end when closed");
        PostQuitMessage(0);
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
        PostQuitMessage(0);
        return;
    }
    Scope scope(AtIdle);
    Check(true);
    while (sim::Queue().empty() && !sim::QuitPosted()) {
        if (X->killed) {
            // Windows ends the process once its WM_ENDSESSION has returned.
            JudgeRequests();
            PostQuitMessage(0);
            return;
        }
        if (X->stepsLeft > 0)
            Act();
        else
            WindDown();
    }
}

int OnMessageBox(const sim::MessageBoxRecord& box) {
    if (sim::CurrentProcess() != 1) {
        Log("box \"" + Readable(box.caption) + "\": OK");
        return IDOK;
    }
    Scope scope(InBox);
    const bool saved = X->ownerDisabled;
    X->ownerDisabled = box.owner != nullptr;
    Log("box \"" + Readable(box.caption) + "\"");
    Check(false);
    MaybeAct(3);
    X->ownerDisabled = saved;
    return IDOK;
}

// A dialog or box goes with its owner: once the main window is destroyed
// the user can no longer answer it.
bool OwnerGone() {
    return !MainWindow();
}

void OnDialog(HWND dialog, int templateId) {
    Scope scope(InDialog);
    Log(templateId == IDD_OPTIONS ? "Options" : "About");
    Check(false);
    MaybeAct(3);
    if (sim::DialogEnded(dialog) || OwnerGone())
        return;
    if (templateId != IDD_OPTIONS) {
        if (Pick(2)) {
            Log("About: close box");
            sim::CloseBox(dialog);
        } else {
            Log("About: OK");
            sim::PressButton(dialog, IDOK);
        }
        return;
    }
    for (unsigned i = 0, n = Pick(4); i < n; i++) {
        const int id = IDC_DIRPLAY + static_cast<int>(Pick(6));
        Log("Options: toggle " + std::to_string(id));
        sim::ToggleCheck(dialog, id);
    }
    if (Pick(3) == 1) {
        const int id = IDC_PORT_GS + static_cast<int>(Pick(3));
        const int lines = static_cast<int>(sim::Window(sim::Control(dialog, id))->items.size());
        const int line = static_cast<int>(Pick(static_cast<unsigned>(lines > 0 ? lines : 1)));
        Log("Options: list " + std::to_string(id) + " line " + std::to_string(line));
        sim::SelectLine(dialog, id, line);
    }
    MaybeAct(4);
    if (sim::DialogEnded(dialog) || OwnerGone())
        return;
    switch (Pick(4)) {
    case 0:
        Log("Options: Cancel");
        sim::PressButton(dialog, IDCANCEL);
        break;
    case 1: {
        Log("Options: OK");
        const DWORD routed = settings.routePorts;
        sim::PressButton(dialog, IDOK);
        const auto devices = sim::SequencerDevices();
        if (settings.routePorts != routed && !devices.empty())
            X->routedBefore = devices[0].id;
        // The session's end cannot wait for the dialog; every other end can.
        if (player.programEnd == EndDone && !X->killed)
            Find("the program ended under the Options dialog: its changes are lost", 6);
        break;
    }
    case 2:
        Log("Options: delete the registry entries");
        X->userEnds++;
        X->writesAtDelete = ProgramCounters().writes;
        sim::PressButton(dialog, IDC_DELETE);
        break;
    default:
        Log("Options: close box");
        sim::CloseBox(dialog);
        break;
    }
}

UINT OnPopupMenu(HMENU menu) {
    Scope scope(InPopup);
    Log("the tray menu opens");
    Check(false);
    MaybeAct(4);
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
    if (command == IDM_CLOSE)
        X->userEnds++;
    return command;
}

std::optional<std::string> OnOpenDialog(const sim::OpenDialogRecord&) {
    Scope scope(InOpenDialog);
    Log("the open-file dialog");
    Check(false);
    MaybeAct(3);
    const unsigned k = OwnerGone() ? 0 : Pick(static_cast<unsigned>(X->files.size()) + 1);
    if (k == 0) {
        Log("open-file dialog: Cancel");
        return std::nullopt;
    }
    Log("open-file dialog: " + X->files[k - 1]);
    return X->files[k - 1];
}

void OnSleep(DWORD milliseconds) {
    if (sim::CurrentProcess() == 1) {
        Scope scope(InSleep);
        Check(false);
        MaybeAct(milliseconds >= 20000 ? 2 : 6);
        return;
    }
    // A second start waits: the running program goes on meanwhile, and so
    // does the world.
    DWORD& slept = X->slept[sim::CurrentProcess()];
    slept += milliseconds;
    if (slept > 60000 && !X->senderForced) {
        Find("a second start has waited for a minute and still does not give up", 5);
        X->senderForced = true;
        // Its window stops answering: every further send times out.
        sim::FailNext("SendMessageA", kTimeout, 0, 1 << 30);
    }
    if (slept > 600000) {
        Find("a second start never ends");
        return;
    }
    if (X->hung)
        return;
    if (Dispatching())
        sim::AsProcess(1, [] { sim::Pump(); });
    if (X->depth < 5 && Pick(8) == 1 && X->stepsLeft > 0)
        sim::AsProcess(1, [] {
            Scope scope(InSleep);
            Act();
        });
}

// --- A life ---------------------------------------------------------------------------

void ResetProgram() {
    settings = Settings{};
    shell = ShellState{};
    player = PlayerState{};
    sequence = SequenceCursor{};
    FreeArchiveLibrary();
    ResetSongGate();
}

void CheckEnd() {
    JudgeRequests();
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

// One run of the program, from its start to the end of its message loop.
void LiveOnce() {
    X->stepsLeft = 4 + static_cast<int>(Pick(40));
    const std::string argument = StartArgument();
    X->out.replay.push_back("start \"" + argument + "\", " + std::to_string(X->stepsLeft) +
                            " steps");
    const long opens = ProgramCounters().opens;
    const size_t boxes = sim::MessageBoxes().size();
    if (IsPathArgument(argument))
        AddRequest(Request::CommandLine, argument, opens, boxes);
    else if ((argument == "/c" || argument == "/w") && sim::RegistryGet(kKey, "CONTLINE") &&
             sim::RegistryGet(kKey, "CONTLINE")->data != std::vector<BYTE>(4, 0))
        AddRequest(Request::Resume, argument, opens, boxes);
    std::vector<char> text(argument.begin(), argument.end());
    text.push_back(0);
    RunProgram(kInstance, text.data());
    CheckEnd();
}

// The process has exited; the user starts the program again later, over
// the same registry, files and devices.
void NextLife() {
    sim::EndProcess(1);
    ResetProgram();
    X->killed = false;
    X->windingDown = false;
    X->windDownIdles = 0;
    X->userEnds = 0;
    X->requests.clear();
    X->requestsJudged = false;
    X->perProcess.clear();
    X->switchedIn = CountersNow();
    X->atShutdown.reset();
    X->writesAtDelete.reset();
    X->routedBefore = 0;
    X->out.replay.push_back("-- the program is started again");
}

Outcome Run(Life& life) {
    X = &life;
    ResetProgram();
    sim::Reset();
    sim::onProcessSwitch = OnProcessSwitch;
    BuildWorld();
    sim::onIdle = OnIdle;
    sim::onMessageBox = OnMessageBox;
    sim::onDialog = OnDialog;
    sim::onPopupMenu = OnPopupMenu;
    sim::onOpenDialog = OnOpenDialog;
    sim::onSleep = OnSleep;
    // Most schedules are one run; some start the program again, to resume.
    const unsigned runs = Pick(4) == 3 ? 2 + Pick(2) : 1;
    for (unsigned i = 0; i < runs && X->out.finding.empty(); i++) {
        if (i > 0)
            NextLife();
        LiveOnce();
    }
    sim::onIdle = nullptr;
    sim::onMessageBox = nullptr;
    sim::onDialog = nullptr;
    sim::onPopupMenu = nullptr;
    sim::onOpenDialog = nullptr;
    sim::onSleep = nullptr;
    sim::onProcessSwitch = nullptr;
    X = nullptr;
    return life.out;
}

} // namespace

Outcome RunSeed(uint64_t seed) {
    Life life;
    life.fromSeed = true;
    life.seed = seed;
    Outcome out = Run(life);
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
        text +=
            "finding: " + outcome.finding +
            (outcome.knownFault ? " (the issue's fault " + std::to_string(outcome.knownFault) + ")"
                                : "") +
            "\n";
    return text;
}

} // namespace explore
