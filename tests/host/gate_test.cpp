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
    // Idle with Start and Options offered, while the device that would not
    // close is still open and plays nothing.
    void ExpectIdleBesideTheUnclosedDevice(const char* what) {
        EXPECT_EQ(player.deviceState, Closed) << what;
        EXPECT_EQ(player.autoAdvance, 0) << what;
        EXPECT_EQ(player.launchMode, Interactive) << what;
        EXPECT_EQ(player.defaultTrayCommand, static_cast<UINT>(IDM_START)) << what;
        for (UINT id : {IDM_START, IDM_OPTIONS})
            EXPECT_FALSE(sim::FindMenuItem(shell.trayMenu, id)->grayed) << what << " " << id;
        EXPECT_EQ(Tip(), "RONDELAY") << what;
        EXPECT_EQ(PlayingDevice(), 0u) << what;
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

// A handed-over file that cannot be played shows the idle menus before its
// box: a double click on the tray icon inside that box starts no second
// handler (no open-file dialog over the box), as a menu command does not.
TEST_F(GateTest, DoubleClickInsideAHandlersBoxStartsNothing) {
    StartWith("C:\\MIDI\\A.MID");
    sim::OpenDialogs().clear();
    sim::onMessageBox = [&](const sim::MessageBoxRecord& box) {
        if (box.text == kNotFound) {
            EXPECT_EQ(player.defaultTrayCommand, static_cast<UINT>(IDM_START));
            SendMessageA(window, WM_TRAYNOTIFY, 1, WM_LBUTTONDBLCLK);
            sim::Pump();
        }
        return IDOK;
    };
    HandOff("C:\\OTHER\\MISSING.MID");
    sim::onMessageBox = nullptr;
    EXPECT_TRUE(sim::OpenDialogs().empty()) << "Start ran inside the handler's box";
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{sim::SystemErrorText(ERROR_FILE_NOT_FOUND), kNotFound}));
    ExpectIdle("after the boxes");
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

// The hand-off inside Start's open-file dialog is taken at once: the second
// instance does not wait for the user at the dialog. The file the user then
// chooses there is the later choice and plays; a cancelled dialog leaves the
// handed-over file to play. One song opens, never two one after the other.
TEST_F(GateTest, HandOffInsideStartsDialogIsTakenAndTheLaterChoiceWins) {
    const struct {
        const char* what;
        std::optional<std::string> chosen;
        const char* plays;
        const char* title;
        LaunchMode mode;
    } cases[] = {
        {"a file chosen after it", "C:\\MIDI\\A.MID", "C:\\MIDI\\A.MID", "Alpha - A.MID",
         Interactive},
        {"the dialog cancelled", std::nullopt, "C:\\OTHER\\H.MID", "Handed - H.MID", QuitAfterSong},
    };
    for (const auto& c : cases) {
        sim::onOpenDialog = [&](const sim::OpenDialogRecord&) {
            EXPECT_EQ(HandOff(window, "C:\\OTHER\\H.MID"), HANDOFF_TAKEN) << c.what;
            EXPECT_FALSE(RetryingHandOff()) << c.what;
            EXPECT_TRUE(TraceOf({"MCI_OPEN"}).empty()) << c.what << ": played inside the dialog";
            return c.chosen;
        };
        Command(IDM_START);
        sim::onOpenDialog = nullptr;
        ExpectPlaying(c.plays, c.title, c.what);
        EXPECT_EQ(player.launchMode, c.mode) << c.what;
        EXPECT_EQ(TraceOf({"MCI_OPEN"}),
                  std::vector<std::string>{std::string("MCI_OPEN ") + c.plays + " -> 1"})
            << c.what;
        Command(IDM_STOP);
        NextCase(c.what);
    }
}

