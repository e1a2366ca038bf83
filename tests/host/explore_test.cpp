// The explorer inside the host tests: a fixed range of seeds, each a whole
// life of a user with the program, and the faults it found, each as the
// replay of its schedule written out by hand.
#include "tests/explore/explorer.h"
#include "tests/host/player.h"

#include "resources/resource.h"

#include <cstdio>
#include <functional>
#include <optional>

namespace {

// Seeds 1 to 4000 in eight shards that CTest runs side by side, each some
// 12 s under the sanitizers (a life is some 40 steps), and a shard each near
// 2^63 and at the end of the seeds, where the schedule's numbers are as
// large as they get.
struct Shard {
    uint64_t first, count;
};
class Explorer : public ::testing::TestWithParam<Shard> {};

TEST_P(Explorer, ThousandsOfLivesKeepEveryInvariant) {
    const uint64_t first = GetParam().first;
    const uint64_t count = GetParam().count;
    long steps = 0, checks = 0;
    for (uint64_t i = 0; i < count; i++) {
        const explore::Outcome out = explore::RunSeed(first + i);
        steps += out.steps;
        checks += out.checks;
        if (!out.finding.empty())
            ADD_FAILURE() << explore::Describe(out);
    }
    std::printf("explorer: seeds %llu to %llu, %ld steps, %ld invariant checks\n",
                static_cast<unsigned long long>(first),
                static_cast<unsigned long long>(first + count - 1), steps, checks);
    EXPECT_GT(steps, static_cast<long>(count));
}

INSTANTIATE_TEST_SUITE_P(Seeds, Explorer,
                         ::testing::Values(Shard{1, 500}, Shard{501, 500}, Shard{1001, 500},
                                           Shard{1501, 500}, Shard{2001, 500}, Shard{2501, 500},
                                           Shard{3001, 500}, Shard{3501, 500},
                                           Shard{1ull << 63, 500}, Shard{~0ull - 499, 500}),
                         [](const ::testing::TestParamInfo<Shard>& shard) {
                             return "From" + std::to_string(shard.param.first);
                         });

class ExplorerFinding : public PlayerTest {
  protected:
    void SetUp() override {
        PlayerTest::SetUp();
        sim::AddFile("C:\\MIDI\\A.MID", Song("Alpha"));
    }
    void TearDown() override {
        sim::onMessageBox = nullptr;
        sim::onOpenDialog = nullptr;
        PlayerTest::TearDown();
    }
    // The session ends inside the first box with this caption.
    void EndSessionInBox(const std::string& caption) {
        sim::onMessageBox = [this, caption](const sim::MessageBoxRecord& box) {
            if (box.caption == caption && player.programEnd != EndDone)
                SendMessageA(window, WM_ENDSESSION, 1, 0);
            return IDOK;
        };
    }
};

// The tone generator cannot be reset, and the session ends inside its error
// box: the song then must not open.
TEST_F(ExplorerFinding, NoSongOpensAfterTheSessionEndedInTheResetBox) {
    settings.resetEachSong = 1;
    sim::FailNext("midiOutOpen", MMSYSERR_ALLOCATED);
    EndSessionInBox("RONDELAY (TGINIT) ERROR)");
    StartWith("C:\\MIDI\\A.MID");
    EXPECT_EQ(Captions(), std::vector<std::string>{"RONDELAY (TGINIT) ERROR)"});
    EXPECT_EQ(player.programEnd, EndDone);
    EXPECT_TRUE(TraceOf({"MCI_"}).empty());
    EXPECT_TRUE(sim::SequencerDevices().empty());
}

// What the program opens, so that a test can tell that nothing more was
// opened once Shutdown had run.
struct Opened {
    int files = sim::CallCount("CreateFileA");
    int searches = sim::CallCount("FindFirstFileW");
    int extractions = sim::CallCount("UnlhaExtractMem");
    int keys = sim::CallCount("RegCreateKeyExA") + sim::CallCount("RegOpenKeyExA");
    bool operator==(const Opened& o) const {
        return files == o.files && searches == o.searches && extractions == o.extractions &&
               keys == o.keys;
    }
};

// The session ends while the open-file dialog is open; the user's choice
// then comes back to a program that has shut down: nothing is read.
TEST_F(ExplorerFinding, AChoiceMadeAfterTheSessionEndedOpensNothing) {
    std::optional<Opened> atShutdown;
    sim::onOpenDialog = [&](const sim::OpenDialogRecord&) {
        SendMessageA(window, WM_ENDSESSION, 1, 0);
        atShutdown = Opened{};
        return std::optional<std::string>("C:\\MIDI\\A.MID");
    };
    Command(IDM_START);
    ASSERT_TRUE(atShutdown);
    EXPECT_TRUE(*atShutdown == Opened{});
    EXPECT_TRUE(sim::MessageBoxes().empty());
    EXPECT_TRUE(TraceOf({"MCI_"}).empty());
}

// A table of sequences that meet a file or entry that is not a MIDI file;
// the session ends inside its box. The sequence must not go on to the next file, search
// the folder again, or read the settings back.
TEST_F(ExplorerFinding, ASequenceStopsWhenTheSessionEndedInsideAnEntrysBox) {
    struct Case {
        const char* what;
        std::function<void(HWND)> start;
    };
    const Case cases[] = {
        {"Resume of a folder: the search starts over when too few songs are found",
         [](HWND w) {
             settings.contLine = 3;
             std::strcpy(settings.contDir, "C:\\SEQ\\");
             PostMessageA(w, WM_RESUME, 0, 0);
         }},
        {"Start of an archive: the next entry is extracted",
         [](HWND w) {
             sim::onOpenDialog = [](const sim::OpenDialogRecord&) {
                 return std::optional<std::string>("C:\\SEQ.LZH");
             };
             PostMessageA(w, WM_COMMAND, IDM_START, 0);
         }},
        {"Start of an archive with no song: the settings are read back",
         [](HWND w) {
             sim::onOpenDialog = [](const sim::OpenDialogRecord&) {
                 return std::optional<std::string>("C:\\EMPTY.LZH");
             };
             PostMessageA(w, WM_COMMAND, IDM_START, 0);
         }},
    };
    for (const Case& c : cases) {
        sim::InstallArchiveLibrary();
        LoadArchiveLibrary();
        sim::AddFile("C:\\SEQ\\A.MID", Song("Alpha"));
        sim::AddFile("C:\\SEQ\\B.MID", TextFile());
        AddArchive("C:\\SEQ.LZH", {{"A.MID", TextFile()}, {"B.MID", Song("Beta")}});
        AddArchive("C:\\EMPTY.LZH", {{"README.TXT", TextFile()}});
        std::optional<Opened> atShutdown;
        sim::onMessageBox = [&](const sim::MessageBoxRecord&) {
            if (!atShutdown) {
                SendMessageA(window, WM_ENDSESSION, 1, 0);
                atShutdown = Opened{};
            }
            return IDOK;
        };
        c.start(window);
        Pump();
        ASSERT_TRUE(atShutdown) << c.what;
        EXPECT_TRUE(*atShutdown == Opened{}) << c.what;
        EXPECT_TRUE(TraceOf({"MCI_OPEN"}).empty()) << c.what;
        sim::onMessageBox = nullptr;
        sim::onOpenDialog = nullptr;
        FreeArchiveLibrary(); // as the message loop's end does
        NextCase(c.what);
    }
}

} // namespace

