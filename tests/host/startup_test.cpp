// Start-up as a whole run of RunProgram: the four courses of a start, each
// failure on the way, what the first instance sets up and cleans up, the
// hand-over to a running instance and the receiving half of the hand-off.
#include "tests/host/fixture.h"
#include "tests/host/lzh/lzh_test_util.h"
#include "tests/host/songs.h"

#include "resources/resource.h"
#include "settings/dialogs.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

namespace {

HINSTANCE const kInstance = reinterpret_cast<HINSTANCE>(0x400000);
const char kKey[] = "Software\\TALVIK\\RONDELAY";
const char kMutex[] = "RONDELAY.MUTEX1";
const char kShare[] = "RONDELAY.SHARE";
const char kTempFile[] = "C:\\TEMP\\RONDELAY_TEMP_FILE.MID";

// A folder path of exactly `length` bytes with its trailing backslash, made of
// components short enough for any file system.
std::string FolderOfLength(size_t length) {
    std::string folder = "C:\\";
    while (folder.size() < length) {
        const size_t left = length - folder.size();
        const size_t piece = std::min<size_t>(left - 1, 100);
        folder += std::string(piece ? piece : 1, 'T');
        folder += "\\";
    }
    EXPECT_EQ(folder.size(), length);
    return folder;
}

// --- The running instance of a second start --------------------------------
// Another process with a window of the program's class, which reads the
// hand-off record the way the real receiver does: inside WM_HANDOFF, while the
// sender still holds the block.
struct Handoff {
    std::vector<BYTE> record; // empty when the block could not be read
    bool mutexHeld;
    int process;
    WPARAM wParam;
    LPARAM lParam;
    size_t blockSize;
};
std::vector<Handoff> handoffs;
std::function<void()> duringHandoff;
// The running instance's answers, one per send; taken once they run out.
std::vector<LRESULT> answers;

LRESULT CALLBACK RunningInstanceProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_HANDOFF)
        return DefWindowProcA(window, message, wParam, lParam);
    Handoff h{{}, sim::NamedObjectExists(kMutex), sim::CurrentProcess(), wParam, lParam, 0};
    if (auto bytes = sim::SharedMemory(kShare))
        h.blockSize = bytes->size();
    HANDLE block = OpenFileMappingA(FILE_MAP_READ, FALSE, kShare);
    if (block) {
        const BYTE* view =
            static_cast<const BYTE*>(MapViewOfFile(block, FILE_MAP_READ, 0, 0, PATH_SIZE));
        if (view) {
            h.record.assign(view, view + PATH_SIZE);
            UnmapViewOfFile(view);
        }
        CloseHandle(block);
    }
    handoffs.push_back(h);
    if (duringHandoff)
        duringHandoff();
    if (handoffs.size() > answers.size())
        return HANDOFF_TAKEN;
    return answers[handoffs.size() - 1];
}

HWND StartRunningInstance() {
    HWND window = nullptr;
    sim::AsProcess(2, [&] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = RunningInstanceProc;
        wc.lpszClassName = "RONDELAY";
        RegisterClassA(&wc);
        window = CreateWindowExA(0, "RONDELAY", "RONDELAY", WS_CAPTION | WS_SYSMENU, 0, 0, 0, 0,
                                 nullptr, nullptr, nullptr, nullptr);
        // A running instance in tray mode is hidden; it is found all the same.
        ShowWindow(window, SW_HIDE);
    });
    return window;
}

void EndRunningInstance(HWND window) {
    sim::AsProcess(2, [&] { DestroyWindow(window); });
}

std::vector<BYTE> Record(const std::string& path) {
    std::vector<BYTE> record(PATH_SIZE, 0);
    std::copy(path.begin(), path.end(), record.begin());
    return record;
}

class StartupTest : public HostTest {
  protected:
    // While the program waits for a message the steps act in turn as the
    // world would, until one of them gives it something to do; with no step
    // left the user closes the window.
    std::vector<std::function<void()>> idle;
    size_t steps = 0;
    size_t idleCalls = 0; // how often the loop waited

    void SetUp() override {
        HostTest::SetUp();
        idle.clear();
        steps = 0;
        idleCalls = 0;
        handoffs.clear();
        answers.clear();
        duringHandoff = nullptr;
        sim::SetMidiOutDevices({"Port A", "Port B"});
        sim::AddFile("C:\\MIDI\\A.MID", Song("Alpha"));
        sim::AddFile("C:\\MIDI\\B.MID", Song("Beta"));
        sim::AddFile("C:\\MIDI\\C.MID", PrefixedSong("Gamma"));
    }
    void TearDown() override {
        duringHandoff = nullptr;
        HostTest::TearDown();
    }

    int Run(const std::string& argument) {
        std::vector<char> text(argument.begin(), argument.end());
        text.push_back(0);
        sim::onIdle = [this] {
            idleCalls++;
            while (sim::Queue().empty() && !sim::QuitPosted()) {
                if (steps == idle.size()) {
                    if (HWND window = MainWindow())
                        PostMessageA(window, WM_CLOSE, 0, 0);
                    return;
                }
                idle[steps++]();
            }
        };
        sim::SetArgument(text.data());
        const int code = RunProgram(kInstance);
        sim::onIdle = nullptr;
        return code;
    }
    static HWND MainWindow() {
        return sim::FindWindowOfClass("RONDELAY");
    }
    // The program ran its loop to the end by its quit message. Closed by
    // the user, the window is gone; a program that ends itself only posts
    // WM_DESTROY, and its window goes with the process.
    static void ExpectCleanEnd(const std::string& what, bool closed = true) {
        EXPECT_TRUE(sim::QuitPosted()) << what;
        EXPECT_FALSE(sim::Stuck()) << what;
        if (closed) {
            EXPECT_EQ(MainWindow(), nullptr) << what;
        }
        EXPECT_FALSE(sim::TrayShown()) << what;
        EXPECT_FALSE(sim::NamedObjectExists(kMutex)) << what;
    }
};

// --- first instance ------------------------------------------------------------

TEST_F(StartupTest, FirstInstanceInTheTrayWithoutArgumentWaitsIdle) {
    sim::RegistrySetNumber(kKey, "TRAY", 1);
    // Something to resume, so that a stray start message would show.
    sim::RegistrySetNumber(kKey, "CONTLINE", 1);
    sim::RegistrySetText(kKey, "CONTDIR", "C:\\MIDI\\");
    HWND seen = nullptr;
    idle.push_back([&] {
        seen = MainWindow();
        ASSERT_NE(seen, nullptr);
        const sim::WindowState* w = sim::Window(seen);
        EXPECT_EQ(w->process, 1);
        EXPECT_EQ(w->text, "RONDELAY");
        EXPECT_EQ(w->style, static_cast<DWORD>(WS_CAPTION | WS_SYSMENU));
        EXPECT_EQ(w->parent, nullptr);
        EXPECT_EQ(w->showCommand, SW_HIDE);
        ASSERT_EQ(sim::TrayCalls().size(), 1u);
        EXPECT_EQ(sim::TrayCalls()[0].message, static_cast<DWORD>(NIM_ADD));
        EXPECT_EQ(sim::TrayCalls()[0].data.hWnd, seen);
        EXPECT_EQ(sim::IconName(sim::TrayIcon().hIcon), "small 103");
        EXPECT_STREQ(sim::TrayIcon().szTip, "RONDELAY");
        // The window's creation built both menus, idle.
        EXPECT_TRUE(sim::MenuExists(shell.trayMenu));
        EXPECT_EQ(shell.systemMenu, sim::SystemMenuOf(seen));
        EXPECT_EQ(player.defaultTrayCommand, static_cast<UINT>(IDM_START));
        EXPECT_FALSE(sim::NamedObjectExists(kMutex)) << "released before the loop";
        EXPECT_TRUE(sim::SequencerDevices().empty()) << "nothing resumed";
        EXPECT_TRUE(sim::MessageBoxes().empty());
        EXPECT_EQ(settings.useTray, 1u);
        EXPECT_EQ(shell.trayAvailable, 1);
        EXPECT_EQ(shell.instance, kInstance);
        EXPECT_EQ(shell.handoffPath[0], 0);
    });
    EXPECT_EQ(Run(""), 0);
    EXPECT_EQ(idleCalls, 1u);
    ExpectCleanEnd("closed");
    EXPECT_TRUE(sim::MessageBoxes().empty());
    EXPECT_TRUE(sim::RegistryWrites().empty());
    EXPECT_TRUE(TraceOf({"MCI_"}).empty());
}

// Started at log-on before the shell: the icon comes when the shell does,
// with the song that plays by then, and no timer outlives the add.
TEST_F(StartupTest, TrayIconWaitsForALateShell) {
    sim::RegistrySetNumber(kKey, "TRAY", 1);
    sim::StopShell();
    idle.push_back([&] {
        EXPECT_FALSE(sim::TrayShown());
        EXPECT_EQ(sim::Timers().size(), 1u) << "a retry is pending";
        sim::ElapseTimers();
    });
    idle.push_back([&] {
        EXPECT_FALSE(sim::TrayShown()) << "the shell is still away";
        sim::StartShell();
    });
    idle.push_back([&] {
        EXPECT_TRUE(sim::TrayShown());
        EXPECT_STREQ(sim::TrayIcon().szTip, "Alpha - A.MID");
        EXPECT_EQ(sim::IconName(sim::TrayIcon().hIcon), "small 101");
        EXPECT_TRUE(sim::Timers().empty());
    });
    EXPECT_EQ(Run("C:\\MIDI\\A.MID"), 0);
    EXPECT_EQ(steps, 3u);
    ExpectCleanEnd("closed while playing");
    EXPECT_TRUE(sim::Timers().empty());
}