// A name the program cannot use, chosen in the dialog after a hand-off, is
// the user's later choice all the same: its box says so, and the file
// handed over before it does not play after the box.
TEST_F(GateTest, HandOffInsideStartsDialogIsSupersededByANameThatCannotBeUsed) {
    const std::u16string korean = u"C:\\MIDI\\노래.mid"; // without a short name
    const std::u16string told = u"ファイル名に扱えない文字があります\n" + korean;
    sim::SetShortNames(false);
    sim::AddFileW(korean, Song("Korean"));
    sim::SetShortNames(true);
    sim::onOpenDialogW = [&](const sim::OpenDialogRecord&) {
        EXPECT_EQ(HandOff(window, "C:\\OTHER\\H.MID"), HANDOFF_TAKEN);
        return std::optional<std::u16string>(korean);
    };
    Command(IDM_START);
    sim::onOpenDialogW = nullptr;
    ASSERT_EQ(sim::MessageBoxes().size(), 1u);
    EXPECT_EQ(sim::MessageBoxes()[0].wideText, told);
    EXPECT_TRUE(Opens().empty());
    EXPECT_EQ(player.deviceState, Closed);
    EXPECT_EQ(player.launchMode, Interactive);
    EXPECT_EQ(Tip(), "RONDELAY");
    EXPECT_FALSE(Ended());
}

// Many hand-offs while a song handler waits (many files opened from the
// shell at once): each is taken at once and the last file wins. The next
// song of the sequence, found after the box, is not started and cut: the
// handed-over file plays instead, and the sequence's stored position stays on
// that song for a later Resume. The notice that ends the song meanwhile is
// never lost.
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
    EXPECT_EQ(HandOffAnswers(), std::vector<LRESULT>(9, HANDOFF_TAKEN));
    ExpectPlaying("C:\\OTHER\\J.MID", "Joined - J.MID", "the last hand-off");
    EXPECT_EQ(TraceOf({"MCI_OPEN"}), (std::vector<std::string>{"MCI_OPEN C:\\MIDI\\A.MID -> 1",
                                                               "MCI_OPEN C:\\MIDI\\B.MID -> 2",
                                                               "MCI_OPEN C:\\MIDI\\C.MID -> 3",
                                                               "MCI_OPEN C:\\OTHER\\J.MID -> 4"}));
    EXPECT_EQ(sim::PeakSequencerDevices(), 1);
    EXPECT_EQ(sequence.sourceCursor, NO_CURSOR);
    // E, the fourth song, never played: Resume would start there.
    EXPECT_EQ(StoredNumber("CONTLINE"), 4u);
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
        bool unreadable; // the record cannot be opened: the player says so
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
        EXPECT_EQ(HandOff(window, c.handedOver), c.unreadable ? HANDOFF_FAILED : HANDOFF_TAKEN)
            << c.what;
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

// A hand-off inside the boxes of a command-line file that cannot play is
// taken at once; when the boxes have been answered the handed-over file plays
// instead of the program ending, and the program ends after it.
TEST_F(GateTest, HandOffInsideTheCommandLineFailurePlaysInsteadOfTheEnd) {
    sim::onMessageBox = [&](const sim::MessageBoxRecord&) {
        if (HandOffAnswers().empty()) {
            EXPECT_EQ(HandOff(window, "C:\\OTHER\\H.MID"), HANDOFF_TAKEN);
        }
        EXPECT_TRUE(Opens().empty()) << "a song opened while the box was open";
        return IDOK;
    };
    PlayCommandLine("C:\\OTHER\\TEXT.MID");
    sim::onMessageBox = nullptr;
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"ＭＩＤＩファイルではありません\nC:\\OTHER\\TEXT.MID",
                                        "ＭＩＤＩファイルが見つかりません"}));
    ExpectPlaying("C:\\OTHER\\H.MID", "Handed - H.MID", "after the boxes");
    EXPECT_EQ(player.launchMode, QuitAfterSong);
    EndSong();
    ExpectCleanEnd("after the handed-over song");
    EXPECT_FALSE(RetryingHandOff());
}

