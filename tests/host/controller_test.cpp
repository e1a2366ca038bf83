// The player controller and the end-of-song handling, situation by situation
// and event by event: the commands sent, the boxes shown, the menus, the
// status, the player state and what is saved.
#include "tests/host/player.h"

namespace {

// Title of Start's open dialog, and also the caption of the boxes Start shows when the chosen file
// is not playable. Boxes from a folder sequence or a command-line start carry kProgram instead, so
// a caption tells which path raised the box.
const char kSelect[] = "ＭＩＤＩファイル選択";
const char kSelectFolder[] = "ＭＩＤＩファイル選択（ディレクトリモード）";

// The folder C:\MIDI holds four names that match *.MID, and folder mode takes them in the order A,
// B, C, README. C has a prefix, so it plays from the temporary file, and README is text under a
// song's name, so a sequence must skip it. H lies in another folder, so a test that sees it
// playing knows it came from a hand-off and not from the sequence.
class ControllerTest : public PlayerTest {
  protected:
    void SetUp() override {
        PlayerTest::SetUp();
        sim::AddFile("C:\\MIDI\\A.MID", Song("Alpha"));
        sim::AddFile("C:\\MIDI\\B.MID", Song("Beta", 0x43));
        sim::AddFile("C:\\MIDI\\C.MID", PrefixedSong("Gamma"));
        sim::AddFile("C:\\MIDI\\README.MID", TextFile());
        sim::AddFile("C:\\OTHER\\H.MID", Song("Handed"));
    }
};

// --- idle ---------------------------------------------------------------------

TEST_F(ControllerTest, StartShowsTheOpenDialogAsSpecified) {
    std::strcpy(settings.lastDir, "C:\\MIDI\\");
    Command(IDM_START); // cancelled
    ASSERT_EQ(sim::OpenDialogs().size(), 1u);
    const auto& d = sim::OpenDialogs()[0];
    EXPECT_EQ(d.owner, window);
    EXPECT_TRUE(d.ownerInForeground);
    EXPECT_EQ(d.title, std::optional<std::string>(kSelect));
    EXPECT_EQ(d.filters, (std::vector<std::pair<std::string, std::string>>{
                             {"MIDI ﾌｱｲﾙ *.mid", "*.MID"}, {"すべてのファイル *.*", "*.*"}}));
    EXPECT_EQ(d.filterIndex, 1u);
    EXPECT_EQ(d.file, "*.mid");
    EXPECT_EQ(d.maxFile, 261u);
    EXPECT_EQ(d.initialDir, std::optional<std::string>("C:\\MIDI\\"));
    EXPECT_EQ(d.flags, 0x1804u);
    // A cancelled dialog must leave nothing behind: no busy flag, no saved setting and no box.
    ExpectIdle("cancelled");
    EXPECT_EQ(player.uiBusy, 0);
    EXPECT_TRUE(sim::RegistryWrites().empty());
    EXPECT_TRUE(sim::MessageBoxes().empty());

    // With folder mode on and the archive library loaded, the dialog has the folder title and an
    // LZH filter between the other two. The records pile up, so this second dialog is entry 1.
    settings.dirPlay = 1;
    sim::InstallArchiveLibrary();
    LoadArchiveLibrary();
    Command(IDM_START);
    EXPECT_EQ(sim::OpenDialogs()[1].title, std::optional<std::string>(kSelectFolder));
    EXPECT_EQ(sim::OpenDialogs()[1].filters,
              (std::vector<std::pair<std::string, std::string>>{{"MIDI ﾌｱｲﾙ *.mid", "*.MID"},
                                                                {"LZH ﾌｱｲﾙ *.lzh", "*.LZH"},
                                                                {"すべてのファイル *.*", "*.*"}}));
    FreeArchiveLibrary();
}

TEST_F(ControllerTest, StartPlaysAChosenFileAndSavesItsSource) {
    StartWith("C:\\MIDI\\A.MID");
    ExpectPlaying("C:\\MIDI\\A.MID", "Alpha - A.MID", "started");
    EXPECT_EQ(player.autoAdvance, 1);
    EXPECT_EQ(player.launchMode, Interactive);
    EXPECT_EQ(player.uiBusy, 0);
    // The comparison covers the order of the writes as well as their names, so moving one save
    // before another in the program fails here.
    EXPECT_EQ(sim::RegistryWrites(),
              (std::vector<std::string>{"CONTDIR", "DIR", "LZH", "CONTLINE"}));
    EXPECT_EQ(StoredText("DIR"), "C:\\MIDI\\");
    EXPECT_EQ(StoredNumber("LZH"), 0u);
    // Next is not offered for a single file.
    EXPECT_TRUE(sim::FindMenuItem(shell.trayMenu, IDM_NEXT)->grayed);
    // A grayed item does not stop the command from being sent, so the handler itself has to ignore
    // Next for a single file.
    Command(IDM_NEXT);
    EXPECT_EQ(player.deviceState, Playing);

    // Clearing the trace drops the commands of the start, so the list below holds only the steps
    // at the end of the song: priority back to normal, a wait of 1000 ms, then the close. A song
    // that ends by itself gets no MCI_STOP, which the "MCI_" filter would show.
    sim::Trace().clear();
    EndSong();
    EXPECT_EQ(TraceOf({"Sleep", "MCI_", "SetPriorityClass"}),
              (std::vector<std::string>{"SetPriorityClass NORMAL_PRIORITY_CLASS", "Sleep 1000",
                                        "MCI_CLOSE 1"}));
    ExpectIdle("after the song");
    EXPECT_FALSE(Ended());
}

TEST_F(ControllerTest, StartOnAFileThatIsNotPlayableReloadsTheSettings) {
    std::strcpy(settings.lastDir, "C:\\STORED\\");
    SaveSettings(nullptr, SETTINGS_SOURCE);
    // The save above is the test's own write. Dropping it from the log lets the later check for an
    // empty log speak of the failed start alone.
    sim::RegistryWrites().clear();
    StartWith("C:\\MIDI\\README.MID");
    EXPECT_EQ(Texts(), (std::vector<std::string>{std::string(kNotMidi) + "\nC:\\MIDI\\README.MID",
                                                 kNotMidi}));
    EXPECT_EQ(Captions(), (std::vector<std::string>{kSelect, kSelect}));
    // The chosen file lies in C:\MIDI\, so finding the stored folder here shows that the failed
    // choice did not stay in the settings.
    EXPECT_STREQ(settings.lastDir, "C:\\STORED\\");
    EXPECT_TRUE(sim::RegistryWrites().empty());
    ExpectIdle("failed start");
}

TEST_F(ControllerTest, StartInFolderModePlaysTheFolderFromItsFirstSong) {
    settings.dirPlay = 1;
    // The choice only picks the folder: C.MID is chosen, yet A.MID plays first.
    StartWith("C:\\MIDI\\C.MID");
    EXPECT_STREQ(settings.lastDir, "C:\\MIDI\\");
    ExpectPlaying("C:\\MIDI\\A.MID", "Alpha - A.MID", "folder");
    EXPECT_EQ(StoredText("CONTDIR"), "C:\\MIDI\\");
    // CONTLINE is the one-based place of the song being played: 1 for A, 2 for B, 3 for C. It goes
    // back to 0 when the sequence runs to its end.
    EXPECT_EQ(StoredNumber("CONTLINE"), 1u);
    EXPECT_FALSE(sim::FindMenuItem(shell.trayMenu, IDM_NEXT)->grayed);
    EndSong();
    ExpectPlaying("C:\\MIDI\\B.MID", "Beta - B.MID", "second");
    EXPECT_EQ(StoredNumber("CONTLINE"), 2u);
    // Next stops the song; its notice starts the one after it (the prefixed
    // C.MID, from the temporary file).
    sim::Trace().clear();
    Command(IDM_NEXT);
    // A song cut by Next goes on without the 1000 ms wait that follows a song ending by itself.
    EXPECT_EQ(TraceOf({"Sleep 1000"}).size(), 0u);
    // The sequencer is given the temporary file's path, while the status still shows the original
    // name C.MID.
    ExpectPlaying(shell.tempFilePath, "Gamma - C.MID", "after Next");
    EXPECT_EQ(StoredNumber("CONTLINE"), 3u);
    // README.MID is not a MIDI file: shown, skipped; then the sequence ends.
    EndSong();
    EXPECT_EQ(Texts().back(), std::string(kNotMidi) + "\nC:\\MIDI\\README.MID");
    EXPECT_EQ(Captions().back(), kProgram);
    ExpectIdle("end of the folder");
    EXPECT_EQ(StoredNumber("CONTLINE"), 0u);
    EXPECT_EQ(sequence.sourceCursor, NO_CURSOR);
}

TEST_F(ControllerTest, StopDuringASequenceKeepsThePosition) {
    settings.dirPlay = 1;
    StartWith("C:\\MIDI\\A.MID");
    EndSong();
    // SendMessageA runs the handler at once and leaves the stop's notice in the queue. That makes
    // the state in between visible: the song is stopped but its device is still open, and
    // autoAdvance is already 0 so that the notice does not start C.MID. The Pump below delivers
    // the notice, which closes the device.
    SendMessageA(window, WM_COMMAND, IDM_STOP, 0);
    EXPECT_EQ(player.deviceState, Open);
    EXPECT_EQ(player.autoAdvance, 0);
    Pump();
    ExpectIdle("stopped");
    // B was the second song, so 2 stays stored and Resume is offered. A sequence that finishes
    // stores 0 instead.
    EXPECT_EQ(StoredNumber("CONTLINE"), 2u);
    EXPECT_EQ(sequence.sourceCursor, NO_CURSOR);
    EXPECT_FALSE(sim::FindMenuItem(shell.trayMenu, IDM_RESUME)->grayed);
}

TEST_F(ControllerTest, NextSongThatFailsToStartEndsTheSequencePastIt) {
    settings.dirPlay = 1;
    StartWith("C:\\MIDI\\A.MID");
    // The failure is set up only once A is playing, so it hits the open of B and not that of A.
    sim::FailNext("MCI_OPEN", 275);
    EndSong();
    EXPECT_EQ(Captions().back(), "RONDELAY(MCI_OPEN)");
    ExpectIdle("failed next");
    // B was song 2. The stored 3 lies past it, so the saved position does not rest on the song
    // that failed.
    EXPECT_EQ(StoredNumber("CONTLINE"), 3u);
    EXPECT_EQ(sequence.sourceCursor, NO_CURSOR);
}

TEST_F(ControllerTest, CommandLineFilePlaysAndTheProgramEndsAfterIt) {
    std::strcpy(shell.handoffPath, "C:\\MIDI\\A.MID");
    PostMessageA(window, WM_PLAY_CMDLINE, 0, 0);
    Pump();
    ExpectPlaying("C:\\MIDI\\A.MID", "Alpha - A.MID", "command line");
    EXPECT_EQ(player.launchMode, QuitAfterSong);
    // A command-line song leaves the user's saved folder and position alone, unlike a file chosen
    // through Start.
    EXPECT_TRUE(sim::RegistryWrites().empty());
    // Next does nothing for it.
    EXPECT_TRUE(sim::FindMenuItem(shell.trayMenu, IDM_NEXT)->grayed);
    // Folder mode is turned on so that Next is seen to be refused because of how the song was
    // launched, and not merely because folder mode is off.
    settings.dirPlay = 1;
    Command(IDM_NEXT);
    EXPECT_EQ(player.deviceState, Playing);
    EndSong();
    EXPECT_TRUE(Ended());
}

TEST_F(ControllerTest, StopWhileACommandLineFilePlaysEndsTheProgram) {
    std::strcpy(shell.handoffPath, "C:\\MIDI\\C.MID");
    PostMessageA(window, WM_PLAY_CMDLINE, 0, 0);
    Pump();
    ExpectPlaying(shell.tempFilePath, "Gamma - C.MID", "prefixed");
    Command(IDM_STOP);
    EXPECT_TRUE(Ended());
}

TEST_F(ControllerTest, CommandLineFileThatCannotBePlayedEndsTheProgram) {
    const struct {
        const char* path;
        std::vector<std::string> texts;
    } cases[] = {
        {"C:\\MIDI\\README.MID", {std::string(kNotMidi) + "\nC:\\MIDI\\README.MID", kNotFound}},
        {"C:\\MIDI\\NONE.MID", {sim::SystemErrorText(ERROR_FILE_NOT_FOUND), kNotFound}},
        {"", {sim::SystemErrorText(ERROR_PATH_NOT_FOUND), kNotFound}},
    };
    // A command-line start that fails shows two boxes, first the particular reason and then
    // kNotFound, and ends the program because there is no song left to wait for.
    for (const auto& c : cases) {
        // Each case starts a fresh player: the one before has ended.
        NextCase(c.path);
        std::strcpy(shell.handoffPath, c.path);
        PostMessageA(window, WM_PLAY_CMDLINE, 0, 0);
        Pump();
        EXPECT_EQ(Texts(), c.texts) << c.path;
        EXPECT_EQ(Captions(), std::vector<std::string>(c.texts.size(), kProgram)) << c.path;
        EXPECT_TRUE(Ended()) << c.path;
    }
}

TEST_F(ControllerTest, CommandLineSequencerFailureEndsTheProgram) {
    std::strcpy(shell.handoffPath, "C:\\MIDI\\A.MID");
    sim::FailNext("MCI_PLAY", 275);
    PostMessageA(window, WM_PLAY_CMDLINE, 0, 0);
    Pump();
    // When the file is good but the sequencer refuses it, the sequencer's box is the only one;
    // kNotFound does not follow.
    EXPECT_EQ(Captions(), std::vector<std::string>{"RONDELAY(MCI_PLAY)"});
    EXPECT_TRUE(Ended());
}

// --- hand-off -------------------------------------------------------------------

TEST_F(ControllerTest, HandOffWhileIdlePlaysAtOnceAndEndsAfterIt) {
    HandOff("C:\\OTHER\\H.MID");
    ExpectPlaying("C:\\OTHER\\H.MID", "Handed - H.MID", "handed over");
    EXPECT_EQ(player.launchMode, QuitAfterSong);
    EXPECT_STREQ(shell.handoffPath, "C:\\OTHER\\H.MID");
    // The shared object that carries the path must be gone once the hand-off is taken.
    EXPECT_FALSE(sim::NamedObjectExists("RONDELAY.SHARE"));
    EndSong();
    EXPECT_TRUE(Ended());
}

TEST_F(ControllerTest, HandOffOfAnUnplayableFileWhileIdleShowsOnlyItsOwnBox) {
    sim::AddFile("C:\\OTHER\\X.MID", TextFile());
    HandOff("C:\\OTHER\\X.MID");
    EXPECT_EQ(Texts(), std::vector<std::string>{std::string(kNotMidi) + "\nC:\\OTHER\\X.MID"});
    ExpectIdle("unplayable hand-off");
    // The program was idle in the user's hands before the hand-off, so a bad file returns it to
    // idle, where a bad command-line file would end it.
    EXPECT_FALSE(Ended());
}

TEST_F(ControllerTest, HandOffWhileASongPlaysStopsItAndPlaysTheNewFile) {
    settings.dirPlay = 1;
    StartWith("C:\\MIDI\\A.MID");
    // This form of HandOff leaves the queue unpumped, so the waiting state can be checked: the old
    // song is stopped, its device is still open, and the new file waits for the notice.
    HandOff(window, "C:\\OTHER\\H.MID");
    EXPECT_EQ(player.launchMode, HandoffPending);
    EXPECT_EQ(player.autoAdvance, 0);
    EXPECT_EQ(player.deviceState, Open);
    sim::Pump();
    ExpectPlaying("C:\\OTHER\\H.MID", "Handed - H.MID", "after the stop's notice");
    EXPECT_EQ(player.launchMode, QuitAfterSong);
    // The hand-off gives up the folder sequence, so the end of H.MID ends the program and does not
    // go on to B.MID.
    EXPECT_EQ(sequence.sourceCursor, NO_CURSOR);
    EndSong();
    EXPECT_TRUE(Ended());
}

// A further hand-off while the first waits for its stop is taken at once and
// replaces it: the stop's notice plays the last file, and the first never
// opens. A Close that the user chooses after it ends the program once the
// notice, queued before it, has been handled.
TEST_F(ControllerTest, HandOffWhileAnotherWaitsForItsStopReplacesIt) {
    for (bool close : {false, true}) {
        StartWith("C:\\MIDI\\A.MID");
        HandOff(window, "C:\\OTHER\\H.MID");
        ASSERT_EQ(player.launchMode, HandoffPending) << close;
        EXPECT_EQ(HandOff(window, "C:\\MIDI\\B.MID"), HANDOFF_TAKEN) << close;
        if (close)
            SendMessageA(window, WM_COMMAND, IDM_CLOSE, 0);
        Pump();
        if (close) {
            EXPECT_TRUE(Ended()) << close;
            EXPECT_EQ(sim::Window(window), nullptr) << close;
            EXPECT_EQ(TraceOf({"MCI_OPEN C:\\OTHER\\H.MID"}), std::vector<std::string>{}) << close;
        } else {
            ExpectPlaying("C:\\MIDI\\B.MID", "Beta - B.MID", "the last hand-off");
            // Device numbers 1 and 2 with nothing else opened show that the replaced H.MID did not
            // reach the sequencer.
            EXPECT_EQ(TraceOf({"MCI_OPEN"}),
                      (std::vector<std::string>{"MCI_OPEN C:\\MIDI\\A.MID -> 1",
                                                "MCI_OPEN C:\\MIDI\\B.MID -> 2"}));
            EndSong();
            EXPECT_TRUE(Ended());
        }
        // The sender of a hand-off must not be left trying again, whether its file played or the
        // program closed.
        EXPECT_FALSE(RetryingHandOff()) << close;
        EXPECT_TRUE(sim::MessageBoxes().empty()) << close;
        NextCase();
    }
}

TEST_F(ControllerTest, StopWhileAHandOffIsPendingEndsTheProgramAtTheNotice) {
    StartWith("C:\\MIDI\\A.MID");
    HandOff(window, "C:\\OTHER\\H.MID");
    ASSERT_EQ(player.launchMode, HandoffPending);
    // Stop withdraws the waiting file by changing the mode to QuitAfterSong. The device is still
    // open at this point, so the program ends only when the notice is handled.
    SendMessageA(window, WM_COMMAND, IDM_STOP, 0);
    EXPECT_EQ(player.launchMode, QuitAfterSong);
    Pump();
    EXPECT_TRUE(Ended());
}

TEST_F(ControllerTest, PendingHandOffThatCannotBePlayedGoesIdle) {
    StartWith("C:\\MIDI\\A.MID");
    HandOff("C:\\OTHER\\MISSING.MID");
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{sim::SystemErrorText(ERROR_FILE_NOT_FOUND), kNotFound}));
    ExpectIdle("pending hand-off failed");
    // The launch mode that ends the program belongs to a handed-over song that plays; one that
    // fails leaves the program running.
    EXPECT_FALSE(Ended());
}

