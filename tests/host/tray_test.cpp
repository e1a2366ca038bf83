// The tray icon outlives the shell: a shell that is not ready at start-up,
// one that restarts while idle, while a song plays or inside a handler's
// modal wait. The retry timer lives only while an add is pending.
#include "tests/host/player.h"

namespace {

class TrayTest : public PlayerTest {
  protected:
    void SetUp() override {
        PlayerTest::SetUp();
        sim::AddFile("C:\\MIDI\\A.MID", Song("Alpha"));
        sim::AddFile("C:\\OTHER\\H.MID", Song("Handed"));
        sim::AddFile("C:\\OTHER\\TEXT.MID", TextFile());
    }
    void TearDown() override {
        sim::onMessageBox = nullptr;
        PlayerTest::TearDown();
    }
    // Start-up in tray mode while the shell is not there yet.
    void StartWithoutShell() {
        TrayDelete(window);
        sim::StopShell();
        sim::TrayCalls().clear();
        TrayAdd(window);
    }
    void RestartShell() {
        sim::StopShell();
        sim::StartShell();
        Pump();
    }
    // The shell's broadcast reaches a modal wait, which dispatches it.
    static void RestartShellInsideTheBox() {
        sim::StopShell();
        sim::StartShell();
        sim::Pump();
    }
    static int Adds() {
        int n = 0;
        for (const auto& call : sim::TrayCalls())
            n += call.message == NIM_ADD;
        return n;
    }
    static std::string TrayIconName() {
        return sim::IconName(sim::TrayIcon().hIcon);
    }
    void ExpectTrayIcon(const char* icon, const std::string& tip, const char* what) {
        EXPECT_TRUE(sim::TrayShown()) << what;
        EXPECT_EQ(sim::TrayIcon().hWnd, window) << what;
        EXPECT_EQ(sim::TrayIcon().uID, 1u) << what;
        EXPECT_EQ(sim::TrayIcon().uCallbackMessage, static_cast<UINT>(WM_TRAYNOTIFY)) << what;
        EXPECT_EQ(TrayIconName(), icon) << what;
        EXPECT_EQ(Tip(), tip) << what;
        EXPECT_TRUE(sim::Timers().empty()) << what << ": a timer outlived the add";
    }
};

TEST_F(TrayTest, AddRefusedAtStartUpIsMadeWhenTheShellStarts) {
    StartWithoutShell();
    EXPECT_FALSE(sim::TrayShown());
    ASSERT_EQ(sim::Timers().size(), 1u);
    EXPECT_EQ(sim::Timers()[0].window, window);
    EXPECT_EQ(sim::Timers()[0].elapse, 2000u);
    sim::StartShell();
    Pump();
    ExpectTrayIcon("small 103", "RONDELAY", "after the shell's broadcast");
    // The icon is the program's own again: the menu opens on it.
    sim::onPopupMenu = [](HMENU) { return 0u; };
    SendMessageA(window, static_cast<UINT>(sim::TrayIcon().uCallbackMessage), 1, WM_RBUTTONDOWN);
    sim::onPopupMenu = nullptr;
    EXPECT_EQ(sim::Popups().size(), 1u);
}

TEST_F(TrayTest, RetryTimerAddsTheIconOnceTheShellTakesIt) {
    TrayDelete(window);
    // The shell is there but not ready: the add and the check after it fail.
    sim::FailNext("Shell_NotifyIconW", 0, 0, 2);
    TrayAdd(window);
    EXPECT_FALSE(sim::TrayShown());
    ASSERT_EQ(sim::Timers().size(), 1u);
    sim::ElapseTimers();
    Pump();
    ExpectTrayIcon("small 103", "RONDELAY", "after one retry");
    // A tick already queued when the timer went ends quietly.
    PostMessageA(window, WM_TIMER, IDT_TRAY_RETRY, 0);
    const int calls = static_cast<int>(sim::TrayCalls().size());
    Pump();
    EXPECT_EQ(static_cast<int>(sim::TrayCalls().size()), calls);
    EXPECT_TRUE(sim::Timers().empty());
}

TEST_F(TrayTest, RetriesGiveUpAfterAFewTriesAndTheShellsStartStillAdds) {
    StartWithoutShell();
    int ticks = 0;
    while (!sim::Timers().empty() && ticks < 20) {
        sim::ElapseTimers();
        Pump();
        ticks++;
    }
    EXPECT_EQ(ticks, 5);
    EXPECT_EQ(Adds(), 6) << "the first add and five retries";
    EXPECT_FALSE(sim::TrayShown());
    // Nothing wakes the player any more.
    sim::ElapseTimers();
    EXPECT_TRUE(sim::Queue().empty());
    // A shell that appears much later still gets the icon.
    sim::StartShell();
    Pump();
    ExpectTrayIcon("small 103", "RONDELAY", "after a late shell");
}

TEST_F(TrayTest, ShellRestartShowsTheStatusAsItIs) {
    RestartShell();
    ExpectTrayIcon("small 103", "RONDELAY", "idle");
    StartWith("C:\\MIDI\\A.MID");
    RestartShell();
    ExpectTrayIcon("small 101", "Alpha - A.MID", "while a song plays");
    ExpectPlaying("C:\\MIDI\\A.MID", "Alpha - A.MID", "the song goes on");
    // The status changes on the new icon.
    Command(IDM_STOP);
    ExpectIdle("after Stop");
    ExpectTrayIcon("small 103", "RONDELAY", "after Stop");
}

// A song that started while the shell was away shows on the icon that the
// shell's start brings back.
TEST_F(TrayTest, SongStartedWithoutShellShowsOnTheIconThatComesBack) {
    StartWithoutShell();
    StartWith("C:\\MIDI\\A.MID");
    EXPECT_FALSE(sim::TrayShown());
    sim::StartShell();
    Pump();
    ExpectTrayIcon("small 101", "Alpha - A.MID", "after the shell's start");
}

// The broadcast while the icon is still there (a shell that broadcasts
// twice): the icon stays as it is, no timer.
TEST_F(TrayTest, BroadcastWithTheIconThereChangesNothing) {
    StartWith("C:\\MIDI\\A.MID");
    sim::StartShell();
    Pump();
    ExpectTrayIcon("small 101", "Alpha - A.MID", "second broadcast");
}

// Inside a song handler's message box the re-add shows the state of the
// moment; the gate still holds a hand-off's song back until the handler is
// done, and the status that follows goes to the new icon.
TEST_F(TrayTest, ShellRestartInsideAHandlersBoxKeepsTheGate) {
    const struct {
        const char* what;
        bool playFirst;
        const char* failing;
        UINT command;
        const char* iconInBox;
        const char* tipInBox;
    } cases[] = {
        {"Start's open fails", false, "MCI_OPEN", IDM_START, "small 104", "RONDELAY"},
        {"Stop fails", true, "MCI_STOP", IDM_STOP, "small 101", "Alpha - A.MID"},
    };
    for (const auto& c : cases) {
        NextCase(c.what);
        if (c.playFirst)
            StartWith("C:\\MIDI\\A.MID");
        LRESULT answer = -1;
        int boxes = 0;
        sim::onMessageBox = [&](const sim::MessageBoxRecord&) {
            if (boxes++ > 0)
                return IDOK;
            RestartShellInsideTheBox();
            EXPECT_TRUE(sim::TrayShown()) << c.what << ": added inside the box";
            EXPECT_EQ(TrayIconName(), c.iconInBox) << c.what;
            EXPECT_EQ(Tip(), c.tipInBox) << c.what;
            answer = HandOff(window, "C:\\OTHER\\H.MID");
            return IDOK;
        };
        sim::FailNext(c.failing, 275);
        if (c.command == IDM_START)
            StartWith("C:\\MIDI\\A.MID");
        else
            Command(c.command);
        sim::onMessageBox = nullptr;
        EXPECT_EQ(boxes, 1) << c.what;
        EXPECT_EQ(answer, HANDOFF_TAKEN) << c.what;
        // The hand-off, kept while the handler was at work, plays alone.
        ExpectTrayIcon("small 101", "Handed - H.MID", c.what);
        ExpectPlaying("C:\\OTHER\\H.MID", "Handed - H.MID", c.what);
        EXPECT_EQ(sim::SequencerDevices().size(), 1u) << c.what;
    }
}

TEST_F(TrayTest, NoIconWithoutTrayModeOrAfterShutdown) {
    TrayDelete(window);
    settings.useTray = 0;
    sim::TrayCalls().clear();
    RestartShell();
    EXPECT_TRUE(sim::TrayCalls().empty()) << "the minimized window has no icon";

    NextCase("after log-off");
    sim::StopShell();
    SendMessageA(window, WM_ENDSESSION, 1, 0);
    sim::StartShell();
    Pump();
    EXPECT_FALSE(sim::TrayShown());
    EXPECT_TRUE(sim::Timers().empty());
}

// Options turns the tray off while an add is pending: no timer is left.
TEST_F(TrayTest, TrayOffWhileAnAddIsPendingKillsTheTimer) {
    StartWithoutShell();
    ASSERT_EQ(sim::Timers().size(), 1u);
    TrayDelete(window);
    settings.useTray = 0;
    EXPECT_TRUE(sim::Timers().empty());
    sim::StartShell();
    Pump();
    EXPECT_FALSE(sim::TrayShown());
}

} // namespace