TEST_F(StartupTest, FirstInstanceWithoutTrayShowsAMinimizedWindow) {
    for (bool stored : {false, true}) {
        if (stored)
            sim::RegistrySetNumber(kKey, "TRAY", 0);
        idle.push_back([&] {
            ASSERT_NE(MainWindow(), nullptr);
            EXPECT_EQ(sim::Window(MainWindow())->showCommand, SW_SHOWMINIMIZED) << stored;
            EXPECT_EQ(sim::IconName(sim::Window(MainWindow())->classIcon), "large 103");
            EXPECT_TRUE(sim::TrayCalls().empty()) << stored;
        });
        EXPECT_EQ(Run(""), 0);
        ExpectCleanEnd("minimized");
        EXPECT_TRUE(sim::TrayCalls().empty());
        NextCase();
    }
}

TEST_F(StartupTest, WindowClass) {
    idle.push_back([&] {
        const auto wc = sim::RegisteredClass("RONDELAY");
        ASSERT_TRUE(wc.has_value());
        EXPECT_EQ(wc->style, static_cast<UINT>(CS_HREDRAW | CS_VREDRAW));
        EXPECT_EQ(wc->lpfnWndProc, &MainWndProc);
        EXPECT_EQ(wc->cbClsExtra, 0);
        EXPECT_EQ(wc->cbWndExtra, 0);
        EXPECT_EQ(wc->hInstance, kInstance);
        EXPECT_EQ(sim::IconName(wc->hIcon), "large 103");
        EXPECT_EQ(sim::IconName(wc->hCursor), "cursor 32512");  // IDC_ARROW
        EXPECT_EQ(sim::IconName(wc->hbrBackground), "stock 1"); // LTGRAY_BRUSH
        EXPECT_EQ(wc->lpszMenuName, nullptr);
        EXPECT_STREQ(wc->lpszClassName, "RONDELAY");
    });
    EXPECT_EQ(Run(""), 0);
    ExpectCleanEnd("closed");
}

// Each icon is loaded when it is first shown, once, so that the way to the
// first note of a command-line song loads only the ones it shows.
TEST_F(StartupTest, IconsAreLoadedWhenFirstShown) {
    const struct {
        DWORD tray;
        std::vector<std::string> whilePlaying; // icon loads and the open, in order
    } cases[] = {
        {0, {"LoadIconA 103", "LoadIconA 104", "MCI_OPEN C:\\MIDI\\A.MID -> 1", "LoadIconA 101"}},
        {1,
         {"LoadIconA 103", "LoadImageA 103 16", "LoadImageA 104 16",
          "MCI_OPEN C:\\MIDI\\A.MID -> 1", "LoadImageA 101 16"}},
    };
    for (const auto& c : cases) {
        sim::RegistrySetNumber(kKey, "TRAY", c.tray);
        const char* const loads[] = {"LoadIconA", "LoadImageA", "MCI_OPEN"};
        auto seen = [&] { return TraceOf({loads[0], loads[1], loads[2]}); };
        idle.push_back([&] {
            EXPECT_EQ(seen(), c.whilePlaying) << c.tray;
            ShowPreparingStatus(MainWindow());
            ShowSongStatus(MainWindow(), Inspected(Default, "Alpha"));
            EXPECT_TRUE(sim::EndPlay());
        });
        EXPECT_EQ(Run("C:\\MIDI\\A.MID"), 0);
        EXPECT_EQ(seen(), c.whilePlaying) << "shown again, not loaded again; tray " << c.tray;
        ExpectCleanEnd("after the song", false);
        NextCase();
    }
}

// The tray shows its icons at the system's small-icon size, so that they are
// drawn from an image of their own at 125 % and 150 % instead of stretched.
TEST_F(StartupTest, TrayIconsAtTheSystemSmallIconSize) {
    const struct {
        int dpi;
        const char* idle;    // the icon added at start-up
        const char* playing; // the icon of the command-line song
        const char* load;    // what the first load asked for
    } cases[] = {
        {96, "small 103", "small 101", "LoadImageA 103 16"},
        {120, "image 103 20x20", "image 101 20x20", "LoadImageA 103 20"},
        {144, "image 103 24x24", "image 101 24x24", "LoadImageA 103 24"},
    };
    for (const auto& c : cases) {
        sim::SetScreenDpi(c.dpi);
        sim::RegistrySetNumber(kKey, "TRAY", 1);
        idle.push_back([&] {
            ASSERT_FALSE(sim::TrayCalls().empty());
            EXPECT_EQ(sim::IconName(sim::TrayCalls()[0].data.hIcon), c.idle) << c.dpi;
            EXPECT_EQ(sim::IconName(sim::TrayIcon().hIcon), c.playing) << c.dpi;
            EXPECT_TRUE(sim::EndPlay());
        });
        EXPECT_EQ(Run("C:\\MIDI\\A.MID"), 0);
        const auto loads = TraceOf({"LoadImageA"});
        ASSERT_FALSE(loads.empty());
        EXPECT_EQ(loads[0], c.load);
        ExpectCleanEnd("after the song", false);
        NextCase();
    }
}

// Without a tray the minimized window's icon shows the state: at the system's
// large-icon size, so that 125 % and 150 % draw the 40 and 48-pixel images
// instead of stretching the 32-pixel one.
TEST_F(StartupTest, WindowIconsAtTheSystemIconSize) {
    const struct {
        int dpi;
        const char* idle;    // the class icon at start-up
        const char* playing; // the class icon while the command-line song plays
    } cases[] = {
        {96, "large 103", "large 101"},
        {120, "large 103 40x40", "large 101 40x40"},
        {144, "large 103 48x48", "large 101 48x48"},
    };
    for (const auto& c : cases) {
        sim::SetScreenDpi(c.dpi);
        sim::RegistrySetNumber(kKey, "TRAY", 0);
        idle.push_back([&] {
            const auto wc = sim::RegisteredClass("RONDELAY");
            ASSERT_TRUE(wc.has_value());
            EXPECT_EQ(sim::IconName(wc->hIcon), c.idle) << c.dpi;
            EXPECT_EQ(sim::IconName(sim::Window(MainWindow())->classIcon), c.playing) << c.dpi;
            EXPECT_TRUE(sim::EndPlay());
        });
        EXPECT_EQ(Run("C:\\MIDI\\A.MID"), 0);
        ExpectCleanEnd("after the song", false);
        NextCase();
    }
}

TEST_F(StartupTest, SystemVersionDecidesWhetherThereIsATray) {
    const struct {
        DWORD major;
        DWORD stored;
        DWORD useTray;
        int trayAvailable;
        int show;
    } cases[] = {
        {3, 1, 0, 0, SW_SHOWMINIMIZED}, {3, 0, 0, 0, SW_SHOWMINIMIZED}, {4, 1, 1, 1, SW_HIDE},
        {4, 0, 0, 1, SW_SHOWMINIMIZED}, {6, 1, 1, 1, SW_HIDE},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.major) + " " + std::to_string(c.stored);
        sim::SetWindowsVersion(c.major, 51);
        sim::RegistrySetNumber(kKey, "TRAY", c.stored);
        idle.push_back([&] {
            EXPECT_EQ(settings.useTray, c.useTray) << what;
            EXPECT_EQ(shell.trayAvailable, c.trayAvailable) << what;
            EXPECT_EQ(sim::Window(MainWindow())->showCommand, c.show) << what;
            EXPECT_EQ(sim::TrayShown(), c.useTray == 1) << what;
        });
        EXPECT_EQ(Run(""), 0) << what;
        ExpectCleanEnd(what);
        // Only memory follows the system: the stored option stays.
        EXPECT_EQ(StoredNumber("TRAY"), c.stored) << what;
        EXPECT_TRUE(sim::RegistryWrites().empty()) << what;
        NextCase();
    }
}

TEST_F(StartupTest, OnAnOldSystemTheOptionsOfferNoTray) {
    sim::SetWindowsVersion(3, 51);
    sim::RegistrySetNumber(kKey, "TRAY", 1);
    bool shown = false;
    sim::onDialog = [&](HWND dialog, int templateId) {
        EXPECT_EQ(templateId, IDD_OPTIONS);
        shown = true;
        EXPECT_FALSE(sim::Window(sim::Control(dialog, IDC_TRAY))->enabled);
        EXPECT_EQ(sim::Window(sim::Control(dialog, IDC_TRAY))->check, BST_UNCHECKED);
        sim::PressButton(dialog, IDOK);
    };
    idle.push_back([&] { SendMessageA(MainWindow(), WM_COMMAND, IDM_OPTIONS, 0); });
    EXPECT_EQ(Run(""), 0);
    EXPECT_TRUE(shown);
    ExpectCleanEnd("closed");
    // OK stored the options as the dialog showed them: tray mode off.
    EXPECT_EQ(StoredNumber("TRAY"), 0u);
    EXPECT_TRUE(sim::TrayCalls().empty());
}

// --- the start message ----------------------------------------------------------