// Between a Stop and its notice the first device is still open: the hand-off
// waits for the notice, and the two songs are never open together.
TEST_F(ControllerTest, HandOffBetweenStopAndItsNoticeWaitsForTheNotice) {
    StartWith("C:\\MIDI\\A.MID");
    SendMessageA(window, WM_COMMAND, IDM_STOP, 0);
    // This is the gap under test: autoplay is over but device 1 is not closed yet. A hand-off that
    // looked only for a playing song would open device 2 beside it.
    ASSERT_EQ(player.deviceState, Open);
    HandOff(window, "C:\\OTHER\\H.MID");
    EXPECT_EQ(sim::SequencerDevices().size(), 1u);
    EXPECT_EQ(TraceOf({"MCI_OPEN"}).size(), 1u);
    Pump();
    ExpectPlaying("C:\\OTHER\\H.MID", "Handed - H.MID", "after the notice");
    EXPECT_EQ(player.launchMode, QuitAfterSong);
    const auto commands = TraceOf({"MCI_OPEN", "MCI_CLOSE"});
    // The order is the point: device 1 is closed before device 2 is opened.
    EXPECT_EQ(commands, (std::vector<std::string>{"MCI_OPEN C:\\MIDI\\A.MID -> 1", "MCI_CLOSE 1",
                                                  "MCI_OPEN C:\\OTHER\\H.MID -> 2"}));
}