namespace {

// A folder sequence cannot search on when its song ends, and the session
// ends inside the error box: the search that Shutdown has closed is not
// closed a second time.
TEST_F(ExplorerFinding, AFailedSearchClosesOnlyWhatShutdownLeftOpen) {
    sim::AddFile("C:\\MIDI\\B.MID", Song("Beta"));
    settings.dirPlay = 1;
    StartWith("C:\\MIDI\\A.MID");
    ASSERT_EQ(PlayingPath(), "C:\\MIDI\\A.MID");
    sim::FailNext("FindNextFileW", ERROR_ACCESS_DENIED);
    EndSessionInBox(kProgram);
    EndSong();
    EXPECT_EQ(Captions(), std::vector<std::string>{kProgram});
    EXPECT_EQ(player.programEnd, EndDone);
    EXPECT_TRUE(sim::Misuses().empty());
    EXPECT_EQ(sequence.sourceCursor, NO_CURSOR);
}

} // namespace

namespace {

// Started with /w, the user chooses Resume from the menu during the wait;
// the resume that start-up posts after the wait then finds the song
// playing and must not open a second one over it.
TEST_F(ExplorerFinding, TheDelayedResumeDoesNotStartOverTheUsersSong) {
    sim::AddFile("C:\\MIDI\\B.MID", Song("Beta"));
    settings.contLine = 1;
    std::strcpy(settings.contDir, "C:\\MIDI\\");
    PostMessageA(window, WM_COMMAND, IDM_RESUME, 0);
    PostMessageA(window, WM_RESUME, 0, 0);
    Pump();
    ExpectPlaying("C:\\MIDI\\A.MID", "Alpha - A.MID", "the user's resume");
    EXPECT_EQ(TraceOf({"MCI_OPEN"}).size(), 1u);
    EXPECT_EQ(sim::PeakSequencerDevices(), 1);
}

} // namespace