TEST_F(StartupTest, TheArgumentDecidesWhatTheFirstInstanceStarts) {
    const std::string kOpenA = "MCI_OPEN C:\\MIDI\\A.MID -> 1";
    const std::string kOpenB = "MCI_OPEN C:\\MIDI\\B.MID -> 1";
    const std::string kNotFound = "MessageBox ＲＯＮＤＥＬＡＹ";
    enum Outcome { Idle, Played, Resumed, EndedByItself };
    const struct {
        std::string argument;
        std::vector<std::string> trace; // sleeps, opens and boxes
        Outcome outcome;
    } cases[] = {
        {"C:\\MIDI\\B.MID", {kOpenB}, Played},
        {"\"C:\\MIDI\\B.MID\" and more", {kOpenB}, Played},
        {"/c", {kOpenA}, Resumed},
        {"/C", {kOpenA}, Resumed},
        {"/continue", {kOpenA}, Resumed},
        {"/w", {"Sleep 20000", kOpenA}, Resumed},
        {"/W", {"Sleep 20000", kOpenA}, Resumed},
        {"/wait", {"Sleep 20000", kOpenA}, Resumed},
        {"/x", {}, Idle},
        {"/", {}, Idle},
        {"/ c", {}, Idle},
        {"", {}, Idle},
        // A copy that leaves no path still posts the play message, whose
        // handling fails on the empty path and ends the program.
        {"\"\"", {kNotFound, kNotFound}, EndedByItself},
        {"\"", {kNotFound, kNotFound}, EndedByItself},
    };
    for (const auto& c : cases) {
        sim::RegistrySetNumber(kKey, "CONTLINE", 1);
        sim::RegistrySetText(kKey, "CONTDIR", "C:\\MIDI\\");
        sim::RegistrySetNumber(kKey, "LZH", 0);
        LaunchMode mode = Interactive;
        int advance = -1;
        bool playing = false;
        idle.push_back([&] {
            mode = player.launchMode;
            advance = player.autoAdvance;
            playing = player.deviceState == Playing;
        });
        EXPECT_EQ(Run(c.argument), 0) << c.argument;
        ExpectCleanEnd(c.argument, c.outcome != EndedByItself);
        EXPECT_EQ(TraceOf({"Sleep", "MCI_OPEN", "MessageBox"}), c.trace) << c.argument;
        switch (c.outcome) {
        case Idle:
            EXPECT_EQ(idleCalls, 1u) << c.argument;
            EXPECT_FALSE(playing) << c.argument;
            EXPECT_EQ(advance, 0) << c.argument;
            break;
        case Played:
            EXPECT_TRUE(playing) << c.argument;
            EXPECT_EQ(mode, QuitAfterSong) << c.argument;
            EXPECT_STREQ(shell.handoffPath, "C:\\MIDI\\B.MID") << c.argument;
            break;
        case Resumed:
            EXPECT_TRUE(playing) << c.argument;
            EXPECT_EQ(mode, Interactive) << c.argument;
            EXPECT_EQ(advance, 1) << c.argument;
            break;
        case EndedByItself:
            EXPECT_EQ(idleCalls, 0u) << c.argument;
            EXPECT_EQ(shell.handoffPath[0], 0) << c.argument;
            break;
        }
        NextCase();
    }
}

TEST_F(StartupTest, DelayedResumeWaitsWithTheMutexHeld) {
    sim::RegistrySetNumber(kKey, "CONTLINE", 1);
    sim::RegistrySetText(kKey, "CONTDIR", "C:\\MIDI\\");
    int sleeps = 0;
    sim::onSleep = [&](DWORD ms) {
        if (ms != 20000)
            return;
        sleeps++;
        EXPECT_TRUE(sim::NamedObjectExists(kMutex));
        EXPECT_TRUE(sim::Queue().empty()) << "the resume is posted after the wait";
        EXPECT_NE(MainWindow(), nullptr);
    };
    idle.push_back([&] {
        EXPECT_EQ(player.deviceState, Playing);
        EXPECT_EQ(player.autoAdvance, 1);
    });
    EXPECT_EQ(Run("/w"), 0);
    EXPECT_EQ(sleeps, 1);
    ExpectCleanEnd("closed");
    EXPECT_EQ(TraceOf({"MCI_OPEN", "MessageBox"}),
              std::vector<std::string>{"MCI_OPEN C:\\MIDI\\A.MID -> 1"});
}

// A double click on the tray icon during the delayed resume's wait opens
// Start's dialog before the resume arrives: the resume waits for the dialog
// and plays when the user cancels it; a file chosen there plays instead.
TEST_F(StartupTest, DelayedResumeWaitsForAStartOpenedDuringTheWait) {
    for (bool chosen : {false, true}) {
        sim::RegistrySetNumber(kKey, "TRAY", 1);
        sim::RegistrySetNumber(kKey, "CONTLINE", 2);
        sim::RegistrySetText(kKey, "CONTDIR", "C:\\MIDI\\");
        sim::RegistrySetNumber(kKey, "DIRPLAY", 1);
        sim::onSleep = [&](DWORD ms) {
            if (ms == 20000)
                PostMessageA(MainWindow(), WM_TRAYNOTIFY, 1, WM_LBUTTONDBLCLK);
        };
        sim::onOpenDialog = [&](const sim::OpenDialogRecord&) {
            EXPECT_EQ(sim::Pump(), 0) << "the resume acted inside the dialog";
            return chosen ? std::optional<std::string>("C:\\MIDI\\C.MID") : std::nullopt;
        };
        std::string played;
        idle.push_back([&] { played = sim::SequencerDevices().at(0).path; });
        EXPECT_EQ(Run("/w"), 0) << chosen;
        sim::onSleep = nullptr;
        sim::onOpenDialog = nullptr;
        EXPECT_EQ(sim::OpenDialogs().size(), 1u) << chosen;
        // The folder from its first file when chosen; the stored second song
        // when resumed.
        EXPECT_EQ(played, chosen ? "C:\\MIDI\\A.MID" : "C:\\MIDI\\B.MID") << chosen;
        EXPECT_EQ(TraceOf({"MCI_OPEN"}).size(), 1u) << chosen;
        ExpectCleanEnd("closed");
        NextCase();
    }
}

TEST_F(StartupTest, CommandLineSongPlaysFromTheTemporaryCopyAndTheRunEndsAfterIt) {
    idle.push_back([&] {
        EXPECT_EQ(TraceOf({"MCI_OPEN"}),
                  std::vector<std::string>{std::string("MCI_OPEN ") + kTempFile + " -> 1"});
        EXPECT_TRUE(sim::FileExists(kTempFile));
        EXPECT_TRUE(sim::EndPlay());
    });
    EXPECT_EQ(Run("C:\\MIDI\\C.MID"), 0);
    EXPECT_EQ(idleCalls, 1u) << "the program ended by itself";
    ExpectCleanEnd("after the song", false);
    EXPECT_FALSE(sim::FileExists(kTempFile));
    EXPECT_TRUE(sim::MessageBoxes().empty());
}

// --- the temporary file and the archive library --------------------------------

TEST_F(StartupTest, TemporaryPathComesFromTheTempFolder) {
    const std::string name = "RONDELAY_TEMP_FILE.MID";
    // 260 bytes is the longest path the field holds; a file of 259 bytes
    // is the longest that the file system can name.
    const std::string full = FolderOfLength(260 - name.size());
    const std::string longest = FolderOfLength(259 - name.size());
    const struct {
        std::string folder; // "" keeps the default temp folder
        bool failQuery;
        std::string path;
    } cases[] = {
        {"", false, kTempFile},
        {"D:\\Work", false, "D:\\Work\\" + name},
        {"E:\\", false, "E:\\" + name},
        {longest, false, longest + name},
        {full, false, full + name},
        // No room for the name: no temporary path at all.
        {FolderOfLength(260 - name.size() + 1), false, ""},
        {FolderOfLength(250), false, ""},
        {FolderOfLength(259), false, ""},
        {FolderOfLength(300), false, ""},
        {"", true, ""},
    };
    for (const auto& c : cases) {
        if (!c.folder.empty())
            sim::SetTempFolder(c.folder);
        if (c.failQuery)
            sim::FailNext("GetTempPathW", ERROR_ACCESS_DENIED);
        // Files that an empty path or one cut to fit could name, and the
        // file of an earlier run where the path can name one.
        const std::string folder = c.folder.empty() ? "C:\\TEMP\\" : c.folder;
        std::vector<std::string> keep = {"C:\\CUR\\" + name, "C:\\TEMP\\x.mid"};
        const std::string cut = (folder + name).substr(0, 259);
        if (folder.size() < 259 && cut != c.path)
            keep.push_back(cut);
        for (const auto& path : keep) {
            sim::AddFile(path, TextFile("keep"));
            ASSERT_TRUE(sim::FileExists(path)) << path;
        }
        const bool earlier = !c.path.empty() && c.path.size() <= 259;
        if (earlier)
            sim::AddFile(c.path, TextFile("earlier run"));

        std::string seen;
        idle.push_back([&] {
            ASSERT_NE(std::memchr(shell.tempFilePath, 0, sizeof shell.tempFilePath), nullptr);
            seen = shell.tempFilePath;
            if (earlier) {
                EXPECT_TRUE(sim::FileExists(c.path)) << "deleted at the end, not at the start";
            }
        });
        EXPECT_EQ(Run(""), 0) << folder;
        ExpectCleanEnd(folder);
        EXPECT_EQ(seen, c.path) << folder;
        // Without a path nothing is asked to go.
        EXPECT_EQ(sim::CallCount("DeleteFileA"), c.path.empty() ? 0 : 1) << folder;
        for (const auto& path : keep)
            EXPECT_TRUE(sim::FileExists(path)) << folder << " deleted " << path;
        if (earlier) {
            EXPECT_FALSE(sim::FileExists(c.path)) << folder;
        }
        NextCase();
    }
}