// --- modal waits ------------------------------------------------------------------

// A hand-off that arrives while Start waits in a message box is acted on only
// after Start has finished.
TEST_F(ControllerTest, HandOffDuringAMessageBoxWaitsForTheHandler) {
    // Start shows two boxes for README.MID, so the flag keeps the second one from handing the file
    // over again.
    bool sent = false;
    sim::onMessageBox = [&](const sim::MessageBoxRecord&) {
        if (!sent) {
            sent = true;
            HandOff(window, "C:\\OTHER\\H.MID");
            EXPECT_EQ(sim::SequencerDevices().size(), 0u) << "acted on inside the box";
        }
        return IDOK;
    };
    StartWith("C:\\MIDI\\README.MID");
    // Without this check, a box that did not appear would look like a fault in the hand-off
    // itself.
    ASSERT_TRUE(sent);
    ExpectPlaying("C:\\OTHER\\H.MID", "Handed - H.MID", "after Start");
    EXPECT_EQ(player.launchMode, QuitAfterSong);
    // Start's failure reloaded the settings before the hand-off played.
    EXPECT_EQ(sim::RegistryWrites().size(), 0u);
}

// A notice that arrives while the About box is open is handled at once: the
// folder goes on with its next song while About stays open.
TEST_F(ControllerTest, NoticeDuringADialogIsHandledWhileItIsOpen) {
    settings.dirPlay = 1;
    StartWith("C:\\MIDI\\A.MID");
    sim::onDialog = [&](HWND dialog, int) {
        ASSERT_TRUE(sim::EndPlay());
        // This pump runs inside the dialog's callback, so the notice is delivered while About is
        // still open. The button press after it lets the Command below return.
        sim::Pump();
        ExpectPlaying("C:\\MIDI\\B.MID", "Beta - B.MID", "inside About");
        sim::PressButton(dialog, IDOK);
    };
    Command(IDM_ABOUT);
    ExpectPlaying("C:\\MIDI\\B.MID", "Beta - B.MID", "after About");
}