namespace {

// A value of a group cannot be written, and the session ends inside the
// write error's box: the values after it are not written.
TEST_F(ExplorerFinding, NoValueIsWrittenAfterTheSessionEndedInAWriteErrorBox) {
    sim::RegistryCreateKey("Software\\TALVIK\\RONDELAY");
    sim::FailNext("RegSetValueExA", ERROR_ACCESS_DENIED);
    EndSessionInBox("ＲＯＮＤＥＬＡＹ（レジストリの書き込み）");
    sim::RegistryWrites().clear();
    SaveSettings(window, SETTINGS_OPTIONS);
    EXPECT_EQ(Captions(), std::vector<std::string>{"ＲＯＮＤＥＬＡＹ（レジストリの書き込み）"});
    EXPECT_EQ(player.programEnd, EndDone);
    EXPECT_EQ(sim::RegistryWrites(), std::vector<std::string>{});
}

} // namespace

namespace {

// Start on a file that is not a MIDI file; the settings cannot be read back
// afterwards. The record keeps what it held, so the tray icon that useTray
// stands for is still removed at the end.
TEST_F(ExplorerFinding, AFailedReloadKeepsTheSettingsAndTheTrayIconGoesAtTheEnd) {
    sim::AddFile("C:\\MIDI\\TEXT.MID", TextFile());
    settings.dirPlay = 0;
    settings.loopPlay = 1;
    sim::onMessageBox = [](const sim::MessageBoxRecord& box) {
        if (box.caption == "ＭＩＤＩファイル選択" && sim::CallCount("RegCreateKeyExA") == 0)
            sim::FailNext("RegCreateKeyExA", ERROR_ACCESS_DENIED);
        return IDOK;
    };
    StartWith("C:\\MIDI\\TEXT.MID");
    ASSERT_EQ(Captions().back(), "ＲＯＮＤＥＬＡＹ（レジストリの読み込み）");
    EXPECT_EQ(settings.useTray, 1u);
    EXPECT_EQ(settings.loopPlay, 1u);
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(sim::TrayShown());
}

} // namespace