// Stop of a command-line song, then a hand-off before the stop's notice: the
// user chose the file after the stop, so it plays, and the program ends
// after it.
TEST_F(GateTest, HandOffBetweenTheLastStopAndItsNoticePlays) {
    PlayCommandLine("C:\\MIDI\\A.MID");
    SendMessageA(window, WM_COMMAND, IDM_STOP, 0);
    EXPECT_EQ(HandOff(window, "C:\\OTHER\\H.MID"), HANDOFF_TAKEN);
    EXPECT_EQ(Opens().size(), 1u) << "opened before the stop's notice";
    Pump();
    ExpectPlaying("C:\\OTHER\\H.MID", "Handed - H.MID", "after the stop's notice");
    EndSong();
    ExpectCleanEnd("after the handed-over song");
    EXPECT_EQ(Opens().size(), 2u);
}

// The natural end of a command-line song. In the pause after its last note
// the hand-off is taken and plays after it; once the notice has posted the
// program's end the sender asks again and is told that the program ends, so
// that it plays the file itself. Never lost, never a box.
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
        if (moment == 0) {
            EXPECT_EQ(HandOffAnswers(), std::vector<LRESULT>{HANDOFF_TAKEN});
            ExpectPlaying("C:\\OTHER\\H.MID", "Handed - H.MID", "after the pause");
            EndSong();
        }
        if (moment == 2) {
            EXPECT_EQ(HandOff(window, "C:\\OTHER\\H.MID"), HANDOFF_ENDING);
        }
        ExpectCleanEnd("after the song");
        if (moment != 0) {
            EXPECT_EQ(HandOffAnswers().back(), HANDOFF_ENDING) << "moment " << moment;
        }
        EXPECT_FALSE(TraceOf({"MessageBox"}).size()) << "moment " << moment;
        EXPECT_EQ(Opens().size(), moment == 0 ? 2u : 1u) << "moment " << moment;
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
    Command(IDM_OPTIONS);
    ExpectCleanEnd("after delete");
    // Another start is told that the program ends, to play its file itself.
    EXPECT_EQ(HandOff(window, "C:\\OTHER\\H.MID"), HANDOFF_ENDING);
    EXPECT_FALSE(sim::RegistryHasKey("Software\\TALVIK\\RONDELAY"));
    EXPECT_TRUE(Texts().empty()) << "the confirmation comes at the end of the run";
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
// taken and kept, and Start does nothing; then the handed-over song plays
// alone, with no second box.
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
        EXPECT_EQ(HandOff(window, "C:\\OTHER\\H.MID"), HANDOFF_TAKEN) << command;
        EXPECT_EQ(Opens().size(), 1u) << command << ": opened before the notice";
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

// A hand-off whose record cannot be read shows its box while the stop's
// notice is still to come: that box is a wait of the hand-off's handling as
// any other, so the notice and a file handed over inside it are taken once
// it has closed, never under it.
TEST_F(GateTest, HandOffThatCannotBeReadHoldsBackWhatComesInsideItsBox) {
    StartWith("C:\\MIDI\\A.MID");
    SendMessageA(window, WM_COMMAND, IDM_STOP, 0); // its notice is queued, not yet handled
    sim::onMessageBox = [&](const sim::MessageBoxRecord& box) {
        EXPECT_EQ(box.caption, "RONDELAY(OPEN SHARED MEMORY)");
        sim::Pump();
        EXPECT_EQ(HandOff(window, "C:\\OTHER\\H.MID"), HANDOFF_TAKEN);
        EXPECT_EQ(Opens().size(), 1u) << "a song opened under the box";
        return IDOK;
    };
    sim::FailNext("OpenFileMappingA", ERROR_ACCESS_DENIED);
    EXPECT_EQ(HandOff(window, "C:\\OTHER\\J.MID"), HANDOFF_FAILED);
    sim::onMessageBox = nullptr;
    Pump();
    ExpectPlaying("C:\\OTHER\\H.MID", "Handed - H.MID", "after the box");
    EndSong();
    ExpectCleanEnd("after the handed-over song");
}