// A hand-off inside the tone generator's error box of the command-line start
// is the user's later choice: the command-line song is not started and cut,
// the handed-over one plays, and the program does not end in between.
TEST_F(ControllerTest, HandOffDuringAHandlerPlaysInsteadOfItsSong) {
    std::strcpy(shell.handoffPath, "C:\\MIDI\\A.MID");
    // Resetting the tone generator for each song makes the start open the MIDI output before the
    // sequencer. The failure set on the next line therefore raises a box while A.MID is not yet
    // open.
    settings.resetEachSong = 1;
    sim::FailNext("midiOutOpen", MMSYSERR_ALLOCATED);
    sim::onMessageBox = [&](const sim::MessageBoxRecord& box) {
        if (box.caption == "RONDELAY (TGINIT) ERROR)")
            HandOff(window, "C:\\OTHER\\H.MID");
        return IDOK;
    };
    PostMessageA(window, WM_PLAY_CMDLINE, 0, 0);
    Pump();
    // H.MID gets device 1, which proves that A.MID was not opened first and then cut.
    EXPECT_EQ(TraceOf({"MCI_OPEN"}), std::vector<std::string>{"MCI_OPEN C:\\OTHER\\H.MID -> 1"});
    ExpectPlaying("C:\\OTHER\\H.MID", "Handed - H.MID", "after the box");
    EXPECT_EQ(player.launchMode, QuitAfterSong);
    // The command-line start that was given up would normally end the program; here that end must
    // not have been set going.
    EXPECT_EQ(player.programEnd, NotEnding);
    EXPECT_EQ(Captions(), std::vector<std::string>{"RONDELAY (TGINIT) ERROR)"});
}