namespace {

// A hand-off plays while the Options dialog is open, at the raised
// priority; the user switches "do not raise the priority" on and presses
// OK: the priority is normal at once, and stays so when the song ends.
TEST_F(ExplorerFinding, ThePriorityIsLoweredWhenTheOptionIsSwitchedOnDuringASong) {
    sim::onDialog = [this](HWND dialog, int) {
        HandOff(window, "C:\\MIDI\\A.MID");
        EXPECT_EQ(sim::PriorityClass(), static_cast<DWORD>(HIGH_PRIORITY_CLASS));
        sim::ToggleCheck(dialog, IDC_PRI);
        sim::PressButton(dialog, IDOK);
    };
    Command(IDM_OPTIONS);
    sim::onDialog = nullptr;
    ASSERT_EQ(settings.keepPriority, 1u);
    EXPECT_EQ(sim::PriorityClass(), static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
    EndSong();
    EXPECT_EQ(sim::PriorityClass(), static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
}

} // namespace

namespace {

// A hand-off plays while the Options dialog is open, and the user switches
// the tray on or off in it: the new place shows the song, not idle.
TEST_F(ExplorerFinding, ASwitchOfModeShowsTheSongThatPlays) {
    for (const bool toTray : {true, false}) {
        const char* what = toTray ? "to the tray" : "to the window";
        if (toTray) {
            TrayDelete(window);
            settings.useTray = 0;
            sim::RegistrySetNumber("Software\\TALVIK\\RONDELAY", "TRAY", 0);
        }
        sim::onDialog = [this](HWND dialog, int) {
            HandOff(window, "C:\\MIDI\\A.MID");
            sim::ToggleCheck(dialog, IDC_TRAY);
            sim::PressButton(dialog, IDOK);
        };
        Command(IDM_OPTIONS);
        sim::onDialog = nullptr;
        ASSERT_EQ(settings.useTray, toTray ? 1u : 0u) << what;
        ASSERT_EQ(PlayingPath(), "C:\\MIDI\\A.MID") << what;
        if (toTray) {
            EXPECT_EQ(Tip(), "Alpha - A.MID") << what;
            EXPECT_EQ(sim::IconName(sim::TrayIcon().hIcon), "small 101") << what;
        } else {
            EXPECT_EQ(sim::Window(window)->text, "Alpha - A.MID") << what;
            EXPECT_EQ(sim::IconName(sim::Window(window)->classIcon), "large 101") << what;
        }
        Command(IDM_STOP);
        NextCase(what);
    }
}

} // namespace

namespace {

// The session ends while the Options dialog is open, and the user then
// switches the tray on and presses OK: after Shutdown no icon is added.
TEST_F(ExplorerFinding, OptionsAddsNoTrayIconAfterTheSessionEnded) {
    TrayDelete(window);
    settings.useTray = 0;
    sim::RegistrySetNumber("Software\\TALVIK\\RONDELAY", "TRAY", 0);
    sim::onDialog = [this](HWND dialog, int) {
        SendMessageA(window, WM_ENDSESSION, 1, 0);
        sim::ToggleCheck(dialog, IDC_TRAY);
        sim::PressButton(dialog, IDOK);
    };
    const size_t trayCalls = sim::TrayCalls().size();
    Command(IDM_OPTIONS);
    sim::onDialog = nullptr;
    EXPECT_EQ(player.programEnd, EndDone);
    EXPECT_FALSE(sim::TrayShown());
    EXPECT_EQ(sim::TrayCalls().size(), trayCalls);
    EXPECT_TRUE(sim::Timers().empty());
}

} // namespace

namespace {

// OK in the Options dialog: a value cannot be written, and a close arrives
// while its error box is open. The other values are still written, and the
// program ends once the dialog has closed.
TEST_F(ExplorerFinding, ACloseInsideTheOptionsSaveWaitsForTheDialog) {
    sim::onDialog = [](HWND dialog, int) {
        sim::ToggleCheck(dialog, IDC_LOOPPLAY);
        sim::FailNext("RegSetValueExA", ERROR_ACCESS_DENIED); // DIRPLAY
        sim::PressButton(dialog, IDOK);
    };
    sim::onMessageBox = [this](const sim::MessageBoxRecord&) {
        PostMessageA(window, WM_CLOSE, 0, 0);
        return IDOK;
    };
    Command(IDM_OPTIONS);
    sim::onDialog = nullptr;
    EXPECT_EQ(Captions(), std::vector<std::string>{"ＲＯＮＤＥＬＡＹ（レジストリの書き込み）"});
    EXPECT_EQ(StoredNumber("LOOPPLAY"), 1u);
    EXPECT_EQ(StoredText("ETCNAME"), "");
    EXPECT_TRUE(Ended());
    EXPECT_EQ(player.programEnd, EndDone);
}

} // namespace

namespace {

// Two commands for a dialog are queued (the user chose Options twice from a
// busy program's menu): the second reaches the window inside the first
// dialog and is dropped, as a command that no longer fits is.
TEST_F(ExplorerFinding, NoDialogOpensOverAnother) {
    const UINT second[] = {IDM_OPTIONS, IDM_ABOUT};
    for (const UINT command : second) {
        int dialogs = 0;
        sim::onDialog = [&](HWND dialog, int) {
            dialogs++;
            sim::PressButton(dialog, IDOK);
        };
        PostMessageA(window, WM_COMMAND, IDM_OPTIONS, 0);
        PostMessageA(window, WM_COMMAND, command, 0);
        Pump();
        EXPECT_EQ(dialogs, 1) << command;
        sim::onDialog = nullptr;
    }
}

} // namespace

namespace {

// A failed start reads the settings back; the tray mode in effect stays,
// whether the stored TRAY cannot be read or says otherwise (its save
// failed), so the icon still goes at the end.
TEST_F(ExplorerFinding, AReloadKeepsTheTrayModeInEffect) {
    for (const bool unreadable : {true, false}) {
        const char* what = unreadable ? "TRAY cannot be read" : "TRAY stored as 0";
        sim::AddFile("C:\\MIDI\\TEXT.MID", TextFile());
        if (!unreadable)
            sim::RegistrySetNumber("Software\\TALVIK\\RONDELAY", "TRAY", 0);
        sim::onMessageBox = [unreadable](const sim::MessageBoxRecord&) {
            // DIRPLAY, LOOPPLAY, INIT and PRI are read before TRAY.
            if (unreadable && sim::CallCount("RegQueryValueExA") == 0)
                sim::FailNext("RegQueryValueExA", ERROR_ACCESS_DENIED, 4);
            return IDOK;
        };
        StartWith("C:\\MIDI\\TEXT.MID");
        sim::onMessageBox = nullptr;
        ASSERT_GT(sim::CallCount("RegQueryValueExA"), 4) << what;
        EXPECT_EQ(settings.useTray, 1u) << what;
        ExpectIdle(what);
        SendMessageA(window, WM_CLOSE, 0, 0);
        EXPECT_FALSE(sim::TrayShown()) << what;
        NextCase(what);
    }
}

} // namespace

namespace {

// OK in the Options dialog with "do not raise the priority" switched on,
// while a handed-over song plays at the raised priority; the save's error
// box is open when that song's notice comes (a second hand-off, of a file
// that does not play, stopped it). The priority is lowered all the same.
TEST_F(ExplorerFinding, ASongsEndLowersThePriorityItRaisedWhateverTheOptionSaysNow) {
    sim::AddFile("C:\\MIDI\\TEXT.MID", TextFile());
    sim::onDialog = [this](HWND dialog, int) {
        HandOff(window, "C:\\MIDI\\A.MID");
        sim::ToggleCheck(dialog, IDC_PRI);
        sim::FailNext("RegSetValueExA", ERROR_ACCESS_DENIED);
        sim::PressButton(dialog, IDOK);
    };
    sim::onMessageBox = [this](const sim::MessageBoxRecord& box) {
        if (box.caption == "ＲＯＮＤＥＬＡＹ（レジストリの書き込み）")
            HandOff(window, "C:\\MIDI\\TEXT.MID");
        return IDOK;
    };
    Command(IDM_OPTIONS);
    sim::onDialog = nullptr;
    ASSERT_EQ(settings.keepPriority, 1u);
    ExpectIdle("the second file did not play");
    EXPECT_EQ(sim::PriorityClass(), static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
}

} // namespace

namespace {

// Resume runs inside the Options dialog (start-up's /w posted it while
// Options was queued), and OK then stores the folder option as the dialog
// showed it, off. The folder song's end goes idle as a single file's does,
// its search still open; an archive handed over later starts its listing.
// The search is closed all the same.
TEST_F(ExplorerFinding, ANewSequenceClosesTheSearchThatAnOldOneLeftOpen) {
    sim::InstallArchiveLibrary();
    LoadArchiveLibrary();
    sim::AddFile("C:\\MIDI\\B.MID", Song("Beta"));
    AddArchive("C:\\P.LZH", {{"E.MID", Song("Entry")}});
    settings.contLine = 1;
    std::strcpy(settings.contDir, "C:\\MIDI\\");
    sim::onDialog = [this](HWND dialog, int) {
        PostMessageA(window, WM_RESUME, 0, 0);
        sim::Pump();
        sim::PressButton(dialog, IDOK);
    };
    Command(IDM_OPTIONS);
    sim::onDialog = nullptr;
    ASSERT_EQ(PlayingPath(), "C:\\MIDI\\A.MID");
    ASSERT_EQ(settings.dirPlay, 0u);
    EndSong();
    HandOff("C:\\P.LZH");
    EXPECT_EQ(PlayingPath(), "C:\\TEMP\\RONDELAY_TEMP_FILE.MID");
    for (const auto& line : sim::OpenObjects())
        EXPECT_EQ(line.rfind("search", 0), std::string::npos) << line;
    Command(IDM_STOP);
    FreeArchiveLibrary();
}

} // namespace

namespace {

// OK in the Options dialog switches the tray off, and the session ends
// inside the save's error box, before the icon was removed: Shutdown
// removes it all the same.
TEST_F(ExplorerFinding, TheTrayIconGoesWhenTheSessionEndsInsideTheSwitchToTheWindow) {
    sim::onDialog = [](HWND dialog, int) {
        sim::ToggleCheck(dialog, IDC_TRAY);
        sim::FailNext("RegSetValueExA", ERROR_ACCESS_DENIED);
        sim::PressButton(dialog, IDOK);
    };
    EndSessionInBox("ＲＯＮＤＥＬＡＹ（レジストリの書き込み）");
    Command(IDM_OPTIONS);
    sim::onDialog = nullptr;
    ASSERT_EQ(player.programEnd, EndDone);
    EXPECT_EQ(settings.useTray, 0u);
    EXPECT_FALSE(sim::TrayShown());
}

} // namespace

namespace {

// A folder sequence resumes inside the Options dialog; OK then stores the
// folder option as the user left it in the dialog. The Next item follows
// it: offered with folder play on, greyed with it off.
TEST_F(ExplorerFinding, NextFollowsTheFolderOptionThatOptionsStored) {
    sim::AddFile("C:\\MIDI\\B.MID", Song("Beta"));
    for (const bool folderPlay : {false, true}) {
        const char* what = folderPlay ? "folder play checked" : "folder play left unchecked";
        settings.contLine = 1;
        std::strcpy(settings.contDir, "C:\\MIDI\\");
        sim::onDialog = [this, folderPlay](HWND dialog, int) {
            PostMessageA(window, WM_RESUME, 0, 0);
            sim::Pump();
            if (folderPlay)
                sim::ToggleCheck(dialog, IDC_DIRPLAY);
            sim::PressButton(dialog, IDOK);
        };
        Command(IDM_OPTIONS);
        sim::onDialog = nullptr;
        ASSERT_EQ(PlayingPath(), "C:\\MIDI\\A.MID") << what;
        ASSERT_EQ(settings.dirPlay, folderPlay ? 1u : 0u) << what;
        for (HMENU menu : {shell.systemMenu, shell.trayMenu})
            EXPECT_EQ(sim::FindMenuItem(menu, IDM_NEXT)->grayed, !folderPlay) << what;
        Command(IDM_STOP);
        NextCase(what);
        sim::AddFile("C:\\MIDI\\B.MID", Song("Beta"));
    }
}

} // namespace

namespace {

// Inside the Options dialog the user gives Start and closes the program in
// its open-file dialog; once Start is over the close waits for the Options.
// A file handed over then finds a player that waits for its user: it is
// taken at once, calls the close off and plays, and the program stays.
TEST_F(ExplorerFinding, AHandOffWhileACloseWaitsForTheOptionsIsTakenAndPlays) {
    sim::AddFile("C:\\MIDI\\B.MID", Song("Beta"));
    sim::onOpenDialog = [this](const sim::OpenDialogRecord&) {
        SendMessageA(window, WM_CLOSE, 0, 0);
        return std::optional<std::string>("C:\\MIDI\\A.MID");
    };
    LRESULT answer = 0;
    sim::onDialog = [&](HWND dialog, int) {
        SendMessageA(window, WM_COMMAND, IDM_START, 0);
        answer = HandOff(window, "C:\\MIDI\\B.MID");
        sim::PressButton(dialog, IDCANCEL);
    };
    Command(IDM_OPTIONS);
    sim::onDialog = nullptr;
    EXPECT_EQ(answer, HANDOFF_TAKEN);
    EXPECT_FALSE(Ended());
    EXPECT_EQ(player.programEnd, NotEnding);
    ExpectPlaying("C:\\MIDI\\B.MID", "Beta - B.MID", "handed over");
    EXPECT_TRUE(sim::MessageBoxes().empty());
}

} // namespace

namespace {

// Options' OK cannot write its first value; inside the box the user gives
// Start for a file that has gone, and that failure undoes itself by reading
// the stored values back. The save goes on with what the user chose in the
// dialog, and the player keeps it.
TEST_F(ExplorerFinding, AStartThatFailsInsideTheOptionsSaveLeavesTheUsersChoices) {
    settings.routePorts = 1;
    sim::onDialog = [](HWND dialog, int) {
        sim::ToggleCheck(dialog, IDC_LOOPPLAY);
        sim::ToggleCheck(dialog, IDC_PRI);
        sim::SelectLine(dialog, IDC_PORT_XG, 2);
        sim::FailNext("RegSetValueExA", ERROR_ACCESS_DENIED); // DIRPLAY
        sim::PressButton(dialog, IDOK);
    };
    bool started = false;
    sim::onMessageBox = [this, &started](const sim::MessageBoxRecord&) {
        if (!started) {
            started = true;
            StartWith("C:\\MIDI\\GONE.MID");
        }
        return IDOK;
    };
    Command(IDM_OPTIONS);
    sim::onDialog = nullptr;
    ASSERT_TRUE(started);
    EXPECT_EQ(StoredNumber("LOOPPLAY"), 1u);
    EXPECT_EQ(StoredNumber("PRI"), 1u);
    EXPECT_EQ(StoredNumber("XG"), 2u);
    EXPECT_EQ(StoredText("XGNAME"), "Port B");
    EXPECT_EQ(settings.loopPlay, 1u);
    EXPECT_EQ(settings.keepPriority, 1u);
    EXPECT_EQ(settings.portXG, 2u);
    EXPECT_STREQ(settings.nameXG, "Port B");
}

} // namespace

namespace {

// A handed-over song ends while About is open: the end waits for the user.
// A file handed over then, inside the box of a hand-off whose block would
// not close, calls the end off and plays once About is closed; nothing is
// stopped that no longer plays (seed 5457187).
TEST_F(ExplorerFinding, AFileHandedOverAfterTheHandedSongEndedInAboutPlays) {
    sim::AddFile("C:\\MIDI\\B.MID", Song("Beta"));
    HandOff("C:\\MIDI\\A.MID");
    ASSERT_EQ(PlayingPath(), "C:\\MIDI\\A.MID");
    ASSERT_EQ(player.launchMode, QuitAfterSong);
    LRESULT inBox = 0;
    sim::onMessageBox = [&](const sim::MessageBoxRecord&) {
        inBox = HandOff(window, "C:\\MIDI\\B.MID");
        return IDOK;
    };
    LRESULT failed = 0;
    sim::onDialog = [&](HWND dialog, int) {
        EndSong();
        sim::FailNext("CloseHandle", ERROR_INVALID_HANDLE);
        failed = HandOff(window, "C:\\MIDI\\A.MID");
        sim::PressButton(dialog, IDOK);
    };
    Command(IDM_ABOUT);
    sim::onDialog = nullptr;
    sim::onMessageBox = nullptr;
    EXPECT_EQ(failed, HANDOFF_FAILED);
    EXPECT_EQ(inBox, HANDOFF_TAKEN);
    EXPECT_EQ(Captions(), std::vector<std::string>{"RONDELAY(CLOSE SHARED MEMORY)"});
    EXPECT_FALSE(Ended());
    ExpectPlaying("C:\\MIDI\\B.MID", "Beta - B.MID", "handed over in the box");
}

} // namespace