// The user closes inside the reset's box of a song that Start chose, so
// the song is not started; in the box of the settings' reload that follows a
// file is handed over, which calls the close off. When that file is no song
// either the player is idle, as its icon says, not still preparing.
TEST_F(GateTest, StartThatACloseOvertookLeavesTheIdleIconToALaterHandOff) {
    settings.resetEachSong = 1;
    sim::FailNext("midiOutOpen", MMSYSERR_ALLOCATED);
    sim::FailNext("RegCloseKey", ERROR_INVALID_HANDLE);
    int boxes = 0;
    sim::onMessageBox = [&](const sim::MessageBoxRecord&) {
        boxes++;
        if (boxes == 1) {
            SendMessageA(window, WM_CLOSE, 0, 0);
        } else if (boxes == 2) {
            EXPECT_EQ(HandOff(window, "C:\\OTHER\\TEXT.MID"), HANDOFF_TAKEN);
        }
        return IDOK;
    };
    StartWith("C:\\MIDI\\A.MID");
    sim::onMessageBox = nullptr;
    EXPECT_EQ(Captions(), (std::vector<std::string>{"RONDELAY (TGINIT) ERROR)",
                                                    "ＲＯＮＤＥＬＡＹ（レジストリの読み込み）",
                                                    "ＲＯＮＤＥＬＡＹ"}));
    EXPECT_TRUE(Opens().empty());
    EXPECT_FALSE(Ended());
    ExpectIdle("after the handed-over file that is no song");
    EXPECT_EQ(sim::IconName(sim::TrayIcon().hIcon), "small " + std::to_string(IDI_IDLE));
}

// A notice that no play of the program's is waiting for, another program's
// forgery or a second one for the same play, ends no song and closes nothing.
TEST_F(GateTest, NoticesOfNoPlayEndNoSong) {
    settings.dirPlay = 1;
    std::strcpy(settings.lastDir, "C:\\MIDI\\");
    StartWith("C:\\MIDI\\A.MID");
    const MCIDEVICEID playing = PlayingDevice();
    PostMessageA(window, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, 900);
    Pump();
    ExpectPlaying("C:\\MIDI\\A.MID", "Alpha - A.MID", "after a forged notice");
    EndSong();
    ExpectPlaying("C:\\MIDI\\B.MID", "Beta - B.MID", "after A's own notice");
    PostMessageA(window, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, static_cast<LPARAM>(playing));
    Pump();
    ExpectPlaying("C:\\MIDI\\B.MID", "Beta - B.MID", "after A's notice again");
    EXPECT_EQ(TraceOf({"MCI_CLOSE"}).size(), 1u);
    EXPECT_TRUE(Captions().empty());
    Command(IDM_STOP);
}

// --- a device that will not close --------------------------------------------------------

// The sequencer refuses to close a song's device at its notice. The box says
// so; the player is left in no mode it cannot leave: a handed-over file still
// plays, a file to play until the end still ends the program, an interactive
// song goes idle with Start and Options offered again. The device is closed
// again before the next song opens, so one device at most is ever open.
TEST_F(GateTest, DeviceThatWillNotCloseLeavesAPlayerThatStillPlays) {
    const struct {
        const char* what;
        bool commandLine; // a file to play until the end
        bool handOff;     // a hand-off stops the song
    } cases[] = {
        {"a hand-off's stop", false, true},
        {"the end of a file to play until the end", true, false},
        {"the end of an interactive song", false, false},
    };
    for (const auto& c : cases) {
        if (c.commandLine)
            PlayCommandLine("C:\\MIDI\\A.MID");
        else
            StartWith("C:\\MIDI\\A.MID");
        sim::FailNext("MCI_CLOSE", MCIERR_BASE + 6);
        if (c.handOff)
            HandOff("C:\\OTHER\\H.MID");
        else
            EndSong();
        EXPECT_EQ(Captions(), std::vector<std::string>{"RONDELAY(MCI_CLOSE)"}) << c.what;
        if (c.handOff) {
            ExpectPlaying("C:\\OTHER\\H.MID", "Handed - H.MID", c.what);
            EXPECT_EQ(TraceOf({"MCI_CLOSE"}),
                      (std::vector<std::string>{"MCI_CLOSE 1 -> error 262", "MCI_CLOSE 1"}))
                << c.what;
            // A later hand-off is taken and plays too.
            EXPECT_EQ(HandOff(window, "C:\\OTHER\\J.MID"), HANDOFF_TAKEN) << c.what;
            Pump();
            ExpectPlaying("C:\\OTHER\\J.MID", "Joined - J.MID", c.what);
            EndSong();
            EXPECT_TRUE(Ended()) << c.what;
        } else if (c.commandLine) {
            EXPECT_TRUE(Ended()) << c.what;
        } else {
            ExpectIdleBesideTheUnclosedDevice(c.what);
            StartWith("C:\\MIDI\\B.MID");
            ExpectPlaying("C:\\MIDI\\B.MID", "Beta - B.MID", c.what);
            Command(IDM_STOP);
        }
        EXPECT_EQ(sim::PeakSequencerDevices(), 1) << c.what;
        NextCase(c.what);
    }
}

