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
    switch (Pick(10)) {
    case 0: return "";
    case 1: return "/c";
    case 2: return "/w";
    case 3: return "\"" + AnyPath() + "\" more";
    case 4: return Pick(2) ? "C:\\NONE.MID" : "C:\\" + std::string(300, 'L') + ".MID";
    case 5: return "/x";
    // Relative to the current folder, which the open-file dialog moves.
    case 6: return Pick(2) ? "..\\M\\A.MID" : "X.MID";
    default: return AnyPath();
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
    if (IsPathArgument(argument))
        NoteChoice(argument, true);
    const int pid = X->nextProcess++;
    const long opens = ProgramCounters().opens;
    const size_t boxes = sim::MessageBoxes().size();
    const size_t trace = sim::Trace().size();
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
    // Now and then the running program hangs while the start looks for it.
    const bool hung = X->senders == 1 && Pick(6) == 5;
    if (hung) {
        Log("the running program hangs meanwhile");
        sim::SetHung(1, true);
        X->hung = true;
    }
    sim::AsProcess(pid, [&] {
        SetStart(argument);
        RunProgram(kInstance);
    });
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
            Find("a second start went on as a first instance beside the running one");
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
            AddRequest(Request::Handoff, argument, opens, boxes, trace);
        return;
    }
    if (sim::MessageBoxes().size() > boxes)
        return;
    if (mutexHeld)
        Find("a start that found another start under way ended without a word");
    else if (handoffPending)
        Find("a hand-off while another waited for its stop was dropped without a word");
    else if (!X->killed && !X->senderForced)
        Find("a second start with a file ended without its file taken or a word");
}

void EndSong() {
    const bool failed = Pick(4) == 3;
    if (sim::EndPlay(failed ? MCI_NOTIFY_FAILURE : MCI_NOTIFY_SUCCESSFUL))
        Log(failed ? "the song fails" : "the song ends");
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
        if (X->longLife && Pick(4) != 0)
            break;
        if (window) {
            Log("close");
            X->userEnds++;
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
        // While a second start's box is open the running program goes on.
        Log("box \"" + Readable(box.caption) + "\"");
        if (!X->hung && Dispatching())
            sim::AsProcess(1, [] { sim::Pump(); });
        if (!X->hung && X->depth < 5 && Pick(3) == 1 && X->stepsLeft > 0)
            sim::AsProcess(1, [] {
                Scope scope(InSleep);
                Act();
            });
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
            Find("the program ended under the Options dialog: its changes are lost");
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
    const size_t requestsBefore = X->requests.size();
    MaybeAct(3);
    const size_t files = X->files.size();
    const unsigned k =
        OwnerGone() ? 0 : Pick(static_cast<unsigned>(files + X->wideFiles.size()) + 1);
    if (k == 0) {
        Log("open-file dialog: Cancel");
        return std::nullopt;
    }
    const std::string path = k <= files ? X->files[k - 1] : X->wideFiles[k - 1 - files].utf8;
    Log("open-file dialog: " + path);
    for (size_t i = requestsBefore; i < X->requests.size(); i++)
        X->requests[i].superseded |= X->requests[i].kind == Request::Handoff;
    NoteChoice("\"" + path + "\"", false);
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
    // A second start waits: the running program goes on meanwhile, and so
    // does the world.
    DWORD& slept = X->slept[sim::CurrentProcess()];
    slept += milliseconds;
    if (slept > 60000 && !X->senderForced) {
        Find("a second start has waited for a minute and still does not give up");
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

// One run of the program, from its start to the end of its message loop.
void LiveOnce() {
    // Some runs are long: the user rarely closes the program in them.
    X->longLife = Pick(3) == 2;
    X->stepsLeft = 4 + static_cast<int>(Pick(X->longLife ? 150 : 40));
    const std::string argument = StartArgument();
    X->out.replay.push_back("start \"" + argument + "\", " + std::to_string(X->stepsLeft) +
                            " steps");
    const long opens = ProgramCounters().opens;
    const size_t boxes = sim::MessageBoxes().size();
    if (IsPathArgument(argument)) {
        AddRequest(Request::CommandLine, argument, opens, boxes, sim::Trace().size());
        NoteChoice(argument, true);
    } else if ((argument == "/c" || argument == "/w") && sim::RegistryGet(kKey, "CONTLINE") &&
               sim::RegistryGet(kKey, "CONTLINE")->data != std::vector<BYTE>(4, 0))
        AddRequest(Request::Resume, argument, opens, boxes, sim::Trace().size());
    SetStart(argument);
    RunProgram(kInstance);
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
    BuildWideWorld();
    sim::onIdle = OnIdle;
    sim::onMessageBox = OnMessageBox;
    sim::onDialog = OnDialog;
    sim::onPopupMenu = OnPopupMenu;
    sim::onOpenDialog = OnOpenDialog;
    sim::onOpenDialogW = OnOpenDialogW;
    sim::onFileOpened = OnFileOpened;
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
    sim::onOpenDialogW = nullptr;
    sim::onFileOpened = nullptr;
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
        text += "finding: " + outcome.finding + "\n";
    return text;
}

} // namespace explore