TEST_F(StartupTest, ArchiveLibraryIsLoadedBeforeTheLoopAndFreedAfterIt) {
    for (bool installed : {false, true}) {
        if (installed)
            sim::InstallArchiveLibrary();
        idle.push_back([&] {
            EXPECT_EQ(ArchiveLibraryLoaded(), installed ? 1 : 0);
            const auto open = sim::OpenObjects();
            EXPECT_EQ(std::count(open.begin(), open.end(), "library UNLHA32.DLL"),
                      installed ? 1 : 0);
        });
        EXPECT_EQ(Run(""), 0);
        ExpectCleanEnd(installed ? "installed" : "absent");
        EXPECT_EQ(sim::CallCount("FreeLibrary"), installed ? 1 : 0);
        EXPECT_EQ(ArchiveLibraryLoaded(), 0);
        NextCase();
    }
}

TEST_F(StartupTest, ResumeOfAnArchiveFindsTheLibraryAndTheTemporaryPathReady) {
    const std::vector<BYTE> song = Song("Archived");
    const auto archive = lzhtest::StoredArchive({{"A.MID", std::string(song.begin(), song.end())}});
    sim::AddFile("C:\\ARC\\SONGS.LZH", std::vector<BYTE>(archive.begin(), archive.end()));
    sim::InstallArchiveLibrary();
    sim::RegistrySetNumber(kKey, "CONTLINE", 1);
    sim::RegistrySetNumber(kKey, "LZH", 1);
    sim::RegistrySetText(kKey, "CONTDIR", "C:\\ARC\\SONGS.LZH");
    idle.push_back([&] {
        EXPECT_EQ(player.deviceState, Playing);
        EXPECT_EQ(TraceOf({"MCI_OPEN"}),
                  std::vector<std::string>{std::string("MCI_OPEN ") + kTempFile + " -> 1"});
        EXPECT_EQ(sim::FileBytes(kTempFile), std::optional<std::vector<BYTE>>(song));
    });
    EXPECT_EQ(Run("/c"), 0);
    ExpectCleanEnd("closed");
    EXPECT_TRUE(sim::MessageBoxes().empty());
    EXPECT_FALSE(sim::FileExists(kTempFile));
    EXPECT_EQ(sim::CallCount("FreeLibrary"), 1);
}

// --- the end of the run ------------------------------------------------------------

TEST_F(StartupTest, ExitCodeIsTheCodeOfTheQuitMessage) {
    sim::RegistrySetNumber(kKey, "TRAY", 1);
    idle.push_back([] { PostQuitMessage(3); });
    EXPECT_EQ(Run(""), 3);
    // The loop ended without the window's end: the program destroys it
    // itself, and Shutdown runs then.
    EXPECT_EQ(MainWindow(), nullptr);
    EXPECT_FALSE(sim::TrayShown());
}

TEST_F(StartupTest, DeleteInTheOptionsEndsTheRunWithoutWritingOnTheWayOut) {
    sim::RegistrySetNumber(kKey, "TRAY", 1);
    sim::InstallArchiveLibrary();
    sim::AddFile(kTempFile, TextFile("earlier run"));
    sim::onDialog = [](HWND dialog, int) { sim::PressButton(dialog, IDC_DELETE); };
    idle.push_back([&] { SendMessageA(MainWindow(), WM_COMMAND, IDM_OPTIONS, 0); });
    EXPECT_EQ(Run(""), 0);
    EXPECT_TRUE(sim::QuitPosted());
    EXPECT_FALSE(sim::Stuck());
    EXPECT_FALSE(sim::RegistryHasKey(kKey));
    EXPECT_FALSE(sim::TrayShown());
    EXPECT_FALSE(sim::FileExists(kTempFile));
    EXPECT_EQ(sim::CallCount("FreeLibrary"), 1);
    // Nothing was written on the way out, also when the window went after
    // the loop: the key stays deleted.
    EXPECT_TRUE(sim::RegistryWrites().empty());
    EXPECT_EQ(MainWindow(), nullptr);
    EXPECT_FALSE(sim::RegistryHasKey(kKey));
}

// The confirmation of the deletion comes once the window has gone and no
// mutex is held: a file double-clicked while the user reads it starts a new
// instance at once, instead of waiting for this user.
TEST_F(StartupTest, DeleteConfirmationComesAfterTheWindowHasGone) {
    sim::onDialog = [](HWND dialog, int) { sim::PressButton(dialog, IDC_DELETE); };
    idle.push_back([&] { SendMessageA(MainWindow(), WM_COMMAND, IDM_OPTIONS, 0); });
    bool windowAtTheBox = true, mutexAtTheBox = true;
    sim::onMessageBox = [&](const sim::MessageBoxRecord&) {
        windowAtTheBox = MainWindow() != nullptr;
        mutexAtTheBox = sim::NamedObjectExists(kMutex);
        return IDOK;
    };
    EXPECT_EQ(Run(""), 0);
    sim::onMessageBox = nullptr;
    EXPECT_FALSE(windowAtTheBox);
    EXPECT_FALSE(mutexAtTheBox);
    ASSERT_EQ(sim::MessageBoxes().size(), 1u);
    EXPECT_EQ(sim::MessageBoxes()[0].text, "レジストリを削除しました");
    EXPECT_EQ(sim::MessageBoxes()[0].caption, "ＲＯＮＤＥＬＡＹ");
    EXPECT_EQ(sim::MessageBoxes()[0].owner, nullptr);
    EXPECT_FALSE(sim::MessageBoxes()[0].dismissedByQuit) << "gone before the user saw it";
    EXPECT_FALSE(sim::RegistryHasKey(kKey));
}

// --- early ends ---------------------------------------------------------------------

struct Box {
    bool owned;
    std::string caption;
    std::string text;
    UINT type;
};

std::vector<Box> Boxes() {
    std::vector<Box> out;
    for (const auto& b : sim::MessageBoxes())
        out.push_back({b.owner != nullptr, b.caption, b.text, b.type});
    return out;
}

void ExpectBoxes(const std::vector<Box>& expected, const std::string& what) {
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), expected.size()) << what;
    for (size_t i = 0; i < boxes.size(); i++) {
        EXPECT_EQ(boxes[i].owned, expected[i].owned) << what << " box " << i;
        EXPECT_EQ(boxes[i].caption, expected[i].caption) << what << " box " << i;
        EXPECT_EQ(boxes[i].text, expected[i].text) << what << " box " << i;
        EXPECT_EQ(boxes[i].type, expected[i].type) << what << " box " << i;
    }
}

TEST_F(StartupTest, EachFailureOnTheWayEndsTheStartWithZero) {
    const std::string loadCaption = "ＲＯＮＤＥＬＡＹ（レジストリの読み込み）";
    const UINT error = MB_ICONERROR;
    const struct {
        const char* function;
        DWORD code;
        std::vector<Box> boxes;
        bool mutexAsked;
    } cases[] = {
        {"RegCreateKeyExA",
         ERROR_ACCESS_DENIED,
         {{false, loadCaption, "レジストリのオープンエラー", error}},
         false},
        {"RegCloseKey",
         ERROR_INVALID_HANDLE,
         {{false, loadCaption, "レジストリのクローズエラー", error}},
         false},
        {"CreateMutexA",
         ERROR_ACCESS_DENIED,
         {{false, "RONDELAY(CreateMutex1)", sim::SystemErrorText(ERROR_ACCESS_DENIED), error}},
         true},
        {"RegisterClassA", ERROR_NOT_ENOUGH_MEMORY, {}, true},
        {"CreateWindowExA",
         ERROR_NOT_ENOUGH_MEMORY,
         {{false, "RONDELAY(CreateWindow)", sim::SystemErrorText(ERROR_NOT_ENOUGH_MEMORY), error}},
         true},
        // The window's creation fails because its menus cannot be built:
        // their box comes once the mutex is gone, and so without a window.
        {"CreatePopupMenu",
         ERROR_NOT_ENOUGH_MEMORY,
         {{false, "ＲＯＮＤＥＬＡＹ", "ＰＯＰＵＰメニューが作成できません", error},
          {false, "RONDELAY(CreateWindow)", sim::SystemErrorText(1400), error}},
         true},
    };
    for (const auto& c : cases) {
        sim::RegistrySetNumber(kKey, "TRAY", 1);
        sim::FailNext(c.function, c.code);
        // A box shown while the mutex is held would keep every later start
        // waiting for this user.
        bool boxUnderMutex = false;
        sim::onMessageBox = [&](const sim::MessageBoxRecord&) {
            boxUnderMutex |= sim::NamedObjectExists(kMutex);
            return IDOK;
        };
        EXPECT_EQ(Run("C:\\MIDI\\B.MID"), 0) << c.function;
        sim::onMessageBox = nullptr;
        EXPECT_FALSE(boxUnderMutex) << c.function;
        ExpectBoxes(c.boxes, c.function);
        EXPECT_EQ(idleCalls, 0u) << c.function << ": the loop ran";
        EXPECT_EQ(MainWindow(), nullptr) << c.function;
        EXPECT_TRUE(sim::TrayCalls().empty()) << c.function;
        EXPECT_EQ(sim::CallCount("CreateMutexA"), c.mutexAsked ? 1 : 0) << c.function;
        EXPECT_FALSE(sim::NamedObjectExists(kMutex)) << c.function << ": mutex left open";
        EXPECT_TRUE(TraceOf({"MCI_", "Sleep"}).empty()) << c.function;
        // An owned box was brought to the foreground with its window first.
        for (const auto& b : sim::MessageBoxes())
            EXPECT_EQ(b.ownerInForeground, b.owner != nullptr) << c.function;
        NextCase();
    }
}