// The device of a hand-off's stop will not close, and inside that box the
// user acts again: a later file handed over is the one that plays, and a
// close ends the program; the file the stop was for is never read.
TEST_F(GateTest, WhatComesInsideTheRefusedCloseOfAStopWinsOverTheWaitingFile) {
    const struct {
        const char* what;
        bool close; // else a later hand-off
    } cases[] = {{"a later hand-off", false}, {"the user's close", true}};
    for (const auto& c : cases) {
        StartWith("C:\\MIDI\\A.MID");
        sim::FailNext("MCI_CLOSE", MCIERR_BASE + 6);
        sim::onMessageBox = [&](const sim::MessageBoxRecord& box) {
            EXPECT_EQ(box.caption, "RONDELAY(MCI_CLOSE)") << c.what;
            if (c.close)
                TrayMenu([] { return static_cast<UINT>(IDM_CLOSE); });
            else
                EXPECT_EQ(HandOff(window, "C:\\OTHER\\J.MID"), HANDOFF_TAKEN) << c.what;
            return IDOK;
        };
        HandOff("C:\\OTHER\\H.MID");
        sim::onMessageBox = nullptr;
        EXPECT_EQ(Captions(), std::vector<std::string>{"RONDELAY(MCI_CLOSE)"}) << c.what;
        EXPECT_EQ(std::count(sim::OpenedFiles().begin(), sim::OpenedFiles().end(),
                             std::string("C:\\OTHER\\H.MID")),
                  0)
            << c.what;
        if (!c.close) {
            ExpectPlaying("C:\\OTHER\\J.MID", "Joined - J.MID", c.what);
            EndSong();
        }
        ExpectCleanEnd(c.what);
        NextCase(c.what);
    }
}

// A device that still will not close when the next song is to open: the box
// again, that start fails, and the player stays idle and usable; the device
// is closed at the next try.
TEST_F(GateTest, DeviceThatStillWillNotCloseFailsOnlyTheNextStart) {
    StartWith("C:\\MIDI\\A.MID");
    sim::FailNext("MCI_CLOSE", MCIERR_BASE + 6, 0, 2);
    EndSong();
    StartWith("C:\\MIDI\\B.MID");
    EXPECT_EQ(Captions(), (std::vector<std::string>{"RONDELAY(MCI_CLOSE)", "RONDELAY(MCI_CLOSE)"}));
    EXPECT_TRUE(TraceOf({"MCI_OPEN C:\\MIDI\\B.MID"}).empty()) << "opened beside the other";
    ExpectIdleBesideTheUnclosedDevice("after the failed start");
    StartWith("C:\\MIDI\\B.MID");
    ExpectPlaying("C:\\MIDI\\B.MID", "Beta - B.MID", "at the next try");
    EXPECT_EQ(sim::PeakSequencerDevices(), 1);
}

// --- Close inside a handler's box ------------------------------------------------------

