// The gate of the main window: events that start or end a song arriving at
// the wrong moment (inside a handler's modal wait, between a stop and its
// notice, inside a dialog or the tray menu, after the program has begun to
// end). Never two songs open at once, nothing left open, no hand-off lost.
#include "tests/host/player.h"

#include "resources/resource.h"

namespace {

class GateTest : public PlayerTest {
  protected:
    void SetUp() override {
        PlayerTest::SetUp();
        sim::AddFile("C:\\MIDI\\A.MID", Song("Alpha"));
        sim::AddFile("C:\\MIDI\\B.MID", Song("Beta"));
        sim::AddFile("C:\\MIDI\\C.MID", Song("Gamma"));
        sim::AddFile("C:\\OTHER\\H.MID", Song("Handed"));
        sim::AddFile("C:\\OTHER\\J.MID", Song("Joined"));
        sim::AddFile("C:\\OTHER\\TEXT.MID", TextFile());
    }
    void TearDown() override {
        sim::onMessageBox = nullptr;
        sim::onDialog = nullptr;
        sim::onPopupMenu = nullptr;
        PlayerTest::TearDown();
    }
    // The user opens the tray menu and acts inside it; returns the command chosen.
    void TrayMenu(const std::function<UINT()>& user) {
        sim::onPopupMenu = [&](HMENU) { return user(); };
        SendMessageA(window, WM_TRAYNOTIFY, 1, WM_RBUTTONDOWN);
        sim::onPopupMenu = nullptr;
        Pump();
    }
    void PlayCommandLine(const char* path) {
        std::strcpy(shell.handoffPath, path);
        PostMessageA(window, WM_PLAY_CMDLINE, 0, 0);
        Pump();
    }
    static std::vector<std::string> Opens() {
        return TraceOf({"MCI_OPEN"});
    }
    // The program has ended with nothing of it left: no device, no search,
    // no tray icon, and no song opened after Shutdown.
    void ExpectCleanEnd(const char* what) {
        EXPECT_TRUE(Ended()) << what;
        EXPECT_EQ(player.programEnd, EndDone) << what;
        EXPECT_TRUE(sim::SequencerDevices().empty()) << what;
        EXPECT_EQ(sequence.sourceCursor, NO_CURSOR) << what;
        EXPECT_FALSE(sim::TrayShown()) << what;
    }
};

// --- inside the tray menu's loop ---------------------------------------------------

// The hand-off inside the tray menu plays at once; the Start that the user
// then picked finds a song playing and does nothing.
TEST_F(GateTest, HandOffInsideTheTrayMenuPlaysAndALaterStartDoesNothing) {
    sim::onOpenDialog = [](const sim::OpenDialogRecord&) {
        return std::optional<std::string>("C:\\MIDI\\A.MID");
    };
    TrayMenu([&] {
        HandOff(window, "C:\\OTHER\\H.MID");
        return static_cast<UINT>(IDM_START);
    });
    sim::onOpenDialog = nullptr;
    ExpectPlaying("C:\\OTHER\\H.MID", "Handed - H.MID", "the hand-off");
    EXPECT_TRUE(sim::OpenDialogs().empty()) << "Start acted on a playing player";
    EXPECT_EQ(sim::PeakSequencerDevices(), 1);
    EXPECT_EQ(HandOffAnswers(), std::vector<LRESULT>{HANDOFF_TAKEN});
}

// Commands that the tray menu posted before a state change act on the state
// as it is then.
TEST_F(GateTest, CommandsThatNoLongerFitTheStateDoNothing) {
    struct Case {
        const char* what;
        bool playing;
        UINT command;
    };
    const Case cases[] = {
        {"Stop while idle", false, IDM_STOP},       {"Next while idle", false, IDM_NEXT},
        {"Start while playing", true, IDM_START},   {"Options while playing", true, IDM_OPTIONS},
        {"Resume while playing", true, IDM_RESUME},
    };
    for (const Case& c : cases) {
        settings.dirPlay = 1;
        settings.contLine = 1;
        std::strcpy(settings.contDir, "C:\\MIDI\\");
        if (c.playing)
            StartWith("C:\\MIDI\\A.MID");
        sim::Trace().clear();
        sim::MessageBoxes().clear();
        sim::OpenDialogs().clear();
        int dialogs = 0;
        sim::onDialog = [&](HWND dialog, int) {
            dialogs++;
            sim::PressButton(dialog, IDCANCEL);
        };
        SendMessageA(window, WM_COMMAND, c.command, 0);
        SendMessageA(window, WM_SYSCOMMAND, c.command, 0);
        Pump();
        sim::onDialog = nullptr;
        EXPECT_TRUE(TraceOf({"MCI_"}).empty()) << c.what;
        EXPECT_TRUE(sim::MessageBoxes().empty()) << c.what;
        EXPECT_TRUE(sim::OpenDialogs().empty()) << c.what;
        EXPECT_EQ(dialogs, 0) << c.what;
        if (c.playing) {
            ExpectPlaying("C:\\MIDI\\A.MID", "Alpha - A.MID", c.what);
            Command(IDM_STOP);
        }
        ExpectIdle(c.what);
    }
}

// --- inside a song handler's modal wait --------------------------------------------

// A notice kept inside a handler's box is handled when that handler ends, not
// inside an About box that the user opens afterwards.
TEST_F(GateTest, NoticeKeptInAHandlersBoxIsHandledWhenTheHandlerEnds) {
    settings.dirPlay = 1;
    StartWith("C:\\MIDI\\A.MID");
    // Stop fails at the sequencer: its box is a wait in which the stopped
    // song's notice arrives.
    sim::FailNext("MCI_STOP", 263);
    sim::onMessageBox = [&](const sim::MessageBoxRecord&) {
        sim::EndPlay(MCI_NOTIFY_ABORTED);
        sim::Pump();
        EXPECT_TRUE(TraceOf({"MCI_CLOSE"}).empty()) << "the notice was acted on inside the box";
        return IDOK;
    };
    Command(IDM_STOP);
    sim::onMessageBox = nullptr;
    ExpectIdle("after Stop and its notice");
    int closesInAbout = -1;
    sim::onDialog = [&](HWND dialog, int) {
        Pump();
        closesInAbout = static_cast<int>(TraceOf({"MCI_CLOSE"}).size());
        sim::PressButton(dialog, IDOK);
    };
    Command(IDM_ABOUT);
    EXPECT_EQ(closesInAbout, 1) << "nothing left to replay inside About";
    ExpectIdle("after About");
}

// The hand-off inside Start's open-file dialog waits for Start; then it stops
// the song that Start began and plays its own: one device at a time.
TEST_F(GateTest, HandOffInsideStartsDialogWaitsForStart) {
    sim::onOpenDialog = [&](const sim::OpenDialogRecord&) {
        EXPECT_EQ(HandOff(window, "C:\\OTHER\\H.MID"), HANDOFF_BUSY);
        Pump();
        EXPECT_EQ(HandOffAnswers().back(), HANDOFF_BUSY) << "retried inside the dialog";
        return std::optional<std::string>("C:\\MIDI\\A.MID");
    };
    Command(IDM_START);
    sim::onOpenDialog = nullptr;
    ExpectPlaying("C:\\OTHER\\H.MID", "Handed - H.MID", "after Start");
    EXPECT_EQ(TraceOf({"MCI_OPEN", "MCI_STOP", "MCI_CLOSE"}),
              (std::vector<std::string>{"MCI_OPEN C:\\MIDI\\A.MID -> 1", "MCI_STOP 1",
                                        "MCI_CLOSE 1", "MCI_OPEN C:\\OTHER\\H.MID -> 2"}));
    EXPECT_EQ(sim::PeakSequencerDevices(), 1);
}

// Many hand-offs while a song handler waits (many files opened from the
// shell at once): the first sender keeps trying, later starts wait for its
// mutex and hand over in turn; the last file wins. The notice that ends the
// song meanwhile is never lost.
TEST_F(GateTest, ManyHandOffsInAHandlersWaitLoseNoNotice) {
    settings.dirPlay = 1;
    sim::AddFile("C:\\MIDI\\D.MID", TextFile());
    sim::AddFile("C:\\MIDI\\E.MID", Song("Epsilon"));
    std::strcpy(settings.lastDir, "C:\\MIDI\\");
    StartWith("C:\\MIDI\\C.MID"); // A plays, the folder from its first file
    Command(IDM_NEXT);            // B
    Command(IDM_NEXT);            // C
    ExpectPlaying("C:\\MIDI\\C.MID", "Gamma - C.MID", "C");
    // C ends; D is not a MIDI file, and its box is open while the world acts.
    sim::onMessageBox = [&](const sim::MessageBoxRecord&) {
        for (int i = 0; i < 9; i++)
            HandOff(window, i == 0 ? "C:\\OTHER\\H.MID" : "C:\\OTHER\\J.MID");
        return IDOK;
    };
    EndSong();
    sim::onMessageBox = nullptr;
    // E plays; the first sender's retry then stops it and plays H, and each
    // later one stops the song before it.
    ExpectPlaying("C:\\OTHER\\J.MID", "Joined - J.MID", "the last hand-off");
    const auto opens = TraceOf({"MCI_OPEN"});
    ASSERT_EQ(opens.size(), 13u);
    EXPECT_EQ(opens[3], "MCI_OPEN C:\\MIDI\\E.MID -> 4");
    EXPECT_EQ(opens[4], "MCI_OPEN C:\\OTHER\\H.MID -> 5");
    EXPECT_EQ(sim::PeakSequencerDevices(), 1);
    EXPECT_EQ(sequence.sourceCursor, NO_CURSOR);
    EndSong();
    EXPECT_TRUE(Ended());
}

// The posted start of start-up found a hand-off served before it (a sent
// message comes first). A hand-off whose file plays wins and the start is
// dropped; one that plays nothing leaves the start to play its own song.
TEST_F(GateTest, HandOffBeforeThePostedStart) {
    struct Case {
        const char* what;
        UINT message;
        const char* handedOver;
        bool unreadable; // the record cannot be opened
        const char* plays;
    };
    const Case cases[] = {
        {"resume, hand-off plays", WM_RESUME, "C:\\OTHER\\H.MID", false, "C:\\OTHER\\H.MID"},
        {"command line, hand-off plays", WM_PLAY_CMDLINE, "C:\\OTHER\\H.MID", false,
         "C:\\OTHER\\H.MID"},
        {"resume, hand-off of a text file", WM_RESUME, "C:\\OTHER\\TEXT.MID", false,
         "C:\\MIDI\\A.MID"},
        {"command line, hand-off of a text file", WM_PLAY_CMDLINE, "C:\\OTHER\\TEXT.MID", false,
         "C:\\MIDI\\B.MID"},
        {"command line, unreadable hand-off", WM_PLAY_CMDLINE, "C:\\OTHER\\H.MID", true,
         "C:\\MIDI\\B.MID"},
    };
    for (const Case& c : cases) {
        settings.contLine = 1;
        std::strcpy(settings.contDir, "C:\\MIDI\\");
        std::strcpy(shell.handoffPath, c.message == WM_RESUME ? "/c" : "C:\\MIDI\\B.MID");
        PostMessageA(window, c.message, 0, 0);
        if (c.unreadable)
            sim::FailNext("OpenFileMappingA", ERROR_NOT_ENOUGH_MEMORY);
        EXPECT_EQ(HandOff(window, c.handedOver), HANDOFF_TAKEN) << c.what;
        Pump();
        EXPECT_EQ(Opens().size(), 1u) << c.what;
        EXPECT_EQ(PlayingPath(), c.plays) << c.what;
        EXPECT_EQ(player.launchMode,
                  c.message == WM_RESUME && c.plays[3] == 'M' ? Interactive : QuitAfterSong)
            << c.what;
        Command(IDM_STOP);
        NextCase(c.what);
    }
}

// --- the end of the program ----------------------------------------------------------

// A hand-off inside the box of a command-line file that cannot play: busy
// while the box is open, ending once the program has shut down. The second
// instance then plays the file itself.
TEST_F(GateTest, HandOffInsideTheCommandLineFailureIsToldTheProgramEnds) {
    sim::onMessageBox = [&](const sim::MessageBoxRecord&) {
        if (HandOffAnswers().empty()) {
            EXPECT_EQ(HandOff(window, "C:\\OTHER\\H.MID"), HANDOFF_BUSY);
        }
        return IDOK;
    };
    PlayCommandLine("C:\\OTHER\\TEXT.MID");
    ExpectCleanEnd("after the failure");
    EXPECT_EQ(HandOffAnswers().back(), HANDOFF_ENDING);
    EXPECT_FALSE(RetryingHandOff());
    EXPECT_TRUE(Opens().empty());
}

// Stop of a command-line song with a hand-off before the stop's notice.
TEST_F(GateTest, HandOffBetweenTheLastStopAndItsNoticeIsToldTheProgramEnds) {
    PlayCommandLine("C:\\MIDI\\A.MID");
    SendMessageA(window, WM_COMMAND, IDM_STOP, 0);
    EXPECT_EQ(HandOff(window, "C:\\OTHER\\H.MID"), HANDOFF_BUSY);
    Pump();
    ExpectCleanEnd("after the stop");
    EXPECT_EQ(HandOffAnswers().back(), HANDOFF_ENDING);
    EXPECT_EQ(Opens().size(), 1u);
}

// The natural end of a command-line song: in the pause after its last note,
// and after the notice has decided to end, a hand-off is never taken by a
// program that is going away.
TEST_F(GateTest, HandOffAtTheEndOfACommandLineSongIsNeverLost) {
    for (int moment = 0; moment < 3; moment++) {
        PlayCommandLine("C:\\MIDI\\A.MID");
        sim::onSleep = [&](DWORD) {
            if (moment == 0)
                HandOff(window, "C:\\OTHER\\H.MID"); // during the one-second pause
        };
        ASSERT_TRUE(sim::EndPlay());
        if (moment == 1) {
            sim::Pump(1); // the notice: WM_DESTROY is now posted
            EXPECT_EQ(player.programEnd, EndDecided);
            EXPECT_EQ(HandOff(window, "C:\\OTHER\\H.MID"), HANDOFF_BUSY);
        }
        Pump();
        sim::onSleep = nullptr;
        if (moment == 2) {
            EXPECT_EQ(HandOff(window, "C:\\OTHER\\H.MID"), HANDOFF_ENDING);
        }
        ExpectCleanEnd("after the song");
        EXPECT_EQ(HandOffAnswers().back(), HANDOFF_ENDING) << "moment " << moment;
        EXPECT_FALSE(TraceOf({"MessageBox"}).size()) << "moment " << moment;
        EXPECT_EQ(Opens().size(), 1u) << "moment " << moment;
        NextCase();
    }
}

// A hand-off inside Options plays at once; the delete button then ends the
// program, and Shutdown closes what the hand-off opened. Nothing is written
// to the deleted key.
TEST_F(GateTest, DeleteAfterAHandOffInsideOptionsLeavesNothingOpen) {
    sim::InstallArchiveLibrary();
    LoadArchiveLibrary();
    AddArchive("C:\\OTHER\\SONGS.LZH", {{"ONE.MID", Song("One")}, {"TWO.MID", Song("Two")}});
    sim::onDialog = [&](HWND dialog, int) {
        HandOff(window, "C:\\OTHER\\SONGS.LZH");
        ExpectPlaying("C:\\TEMP\\RONDELAY_TEMP_FILE.MID", "One - ONE.MID", "inside Options");
        sim::PressButton(dialog, IDC_DELETE);
    };
    sim::onMessageBox = [&](const sim::MessageBoxRecord&) {
        // The confirmation box: the song ends, another start hands over.
        sim::EndPlay();
        sim::Pump();
        EXPECT_EQ(HandOff(window, "C:\\OTHER\\H.MID"), HANDOFF_BUSY);
        return IDOK;
    };
    Command(IDM_OPTIONS);
    ExpectCleanEnd("after delete");
    EXPECT_FALSE(sim::RegistryHasKey("Software\\TALVIK\\RONDELAY"));
    EXPECT_EQ(Texts(), std::vector<std::string>{"レジストリを削除しました"});
    EXPECT_EQ(HandOffAnswers().back(), HANDOFF_ENDING);
    EXPECT_EQ(Opens().size(), 1u);
    FreeArchiveLibrary();
}

// Close chosen in the tray menu while a notice's handler shows a box: the
// close waits for the handler, which starts nothing more.
TEST_F(GateTest, CloseInsideAHandlersBoxWaitsForTheHandler) {
    settings.dirPlay = 1;
    sim::AddFile("C:\\MIDI\\AB.MID", TextFile());
    std::strcpy(settings.lastDir, "C:\\MIDI\\");
    StartWith("C:\\MIDI\\A.MID");
    sim::onMessageBox = [&](const sim::MessageBoxRecord&) {
        sim::onPopupMenu = [](HMENU) { return static_cast<UINT>(IDM_CLOSE); };
        SendMessageA(window, WM_TRAYNOTIFY, 1, WM_RBUTTONDOWN);
        sim::onPopupMenu = nullptr;
        sim::Pump();
        EXPECT_FALSE(Ended()) << "closed inside the handler";
        return IDOK;
    };
    EndSong(); // AB.MID is not a MIDI file: its box; B is not started after it
    ExpectCleanEnd("after the close");
    EXPECT_EQ(Opens().size(), 1u);
}

// Log-off inside a handler's box cannot wait: Shutdown runs at once, and the
// handler that resumes afterwards starts nothing and saves nothing.
TEST_F(GateTest, LogOffInsideAHandlersBoxStartsNothingAfterwards) {
    settings.dirPlay = 1;
    sim::AddFile("C:\\MIDI\\AB.MID", TextFile());
    std::strcpy(settings.lastDir, "C:\\MIDI\\");
    StartWith("C:\\MIDI\\A.MID");
    sim::RegistryWrites().clear();
    sim::onMessageBox = [&](const sim::MessageBoxRecord&) {
        SendMessageA(window, WM_ENDSESSION, 1, 0);
        return IDOK;
    };
    EndSong();
    EXPECT_EQ(player.programEnd, EndDone);
    EXPECT_TRUE(sim::SequencerDevices().empty());
    EXPECT_EQ(Opens().size(), 1u);
    EXPECT_TRUE(sim::RegistryWrites().empty()) << "the stored position stays";
    EXPECT_EQ(StoredNumber("CONTLINE"), 1u);
    EXPECT_FALSE(sim::TrayShown());
}

// --- inside the Options and About dialogs ----------------------------------------------

// A folder sequence goes on while About is open, and a hand-off inside About
// plays while About stays open.
TEST_F(GateTest, SongsGoOnWhileAboutIsOpen) {
    settings.dirPlay = 1;
    std::strcpy(settings.lastDir, "C:\\MIDI\\");
    StartWith("C:\\MIDI\\A.MID");
    sim::onDialog = [&](HWND dialog, int) {
        EndSong();
        ExpectPlaying("C:\\MIDI\\B.MID", "Beta - B.MID", "inside About");
        HandOff("C:\\OTHER\\H.MID");
        ExpectPlaying("C:\\OTHER\\H.MID", "Handed - H.MID", "inside About");
        EXPECT_FALSE(sim::DialogEnded(dialog));
        sim::PressButton(dialog, IDOK);
    };
    Command(IDM_ABOUT);
    EXPECT_EQ(sim::PeakSequencerDevices(), 1);
    EXPECT_EQ(player.launchMode, QuitAfterSong);
}

// --- a refused stop ---------------------------------------------------------------------

// The sequencer refuses Stop or Next: the program closes the device itself,
// but the play's notice is still on its way. Until it has come, a hand-off is
// asked again and Start does nothing; then the handed-over song plays alone,
// with no second box.
TEST_F(GateTest, RefusedStopOrNextKeepsHandOffsUntilItsNotice) {
    for (UINT command : {IDM_STOP, IDM_NEXT}) {
        settings.dirPlay = 1;
        std::strcpy(settings.lastDir, "C:\\MIDI\\");
        StartWith("C:\\MIDI\\A.MID");
        sim::FailNext("MCI_STOP", MCIERR_BASE + 6);
        SendMessageA(window, WM_COMMAND, command, 0);
        ASSERT_EQ(player.deviceState, Closed) << command;
        sim::OpenDialogs().clear();
        SendMessageA(window, WM_COMMAND, IDM_START, 0);
        EXPECT_TRUE(sim::OpenDialogs().empty()) << command << ": Start before the notice";
        EXPECT_EQ(HandOff(window, "C:\\OTHER\\H.MID"), HANDOFF_BUSY) << command;
        Pump();
        ExpectPlaying("C:\\OTHER\\H.MID", "Handed - H.MID", "the hand-off");
        EXPECT_EQ(Captions(), std::vector<std::string>{"RONDELAY(MCI_STOP)"}) << command;
        EXPECT_TRUE(sim::FindMenuItem(shell.trayMenu, IDM_START)->grayed) << command;
        EXPECT_EQ(sim::PeakSequencerDevices(), 1) << command;
        EndSong();
        ExpectCleanEnd("after the handed-over song");
        NextCase();
    }
}

// --- Close inside a handler's box ------------------------------------------------------

// Close chosen inside a box of the handler that moves a folder sequence on:
// the handler still saves where the sequence stands, so a later Resume
// starts after the song that failed, or at the song found past a file that
// is not a MIDI file; it starts no song.
TEST_F(GateTest, CloseInsideTheNextSongsBoxStoresTheRightPosition) {
    struct Case {
        const char* what;
        bool notMidiOnTheWay; // AB.MID, between A and B, is a text file
        DWORD stored;
    };
    const Case cases[] = {
        {"B fails in the sequencer", false, 3},
        {"AB is not a MIDI file", true, 2},
    };
    for (const Case& c : cases) {
        settings.dirPlay = 1;
        std::strcpy(settings.lastDir, "C:\\MIDI\\");
        if (c.notMidiOnTheWay)
            sim::AddFile("C:\\MIDI\\AB.MID", TextFile());
        StartWith("C:\\MIDI\\A.MID");
        ASSERT_EQ(StoredNumber("CONTLINE"), 1u) << c.what;
        if (!c.notMidiOnTheWay)
            sim::FailNext("MCI_OPEN", MCIERR_BASE + 19);
        sim::onMessageBox = [&](const sim::MessageBoxRecord&) {
            sim::onPopupMenu = [](HMENU) { return static_cast<UINT>(IDM_CLOSE); };
            SendMessageA(window, WM_TRAYNOTIFY, 1, WM_RBUTTONDOWN);
            sim::onPopupMenu = nullptr;
            sim::Pump();
            return IDOK;
        };
        EndSong();
        sim::onMessageBox = nullptr;
        ExpectCleanEnd(c.what);
        EXPECT_EQ(StoredNumber("CONTLINE"), c.stored) << c.what;
        EXPECT_EQ(Opens().size(), c.notMidiOnTheWay ? 1u : 2u) << c.what;
        NextCase(c.what);
    }
}

// --- the end of a song started inside a dialog -------------------------------------------

// A single file handed over inside Options or About plays there; when it
// ends, the program ends only after the dialog has closed, and what the user
// set in Options is stored. A hand-off meanwhile is asked again, and told
// that the program ends once it has.
TEST_F(GateTest, SongHandedOverInsideADialogEndsTheProgramAfterTheDialog) {
    for (UINT command : {IDM_OPTIONS, IDM_ABOUT}) {
        sim::onDialog = [&](HWND dialog, int) {
            HandOff("C:\\OTHER\\H.MID");
            ExpectPlaying("C:\\OTHER\\H.MID", "Handed - H.MID", "inside the dialog");
            EndSong();
            EXPECT_FALSE(Ended()) << command;
            EXPECT_FALSE(sim::DialogEnded(dialog)) << command;
            EXPECT_EQ(HandOff(window, "C:\\OTHER\\J.MID"), HANDOFF_BUSY) << command;
            if (command == IDM_OPTIONS)
                sim::ToggleCheck(dialog, IDC_LOOPPLAY);
            sim::PressButton(dialog, IDOK);
        };
        Command(command);
        sim::onDialog = nullptr;
        ExpectCleanEnd("after the dialog");
        if (command == IDM_OPTIONS) {
            EXPECT_EQ(StoredNumber("LOOPPLAY"), 1u);
        }
        EXPECT_EQ(HandOffAnswers().back(), HANDOFF_ENDING) << command;
        EXPECT_EQ(Opens().size(), 1u) << command;
        NextCase();
    }
}

} // namespace