// The mutex cannot be closed: the start tells why and ends before its loop,
// with nothing of it left: the window has gone with its tray icon and menu
// before the box, so that no song starts and no hand-off is taken under it,
// and the archive library is freed.
TEST_F(StartupTest, MutexThatCannotBeClosedEndsBeforeTheLoop) {
    sim::InstallArchiveLibrary();
    sim::AddFile(kTempFile, TextFile("earlier run"));
    settings.useTray = 1;
    sim::RegistrySetNumber(kKey, "TRAY", 1);
    // The mutex is the first handle that start-up closes.
    sim::FailNext("CloseHandle", ERROR_INVALID_HANDLE);
    std::vector<MSG> queued;
    bool windowUnderTheBox = true;
    sim::onMessageBox = [&](const sim::MessageBoxRecord&) {
        queued = sim::Queue();
        windowUnderTheBox = MainWindow() != nullptr || sim::TrayShown();
        return IDOK;
    };
    EXPECT_EQ(Run("C:\\MIDI\\B.MID"), 0);
    ExpectBoxes({{false, "RONDELAY(CloseMutex1)", sim::SystemErrorText(ERROR_INVALID_HANDLE),
                  MB_ICONERROR}},
                "close");
    EXPECT_EQ(idleCalls, 0u) << "the loop ran";
    EXPECT_FALSE(windowUnderTheBox);
    for (const MSG& m : queued)
        EXPECT_NE(m.message, static_cast<UINT>(WM_PLAY_CMDLINE))
            << "a song could start under the box";
    EXPECT_TRUE(TraceOf({"MCI_"}).empty());
    EXPECT_EQ(MainWindow(), nullptr);
    EXPECT_FALSE(sim::TrayShown());
    EXPECT_EQ(ArchiveLibraryLoaded(), 0);
    // The temporary file is the loop's end's to delete, and no song wrote it.
    EXPECT_EQ(sim::CallCount("DeleteFileA"), 0);
}

// Another start holds the mutex (starting up, the delayed resume's wait
// included, or handing over): this start waits for it and then takes its
// course; after the limit it tells the user and ends.
TEST_F(StartupTest, StartThatFindsTheMutexTakenWaitsForIt) {
    const struct {
        const char* what;
        int releasedAfter; // sleeps of 50 ms; -1: never
        bool windowMeanwhile;
        bool handedOver, ranItself, box;
    } cases[] = {
        {"a first instance's delayed resume", 401, true, true, false, false},
        {"a start that failed", 3, false, false, true, false},
        {"never released", -1, false, false, false, true},
    };
    for (const auto& c : cases) {
        HANDLE other = nullptr;
        sim::AsProcess(2, [&] { other = CreateMutexA(nullptr, FALSE, kMutex); });
        HWND instance = nullptr;
        int sleeps = 0;
        sim::onSleep = [&](DWORD ms) {
            if (ms != 50 || ++sleeps != c.releasedAfter)
                return;
            if (c.windowMeanwhile)
                instance = StartRunningInstance();
            sim::AsProcess(2, [&] { CloseHandle(other); });
            other = nullptr;
        };
        idle.push_back([] { EXPECT_TRUE(sim::EndPlay()); });
        const DWORD start = sim::VirtualTime();
        EXPECT_EQ(Run("C:\\MIDI\\B.MID"), 0) << c.what;
        sim::onSleep = nullptr;
        EXPECT_EQ(handoffs.size(), c.handedOver ? 1u : 0u) << c.what;
        EXPECT_EQ(sim::RegisteredClass("RONDELAY").has_value(), c.ranItself) << c.what;
        EXPECT_EQ(TraceOf({"MCI_OPEN"}).size(), c.ranItself ? 1u : 0u) << c.what;
        if (c.box) {
            ExpectBoxes({{false, "RONDELAY(CreateMutex1)", "実行中のＲＯＮＤＥＬＡＹが応答しません",
                          MB_ICONERROR}},
                        c.what);
            EXPECT_GE(sim::VirtualTime() - start, 60000u) << c.what;
            EXPECT_LT(sim::VirtualTime() - start, 60100u) << c.what;
            EXPECT_EQ(sim::OpenObjects(),
                      std::vector<std::string>{"mutex RONDELAY.MUTEX1 (process 2)"})
                << "the program's own handle is closed";
        } else {
            EXPECT_TRUE(sim::MessageBoxes().empty()) << c.what;
        }
        if (other)
            sim::AsProcess(2, [&] { CloseHandle(other); });
        if (instance)
            EndRunningInstance(instance);
        handoffs.clear();
        NextCase(c.what);
    }
}

// Two starts with a file wait for one mutex, the second made after the first
// (the user double-clicks A, then B). However the wait ends, B is the file
// that reaches the running player; A ends without a word, superseded.
TEST_F(StartupTest, OfStartsThatWaitTheLastOneWins) {
    // Each process keeps its own records, as on Windows.
    std::map<int, ShellState> images;
    sim::onProcessSwitch = [&](int from, int to) {
        images[from] = shell;
        shell = images.count(to) ? images[to] : ShellState{};
    };
    HWND instance = StartRunningInstance();
    HANDLE holder = nullptr;
    sim::AsProcess(5, [&] { holder = CreateMutexA(nullptr, FALSE, kMutex); });
    int secondResult = -1;
    bool secondStarted = false;
    sim::onSleep = [&](DWORD ms) {
        if (ms != 50)
            return;
        if (!secondStarted) {
            secondStarted = true;
            // B starts while A waits; the start in progress ends meanwhile.
            sim::AsProcess(3, [&] {
                sim::SetArgument("C:\\MIDI\\B.MID");
                secondResult = RunProgram(kInstance);
            });
        } else if (holder) {
            sim::AsProcess(5, [&] { CloseHandle(holder); });
            holder = nullptr;
        }
    };
    EXPECT_EQ(Run("C:\\MIDI\\A.MID"), 0);
    sim::onSleep = nullptr;
    sim::onProcessSwitch = nullptr;
    EXPECT_EQ(secondResult, 0);
    ASSERT_EQ(handoffs.size(), 1u);
    EXPECT_EQ(handoffs[0].record, Record("C:\\MIDI\\B.MID"));
    EXPECT_TRUE(sim::MessageBoxes().empty());
    EXPECT_FALSE(sim::RegisteredClass("RONDELAY").has_value());
    for (const char* name : {kMutex, kShare, "RONDELAY.STARTS"})
        EXPECT_FALSE(sim::NamedObjectExists(name)) << name;
    EndRunningInstance(instance);
}

// A send that fails once (a time-out, a failure without an error code, a
// refusal while the window stays) is sent again; the running player then
// takes the file and nothing is shown.
TEST_F(StartupTest, OneFailedSendIsSentAgain) {
    for (DWORD error : {DWORD{ERROR_TIMEOUT}, DWORD{0}, DWORD{ERROR_ACCESS_DENIED}}) {
        HWND instance = StartRunningInstance();
        sim::FailNext("SendMessageTimeoutA", error);
        EXPECT_EQ(Run("C:\\MIDI\\B.MID"), 0) << error;
        EXPECT_TRUE(sim::MessageBoxes().empty()) << error;
        ASSERT_EQ(handoffs.size(), 1u) << error;
        EXPECT_EQ(handoffs[0].record, Record("C:\\MIDI\\B.MID")) << error;
        EXPECT_EQ(sim::CallCount("SendMessageTimeoutA"), 2) << error;
        EndRunningInstance(instance);
        handoffs.clear();
        NextCase(std::to_string(error));
    }
}

// An instance ends while a newer one starts: it deletes the temporary file
// only when no other instance runs once the start under way has its window.
// A newer instance's file stays for it to play; a start that ended without
// a window leaves the file to go.
TEST_F(StartupTest, EndingInstanceLeavesANewerInstancesTemporaryFile) {
    for (bool newerInstance : {true, false}) {
        sim::AddFile(kTempFile, TextFile("earlier run"));
        HANDLE starting = nullptr;
        HWND newer = nullptr;
        idle.push_back([&] {
            // A start is under way as the user closes this instance.
            sim::AsProcess(2, [&] { starting = CreateMutexA(nullptr, FALSE, kMutex); });
            PostMessageA(MainWindow(), WM_CLOSE, 0, 0);
        });
        sim::onSleep = [&](DWORD ms) {
            if (ms != 50 || !starting)
                return;
            if (newerInstance) {
                newer = StartRunningInstance();
                sim::AddFile(kTempFile, TextFile("the newer instance's song"));
            }
            sim::AsProcess(2, [&] { CloseHandle(starting); });
            starting = nullptr;
        };
        EXPECT_EQ(Run(""), 0) << newerInstance;
        sim::onSleep = nullptr;
        EXPECT_EQ(sim::FileExists(kTempFile), newerInstance) << newerInstance;
        if (newerInstance) {
            EXPECT_EQ(sim::FileBytes(kTempFile),
                      std::optional<std::vector<BYTE>>(TextFile("the newer instance's song")));
            EndRunningInstance(newer);
        }
        EXPECT_FALSE(sim::NamedObjectExists(kMutex)) << newerInstance;
        NextCase(newerInstance ? "a newer instance" : "a start without a window");
    }
}