// Close chosen inside a box of the handler that moves a folder sequence on:
// the handler still saves where the sequence stands, so a later Resume
// starts after the song that failed, or at the song found past a file that
// is not a MIDI file; it starts no song.
TEST_F(GateTest, CloseInsideTheNextSongsBoxStoresTheRightPosition) {
    enum Box { SequencerFails, NotMidiOnTheWay, ResetFails };
    struct Case {
        const char* what;
        Box box;
        DWORD stored;
    };
    const Case cases[] = {
        {"B fails in the sequencer", SequencerFails, 3},
        {"AB is not a MIDI file", NotMidiOnTheWay, 2}, // AB.MID, between A and B
        {"B's reset fails, B never opened", ResetFails, 2},
    };
    for (const Case& c : cases) {
        settings.dirPlay = 1;
        settings.resetEachSong = c.box == ResetFails;
        std::strcpy(settings.lastDir, "C:\\MIDI\\");
        if (c.box == NotMidiOnTheWay)
            sim::AddFile("C:\\MIDI\\AB.MID", TextFile());
        StartWith("C:\\MIDI\\A.MID");
        ASSERT_EQ(StoredNumber("CONTLINE"), 1u) << c.what;
        if (c.box == SequencerFails)
            sim::FailNext("MCI_OPEN", MCIERR_BASE + 19);
        if (c.box == ResetFails)
            sim::FailNext("midiOutOpen", MMSYSERR_ALLOCATED);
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
        EXPECT_EQ(Opens().size(), c.box == SequencerFails ? 2u : 1u) << c.what;
        NextCase(c.what);
    }
}

// --- the end of a song started inside a dialog -------------------------------------------

// A command-line song ends while About is open: the program would end once
// the box has closed. A file double-clicked meanwhile is taken at once, the
// sender never waiting for the user at About; it plays there, and the program
// ends after it, once About has closed.
TEST_F(GateTest, HandOffAfterACommandLineSongEndedUnderAboutPlays) {
    PlayCommandLine("C:\\MIDI\\A.MID");
    sim::onDialog = [&](HWND dialog, int) {
        EndSong();
        EXPECT_EQ(player.programEnd, EndDecided);
        EXPECT_EQ(HandOff(window, "C:\\OTHER\\H.MID"), HANDOFF_TAKEN);
        ExpectPlaying("C:\\OTHER\\H.MID", "Handed - H.MID", "inside About");
        EndSong();
        EXPECT_FALSE(Ended()) << "ended under the open About box";
        sim::PressButton(dialog, IDOK);
    };
    Command(IDM_ABOUT);
    sim::onDialog = nullptr;
    ExpectCleanEnd("after About");
    EXPECT_EQ(Opens().size(), 2u);
    EXPECT_TRUE(sim::MessageBoxes().empty());
}

// A single file handed over inside Options or About plays there; when it
// ends, the program ends only after the dialog has closed, and what the user
// set in Options is stored. A file handed over while the end waits for the
// dialog is taken at once and plays there too: the end waits for its song.
TEST_F(GateTest, SongHandedOverInsideADialogEndsTheProgramAfterTheDialog) {
    for (UINT command : {IDM_OPTIONS, IDM_ABOUT}) {
        sim::onDialog = [&](HWND dialog, int) {
            HandOff("C:\\OTHER\\H.MID");
            ExpectPlaying("C:\\OTHER\\H.MID", "Handed - H.MID", "inside the dialog");
            EndSong();
            EXPECT_FALSE(Ended()) << command;
            EXPECT_FALSE(sim::DialogEnded(dialog)) << command;
            EXPECT_EQ(HandOff(window, "C:\\OTHER\\J.MID"), HANDOFF_TAKEN) << command;
            ExpectPlaying("C:\\OTHER\\J.MID", "Joined - J.MID", "the later hand-off");
            EndSong();
            EXPECT_FALSE(Ended()) << command;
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
        EXPECT_EQ(Opens().size(), 2u) << command;
        NextCase();
    }
}

} // namespace