// --- shutdown --------------------------------------------------------------------

TEST_F(ControllerTest, ShutdownStopsAndClosesWithoutWaiting) {
    settings.dirPlay = 1;
    StartWith("C:\\MIDI\\A.MID");
    // Starting the folder writes settings and sends commands of its own. Clearing both logs leaves
    // only what the shutdown does.
    sim::Trace().clear();
    sim::RegistryWrites().clear();
    SendMessageA(window, WM_COMMAND, IDM_CLOSE, 0);
    Pump();
    EXPECT_TRUE(Ended());
    EXPECT_EQ(TraceOf({"MCI_"}), (std::vector<std::string>{"MCI_STOP 1", "MCI_CLOSE 1"}));
    EXPECT_FALSE(sim::TrayShown());
    EXPECT_EQ(sequence.sourceCursor, NO_CURSOR);
    // The shutdown saves nothing, so the position stored when the song started stays as it was.
    EXPECT_TRUE(sim::RegistryWrites().empty());
}

TEST_F(ControllerTest, TrayDoubleClickRunsTheDefaultCommand) {
    sim::onOpenDialog = [](const sim::OpenDialogRecord&) {
        return std::optional<std::string>("C:\\MIDI\\A.MID");
    };
    // The last argument is the mouse message, as the tray passes it. The same double click means
    // Start when idle and Stop when a song plays, so it is sent twice.
    SendMessageA(window, WM_TRAYNOTIFY, 1, WM_LBUTTONDBLCLK);
    ExpectPlaying("C:\\MIDI\\A.MID", "Alpha - A.MID", "double click starts");
    SendMessageA(window, WM_TRAYNOTIFY, 1, WM_LBUTTONDBLCLK);
    // The second double click has only stopped the song; the device stays open until the Pump
    // delivers the notice.
    EXPECT_EQ(player.deviceState, Open);
    Pump();
    ExpectIdle("double click stops");
}

} // namespace