// --- second instance ------------------------------------------------------------------

TEST_F(StartupTest, SecondInstanceHandsItsPathOverAndEnds) {
    const struct {
        std::string argument;
        std::optional<std::string> path; // nullopt: nothing handed over
    } cases[] = {
        {"C:\\MIDI\\B.MID", "C:\\MIDI\\B.MID"},
        {"\"C:\\My Songs\\B.MID\" /x", "C:\\My Songs\\B.MID"},
        {"B.MID", "B.MID"}, // relative: the receiver resolves it
        {"\x83\x5C\x83\x93\x83\x4F.MID", "\x83\x5C\x83\x93\x83\x4F.MID"},
        {std::string(260, 'p'), std::string(260, 'p')},
        {"", std::nullopt},
        {"\"\"", std::nullopt},
        {"/c", std::nullopt},
        {"/C", std::nullopt},
        {"/w", std::nullopt},
        {"/x", std::nullopt},
    };
    for (const auto& c : cases) {
        HWND instance = StartRunningInstance();
        EXPECT_EQ(Run(c.argument), 0) << c.argument;
        if (c.path) {
            ASSERT_EQ(handoffs.size(), 1u) << c.argument;
            const Handoff& h = handoffs[0];
            EXPECT_EQ(h.record, Record(*c.path)) << c.argument;
            EXPECT_EQ(h.blockSize, static_cast<size_t>(PATH_SIZE)) << c.argument;
            EXPECT_TRUE(h.mutexHeld) << c.argument;
            EXPECT_EQ(h.process, 2) << c.argument;
            EXPECT_EQ(h.wParam, 0u) << c.argument;
            EXPECT_EQ(h.lParam, 0) << c.argument;
        } else {
            EXPECT_TRUE(handoffs.empty()) << c.argument;
            EXPECT_EQ(sim::CallCount("CreateFileMappingA"), 0) << c.argument;
        }
        EXPECT_TRUE(sim::MessageBoxes().empty()) << c.argument;
        // A switch has no effect on a second start: not even the wait.
        EXPECT_TRUE(TraceOf({"Sleep"}).empty()) << c.argument;
        EXPECT_FALSE(sim::RegisteredClass("RONDELAY").has_value()) << c.argument;
        EXPECT_TRUE(sim::TrayCalls().empty()) << c.argument;
        EXPECT_EQ(idleCalls, 0u) << c.argument;
        EXPECT_FALSE(sim::NamedObjectExists(kMutex)) << c.argument;
        EXPECT_FALSE(sim::NamedObjectExists(kShare)) << c.argument;
        EndRunningInstance(instance);
        handoffs.clear();
        NextCase();
    }
}

// A busy instance is asked again every 50 ms, with the record in place and
// the mutex held, until it takes the hand-off.
TEST_F(StartupTest, SecondInstanceAsksABusyInstanceAgain) {
    HWND instance = StartRunningInstance();
    answers = {HANDOFF_BUSY, HANDOFF_BUSY, HANDOFF_TAKEN};
    EXPECT_EQ(Run("C:\\MIDI\\B.MID"), 0);
    ASSERT_EQ(handoffs.size(), 3u);
    for (const Handoff& h : handoffs) {
        EXPECT_EQ(h.record, Record("C:\\MIDI\\B.MID"));
        EXPECT_TRUE(h.mutexHeld);
    }
    EXPECT_EQ(TraceOf({"Sleep"}), (std::vector<std::string>{"Sleep 50", "Sleep 50"}));
    EXPECT_FALSE(sim::RegisteredClass("RONDELAY").has_value());
    EXPECT_FALSE(sim::NamedObjectExists(kMutex));
    EXPECT_FALSE(sim::NamedObjectExists(kShare));
    EndRunningInstance(instance);
}

// An instance that answers that it is ending, at every send: the second start
// waits for its window to go and then plays its own file as the single
// instance. An instance that vanishes while being asked again is treated the
// same way.
TEST_F(StartupTest, SecondInstanceBecomesTheFirstWhenTheRunningOneEnds) {
    const struct {
        const char* what;
        std::vector<LRESULT> answers;
        int sleepsBeforeGone;
        int sleeps;
        bool sendFailsAsGone; // the next send fails as one to a window going away
    } cases[] = {
        {"ending, gone after 3 waits", std::vector<LRESULT>(1000, HANDOFF_ENDING), 3, 3, false},
        {"ending, gone after 20 s", std::vector<LRESULT>(1000, HANDOFF_ENDING), 400, 400, false},
        {"busy, then gone", {HANDOFF_BUSY}, 1, 1, false},
        {"busy, then gone during the send", {HANDOFF_BUSY}, 1, 1, true},
    };
    for (const auto& c : cases) {
        HWND instance = StartRunningInstance();
        answers = c.answers;
        int sleeps = 0;
        bool ownWindowSeen = false;
        sim::onSleep = [&](DWORD ms) {
            if (ms != 50)
                return;
            EXPECT_TRUE(sim::NamedObjectExists(kMutex)) << c.what;
            if (++sleeps == c.sleepsBeforeGone) {
                EndRunningInstance(instance);
                if (c.sendFailsAsGone) {
                    sim::FailNext("SendMessageTimeoutA", ERROR_ACCESS_DENIED);
                }
            }
        };
        idle.push_back([&] {
            ownWindowSeen = sim::Window(sim::FindWindowOfClass("RONDELAY")) != nullptr;
            EXPECT_EQ(player.deviceState, Playing) << c.what;
            EXPECT_TRUE(sim::EndPlay()) << c.what;
        });
        EXPECT_EQ(Run("C:\\MIDI\\B.MID"), 0) << c.what;
        sim::onSleep = nullptr;
        EXPECT_EQ(sleeps, c.sleeps) << c.what;
        EXPECT_TRUE(ownWindowSeen) << c.what;
        EXPECT_EQ(TraceOf({"MCI_OPEN"}), std::vector<std::string>{"MCI_OPEN C:\\MIDI\\B.MID -> 1"})
            << c.what;
        ExpectCleanEnd(c.what, false);
        EXPECT_FALSE(sim::NamedObjectExists(kShare)) << c.what;
        handoffs.clear();
        NextCase();
    }
}

// A send refused once while the window stays (a window that was going, or a
// passing refusal) is sent again, and the running instance takes the file.
TEST_F(StartupTest, OneRefusedSendIsNotTakenForAnElevatedPlayer) {
    HWND instance = StartRunningInstance();
    sim::FailNext("SendMessageTimeoutA", ERROR_ACCESS_DENIED);
    EXPECT_EQ(Run("C:\\MIDI\\B.MID"), 0);
    EXPECT_TRUE(sim::MessageBoxes().empty());
    ASSERT_EQ(handoffs.size(), 1u);
    EXPECT_EQ(handoffs[0].record, Record("C:\\MIDI\\B.MID"));
    EXPECT_EQ(sim::CallCount("SendMessageTimeoutA"), 2);
    EndRunningInstance(instance);
}

// A running instance that never takes the file: busy for ever, an ending
// window that stays, a hung thread, or a handler that keeps each send waiting
// past its limit. A failed send is tried again until no answer
// has come for the whole limit; then the second start says so with its path,
// having let go of the mutex. A handler that has read the record and replied
// keeps no one waiting, however long it takes.
TEST_F(StartupTest, SenderGivesUpWithinItsLimits) {
    const std::string noAnswer = "実行中のＲＯＮＤＥＬＡＹが応答しません\r\nC:\\MIDI\\B.MID";
    const struct {
        const char* what;
        LRESULT answer;
        bool hung;
        bool replyFirst;   // the handler replies before it takes its time
        DWORD handlerTime; // how long the handler takes
        bool box;
        DWORD waitedAtLeast;
        size_t hangsAfter; // hand-offs answered before the thread hangs; 0: never
    } cases[] = {
        {"busy for ever", HANDOFF_BUSY, false, false, 0, true, 30000, 0},
        {"ending, the window stays", HANDOFF_ENDING, false, false, 0, true, 30000, 0},
        {"hung", HANDOFF_TAKEN, true, false, 0, true, 30000, 0},
        {"a handler that keeps the sender 12 s", HANDOFF_TAKEN, false, false, 12000, true, 30000,
         0},
        {"a handler that keeps the sender 8 s", HANDOFF_TAKEN, false, false, 8000, false, 0, 0},
        {"a handler that replies, then shows a box", HANDOFF_TAKEN, false, true, 60000, false, 0,
         0},
    };
    for (const auto& c : cases) {
        HWND instance = StartRunningInstance();
        answers.assign(1000, c.answer);
        sim::SetHung(2, c.hung);
        duringHandoff = [&] {
            if (c.replyFirst) {
                EXPECT_TRUE(ReplyMessage(c.answer)) << c.what;
            }
            sim::PassTime(c.handlerTime);
            if (handoffs.size() == c.hangsAfter)
                sim::SetHung(2, true);
        };
        bool mutexHeldAtTheBox = true;
        sim::onMessageBox = [&](const sim::MessageBoxRecord&) {
            mutexHeldAtTheBox = sim::NamedObjectExists(kMutex);
            return IDOK;
        };
        const DWORD start = sim::VirtualTime();
        EXPECT_EQ(Run("C:\\MIDI\\B.MID"), 0) << c.what;
        const DWORD waited = sim::VirtualTime() - start;
        if (c.box) {
            ExpectBoxes({{false, "RONDELAY(SendMessage)", noAnswer, MB_ICONERROR}}, c.what);
            EXPECT_FALSE(mutexHeldAtTheBox) << c.what;
            EXPECT_GE(waited, c.waitedAtLeast) << c.what;
            EXPECT_LT(waited, 30000u + 12000u + 50u) << c.what;
        } else {
            EXPECT_TRUE(sim::MessageBoxes().empty()) << c.what;
        }
        EXPECT_FALSE(sim::RegisteredClass("RONDELAY").has_value()) << c.what;
        EXPECT_FALSE(sim::NamedObjectExists(kMutex)) << c.what;
        EXPECT_FALSE(sim::NamedObjectExists(kShare)) << c.what;
        EXPECT_TRUE(sim::Misuses().empty()) << c.what;
        sim::SetHung(2, false);
        EndRunningInstance(instance);
        handoffs.clear();
        NextCase(c.what);
    }
}

// A player that hangs while a file is double-clicked: the second start gives
// up and says so, but its message stays sent and reaches the player when it
// wakes up, with the block long closed. The user has been told already; the
// player shows no second box and stays as it was.
TEST_F(StartupTest, HandOffThatArrivesAfterItsSenderGaveUpIsDropped) {
    const std::string noAnswer = "実行中のＲＯＮＤＥＬＡＹが応答しません\r\nC:\\MIDI\\B.MID";
    int second = -1;
    std::vector<sim::MessageBoxRecord> secondBoxes;
    idle.push_back([&] {
        sim::SetHung(1, true);
        sim::AsProcess(2, [&] {
            sim::SetArgument("C:\\MIDI\\B.MID");
            second = RunProgram(kInstance);
        });
        sim::SetHung(1, false);
        secondBoxes = sim::MessageBoxes();
        sim::MessageBoxes().clear();
    });
    idle.push_back([&] {
        EXPECT_TRUE(sim::MessageBoxes().empty()) << "the late hand-off was shown";
        EXPECT_EQ(player.deviceState, Closed);
        PostMessageA(MainWindow(), WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(Run(""), 0);
    EXPECT_EQ(second, 0);
    ASSERT_EQ(secondBoxes.size(), 1u);
    EXPECT_EQ(secondBoxes[0].caption, "RONDELAY(SendMessage)");
    EXPECT_EQ(secondBoxes[0].text, noAnswer);
    EXPECT_TRUE(TraceOf({"MCI_OPEN"}).empty());
    // Each send that timed out stays sent, and each reaches the player late.
    EXPECT_GE(sim::CallCount("SendMessageTimeoutA"), 3);
    EXPECT_EQ(sim::CallCount("OpenFileMappingA"), sim::CallCount("SendMessageTimeoutA"))
        << "a late message was not handled";
}

// The texts of the sender's boxes, in bytes: a wrong character set cannot pass.
TEST_F(StartupTest, SenderBoxTextsAreCp932) {
    HWND instance = StartRunningInstance();
    answers.assign(1000, HANDOFF_BUSY);
    EXPECT_EQ(Run("B.MID"), 0);
    ASSERT_EQ(sim::MessageBoxes().size(), 1u);
    EXPECT_EQ(TextBytes(sim::MessageBoxes()[0].text),
              Bytes({0x8E, 0xC0, 0x8D, 0x73, 0x92, 0x86, 0x82, 0xCC, 0x82, 0x71, 0x82, 0x6E,
                     0x82, 0x6D, 0x82, 0x63, 0x82, 0x64, 0x82, 0x6B, 0x82, 0x60, 0x82, 0x78,
                     0x82, 0xAA, 0x89, 0x9E, 0x93, 0x9A, 0x82, 0xB5, 0x82, 0xDC, 0x82, 0xB9,
                     0x82, 0xF1, '\r', '\n', 'B',  '.',  'M',  'I',  'D'}));
    EndRunningInstance(instance);
}

TEST_F(StartupTest, SenderFailuresHandNothingOver) {
    const struct {
        const char* function;
        DWORD code;
    } cases[] = {
        {"CreateFileMappingA", ERROR_NOT_ENOUGH_MEMORY},
        {"MapViewOfFile", ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        HWND instance = StartRunningInstance();
        // The first block is the count of starts, the second the record.
        sim::FailNext(c.function, c.code, 1);
        EXPECT_EQ(Run("C:\\MIDI\\B.MID"), 0) << c.function;
        ExpectBoxes(
            {{false, "RONDELAY(SHARED MEMORY MAP)", sim::SystemErrorText(c.code), MB_ICONERROR}},
            c.function);
        EXPECT_TRUE(sim::ForegroundCalls().empty()) << c.function;
        EXPECT_TRUE(handoffs.empty()) << c.function;
        EXPECT_FALSE(sim::NamedObjectExists(kMutex)) << c.function;
        EXPECT_FALSE(sim::NamedObjectExists(kShare)) << c.function;
        EXPECT_FALSE(sim::RegisteredClass("RONDELAY").has_value()) << c.function;
        EndRunningInstance(instance);
        NextCase();
    }
}

// The count of starts is a help, not a need: without it the file is handed
// over all the same, and nothing is shown.
TEST_F(StartupTest, StartsCountFailuresAreSilent) {
    for (const char* function : {"CreateFileMappingA", "MapViewOfFile"}) {
        HWND instance = StartRunningInstance();
        sim::FailNext(function, ERROR_NOT_ENOUGH_MEMORY);
        EXPECT_EQ(Run("C:\\MIDI\\B.MID"), 0) << function;
        EXPECT_TRUE(sim::MessageBoxes().empty()) << function;
        ASSERT_EQ(handoffs.size(), 1u) << function;
        EXPECT_EQ(handoffs[0].record, Record("C:\\MIDI\\B.MID")) << function;
        EXPECT_FALSE(sim::NamedObjectExists("RONDELAY.STARTS")) << function;
        EndRunningInstance(instance);
        handoffs.clear();
        NextCase(function);
    }
}

TEST_F(StartupTest, SecondStartOfTheProgramHandsOverToTheFirst) {
    sim::AddFile("C:\\OTHER\\H.MID", Song("Handed"));
    int second = -1;
    idle.push_back([&] {
        sim::AsProcess(2, [&] {
            char argument[] = "\"C:\\OTHER\\H.MID\"";
            sim::SetArgument(argument);
            second = RunProgram(kInstance);
        });
    });
    idle.push_back([&] {
        EXPECT_EQ(player.deviceState, Playing);
        EXPECT_EQ(player.launchMode, QuitAfterSong);
        EXPECT_TRUE(sim::EndPlay());
    });
    EXPECT_EQ(Run(""), 0);
    EXPECT_EQ(second, 0);
    ExpectCleanEnd("after the handed-over song", false);
    EXPECT_FALSE(sim::NamedObjectExists(kShare));
    EXPECT_EQ(TraceOf({"MCI_OPEN", "MessageBox"}),
              std::vector<std::string>{"MCI_OPEN C:\\OTHER\\H.MID -> 1"});
}

// The running player cannot read the record: it answers before its own box,
// so the second start, which waits for that answer, ends without a box of its
// own, however long the user takes to read the player's.
TEST_F(StartupTest, RecordThatCannotBeReadIsAnsweredBeforeItsBox) {
    const struct {
        const char* function;
        DWORD code;
        int skip; // the sender's own calls that come first
        const char* caption;
    } cases[] = {
        {"OpenFileMappingA", ERROR_ACCESS_DENIED, 0, "RONDELAY(OPEN SHARED MEMORY)"},
        // The sender maps the count of starts and its record first.
        {"MapViewOfFile", ERROR_NOT_ENOUGH_MEMORY, 2, "RONDELAY(SHARED MEMORY READ MAP)"},
        {"UnmapViewOfFile", 487, 0, "RONDELAY(SHARED MEMORY READ UNMAP)"},
    };
    for (const auto& c : cases) {
        sim::AddFile("C:\\OTHER\\H.MID", Song("Handed"));
        int second = -1;
        idle.push_back([&] {
            sim::AsProcess(2, [&] {
                sim::SetArgument("C:\\OTHER\\H.MID");
                sim::FailNext(c.function, c.code, c.skip);
                second = RunProgram(kInstance);
            });
        });
        sim::onMessageBox = [](const sim::MessageBoxRecord&) {
            sim::PassTime(60000);
            return IDOK;
        };
        EXPECT_EQ(Run(""), 0) << c.function;
        sim::onMessageBox = nullptr;
        EXPECT_EQ(second, 0) << c.function;
        ASSERT_EQ(sim::MessageBoxes().size(), 1u) << c.function;
        EXPECT_EQ(sim::MessageBoxes()[0].caption, c.caption) << c.function;
        EXPECT_TRUE(TraceOf({"MCI_OPEN"}).empty()) << c.function;
        EXPECT_FALSE(sim::NamedObjectExists(kShare)) << c.function;
        NextCase(c.function);
    }
}

// A player started as administrator, and a file double-clicked on the
// desktop, which runs below it. With a filter function the window lets
// exactly WM_HANDOFF and the restarted shell's broadcast through: the file
// plays and the tray icon comes back. Without either, the second start says
// why it cannot hand over (and the icon stays away after a restart of the
// shell). A player that is not elevated, or a system before Vista, changes
// no filter.
TEST_F(StartupTest, ElevatedPlayerLetsOnlyTheHandOffThrough) {
    const std::string taskbarCreated = std::to_string(RegisterWindowMessageA("TaskbarCreated"));
    const std::string refused = "実行中のＲＯＮＤＥＬＡＹは管理者として動作しているため、"
                                "ファイルを渡せません\r\nC:\\MIDI\\B.MID";
    const struct {
        const char* what;
        DWORD major;
        bool elevated, ex, plain;
        const char* filter; // the function that lets them through; nullptr: none
        bool plays;
    } cases[] = {
        {"elevated, Windows 7", 6, true, true, true, "ChangeWindowMessageFilterEx", true},
        {"elevated, Vista", 6, true, false, true, "ChangeWindowMessageFilter", true},
        {"elevated, no filter function", 6, true, false, false, nullptr, false},
        {"not elevated", 6, false, true, true, nullptr, true},
        {"Windows XP, as administrator", 5, true, true, true, nullptr, true},
    };
    for (const auto& c : cases) {
        sim::SetWindowsVersion(c.major, 1);
        sim::SetIntegrity(1, c.elevated ? sim::HighIntegrity : sim::MediumIntegrity);
        sim::SetMessageFilterFunctions(c.ex, c.plain);
        sim::RegistrySetNumber(kKey, "TRAY", 1);
        int second = -1;
        std::vector<sim::MessageBoxRecord> secondBoxes;
        bool othersRefused = false;
        bool trayBack = false;
        idle.push_back([&] {
            sim::StopShell();
            sim::StartShell();
        });
        idle.push_back([&] {
            trayBack = sim::TrayShown();
            sim::AsProcess(2, [&] {
                HWND window = MainWindow();
                othersRefused = !PostMessageA(window, WM_PLAY_CMDLINE, 0, 0) &&
                                !PostMessageA(window, WM_RESUME, 0, 0) &&
                                !PostMessageA(window, WM_TRAYNOTIFY, 1, WM_LBUTTONDBLCLK) &&
                                GetLastError() == ERROR_ACCESS_DENIED;
                sim::SetArgument("C:\\MIDI\\B.MID");
                second = RunProgram(kInstance);
            });
            secondBoxes = sim::MessageBoxes();
        });
        idle.push_back([&] {
            if (player.deviceState == Playing) {
                EXPECT_TRUE(sim::EndPlay());
            }
        });
        EXPECT_EQ(Run(""), 0) << c.what;
        EXPECT_EQ(second, 0) << c.what;
        std::vector<std::string> filtered;
        if (c.filter) {
            filtered = {std::string(c.filter) + " 1026 1",
                        std::string(c.filter) + " " + taskbarCreated + " 1"};
        }
        EXPECT_EQ(TraceOf({"ChangeWindowMessageFilter"}), filtered) << c.what;
        EXPECT_EQ(trayBack, c.plays) << c.what;
        if (c.elevated && c.major >= 6) {
            EXPECT_TRUE(othersRefused) << c.what << ": another private message came through";
        }
        EXPECT_EQ(TraceOf({"MCI_OPEN"}).size(), c.plays ? 1u : 0u) << c.what;
        if (c.plays) {
            EXPECT_TRUE(secondBoxes.empty()) << c.what;
        } else {
            ASSERT_EQ(secondBoxes.size(), 1u) << c.what;
            EXPECT_EQ(secondBoxes[0].owner, nullptr) << c.what;
            EXPECT_EQ(secondBoxes[0].caption, "RONDELAY(SendMessage)") << c.what;
            EXPECT_EQ(secondBoxes[0].text, refused) << c.what;
            EXPECT_EQ(secondBoxes[0].type, static_cast<UINT>(MB_OK | MB_ICONERROR)) << c.what;
        }
        EXPECT_EQ(sim::CallCount("OpenProcessToken"), c.major >= 6 ? 1 : 0) << c.what;
        ExpectCleanEnd(c.what, !c.plays);
        NextCase(c.what);
    }
}

// --- receiving a hand-off ------------------------------------------------------------

HWND const kWindow = reinterpret_cast<HWND>(0x7000);
const DWORD ERROR_INVALID_ADDRESS_ = 487;

class ReceiveTest : public HostTest {
  protected:
    HANDLE block = nullptr;
    BYTE* view = nullptr;

    // The sender's side: the block with the given 261 bytes, held open.
    void Offer(const std::vector<BYTE>& record) {
        sim::AsProcess(2, [&] {
            block = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, PATH_SIZE,
                                       kShare);
            view = static_cast<BYTE*>(MapViewOfFile(block, FILE_MAP_WRITE, 0, 0, PATH_SIZE));
            std::copy(record.begin(), record.end(), view);
        });
    }
    void TearDown() override {
        if (block)
            sim::AsProcess(2, [&] {
                UnmapViewOfFile(view);
                CloseHandle(block);
            });
        block = nullptr;
        view = nullptr;
        HostTest::TearDown();
    }
    // What the receiver holds open now, the sender's handle and view aside.
    std::vector<std::string> OwnObjects() const {
        std::vector<std::string> out;
        bool senderView = block != nullptr;
        for (const auto& o : sim::OpenObjects()) {
            if (o.find("(process 2)") != std::string::npos)
                continue;
            if (senderView && o == "view of RONDELAY.SHARE") {
                senderView = false;
                continue;
            }
            out.push_back(o);
        }
        return out;
    }
};

TEST_F(ReceiveTest, RecordReplacesAllOfTheHandoffPath) {
    std::vector<BYTE> record = Record("C:\\OTHER\\H.MID");
    record[200] = 'z'; // bytes after the terminator come along too
    Offer(record);
    std::memset(shell.handoffPath, 'x', sizeof shell.handoffPath);
    EXPECT_EQ(ReceiveHandoff(kWindow, shell.handoffPath), 1);
    EXPECT_EQ(std::vector<BYTE>(shell.handoffPath, shell.handoffPath + PATH_SIZE), record);
    EXPECT_TRUE(sim::MessageBoxes().empty());
    EXPECT_EQ(OwnObjects(), std::vector<std::string>{});
}

TEST_F(ReceiveTest, RecordWithoutTerminatorEndsWithinTheHandoffPath) {
    Offer(std::vector<BYTE>(PATH_SIZE, 'p'));
    EXPECT_EQ(ReceiveHandoff(kWindow, shell.handoffPath), 1);
    EXPECT_EQ(shell.handoffPath[PATH_SIZE - 1], 0);
    EXPECT_EQ(std::string(shell.handoffPath), std::string(260, 'p'));
    EXPECT_EQ(OwnObjects(), std::vector<std::string>{});
}

// No block at all is the late message of a sender that gave up waiting:
// nothing is read or shown, and the path in use stays.
TEST_F(ReceiveTest, NoBlockAtAllShowsNothing) {
    std::strcpy(shell.handoffPath, "C:\\IN\\USE.MID");
    EXPECT_EQ(ReceiveHandoff(kWindow, shell.handoffPath), 0);
    EXPECT_TRUE(sim::MessageBoxes().empty());
    EXPECT_STREQ(shell.handoffPath, "C:\\IN\\USE.MID");
}

TEST_F(ReceiveTest, EachFailureIsShownAndAbandonsTheHandoff) {
    const struct {
        const char* function;
        DWORD code;
        const char* caption;
        bool owned;
        bool copied;
    } cases[] = {
        {"OpenFileMappingA", ERROR_ACCESS_DENIED, "RONDELAY(OPEN SHARED MEMORY)", true, false},
        {"MapViewOfFile", ERROR_NOT_ENOUGH_MEMORY, "RONDELAY(SHARED MEMORY READ MAP)", true, false},
        {"UnmapViewOfFile", ERROR_INVALID_ADDRESS_, "RONDELAY(SHARED MEMORY READ UNMAP)", false,
         true},
        {"CloseHandle", ERROR_INVALID_HANDLE, "RONDELAY(CLOSE SHARED MEMORY)", true, true},
    };
    for (const auto& c : cases) {
        const std::string what = c.function;
        Offer(Record("C:\\OTHER\\H.MID"));
        sim::FailNext(c.function, c.code);
        std::strcpy(shell.handoffPath, "C:\\IN\\USE.MID");
        EXPECT_EQ(ReceiveHandoff(kWindow, shell.handoffPath), 0) << what;
        ASSERT_EQ(sim::MessageBoxes().size(), 1u) << what;
        const auto& box = sim::MessageBoxes()[0];
        EXPECT_EQ(box.caption, c.caption) << what;
        EXPECT_EQ(box.text, sim::SystemErrorText(c.code)) << what;
        EXPECT_EQ(box.type, static_cast<UINT>(MB_ICONERROR)) << what;
        EXPECT_EQ(box.owner, c.owned ? kWindow : nullptr) << what;
        EXPECT_EQ(box.ownerInForeground, c.owned) << what;
        if (!c.owned) {
            EXPECT_TRUE(sim::ForegroundCalls().empty()) << what;
        }
        EXPECT_STREQ(shell.handoffPath, c.copied ? "C:\\OTHER\\H.MID" : "C:\\IN\\USE.MID") << what;
        EXPECT_EQ(OwnObjects(), std::vector<std::string>{}) << what;
        NextCase(what);
    }
}

} // namespace
