// The Windows 95, 98 and Me family, whose wide calls but a few are stubs
// that fail with ERROR_CALL_NOT_IMPLEMENTED: every road a path comes in by
// (the command line, the temp folder, the open-file dialog, folder play and
// an archive's entry) falls back to the A calls, which are exact there, and
// a wide call that an extra layer adds is used as on NT.
#include "tests/host/player.h"

#include <functional>

namespace {

HINSTANCE const kInstance = reinterpret_cast<HINSTANCE>(0x400000);
const char kKey[] = "Software\\TALVIK\\RONDELAY";
// ソ is 83 5C: a trail byte that is a backslash.
const char kJapanese[] = "C:\\MIDI\\ソング.mid";
// Where a song that cannot play from its own file is expected to play from: the prefixed song and
// the archive entry below both end up here.
const char kTemp[] = "C:\\TEMP\\RONDELAY_TEMP_FILE.MID";

// One version of the family; the three numbers go to sim::SetWindowsVersion as they stand.
struct System {
    const char* name;
    DWORD major, minor, platform;
};
const System kSystems[] = {{"Windows 95", 4, 0, VER_PLATFORM_WIN32_WINDOWS},
                           {"Windows 98", 4, 10, 0},
                           {"Windows Me", 4, 90, 0}};

// The path open on the first sequencer device that is playing. With none playing the text is
// empty, which equals no expected path, so a silent player fails the comparison.
std::string PlayingPath() {
    for (const auto& d : sim::SequencerDevices())
        if (d.playing)
            return d.path;
    return "";
}

// --- start-up ----------------------------------------------------------------------

class Win9xStartupTest : public HostTest {
  protected:
    // Optional step for a test that must act in mid-song. Run calls it once, after noting the path
    // and the tip and before ending the song.
    std::function<void()> whilePlaying;

    void SetUp() override {
        HostTest::SetUp();
        whilePlaying = nullptr;
        sim::SetMidiOutDevices({"Port A"});
        sim::RegistrySetNumber(kKey, "TRAY", 1);
        sim::AddFile("C:\\MIDI\\A.MID", Song("Alpha"));
        sim::AddFile(kJapanese, Song("Japanese"));
        sim::AddFile("C:\\MIDI\\P.MID", PrefixedSong("Prefixed"));
    }
    // Runs the program as it was started; once it waits, what plays is
    // noted and the song ends, then the user closes the window.
    int Run(std::string* played, std::string* tip) {
        // Tells the first idle pass, which notes and ends the song, from the later ones, which
        // close the window.
        bool acted = false;
        // The loop goes on while the program has nothing to do. If ending the song queues a
        // message, the loop stops there and the program handles it first; the close is then posted
        // at the next idle. If nothing was queued, the same call goes round again and posts the
        // close at once.
        sim::onIdle = [&] {
            while (sim::Queue().empty() && !sim::QuitPosted()) {
                if (!acted) {
                    acted = true;
                    *played = PlayingPath();
                    *tip = sim::TrayIcon().szTip;
                    // The notes are already taken, so whatever the hook starts cannot change what
                    // Run reports.
                    if (whilePlaying)
                        whilePlaying();
                    sim::EndPlay();
                    continue;
                }
                if (HWND window = sim::FindWindowOfClass("RONDELAY"))
                    PostMessageA(window, WM_CLOSE, 0, 0);
                return;
            }
        };
        const int code = RunProgram(kInstance);
        // The handler holds references to this call's locals and must not outlive it.
        sim::onIdle = nullptr;
        return code;
    }
};

// Three systems times three songs, nine full runs. In the first row the tip keeps what follows the
// 5C byte of ソ, hence ング.mid, while the path played stays whole. In the second the unquoted path
// ends at the space, so "more" is dropped.
TEST_F(Win9xStartupTest, CommandLineAndTempFolderComeFromTheACalls) {
    const struct {
        const char* argument;
        const char* played;
        const char* tip;
    } songs[] = {
        {"\"C:\\MIDI\\ソング.mid\"", kJapanese, "Japanese - ング.mid"},
        {"C:\\MIDI\\A.MID more", "C:\\MIDI\\A.MID", "Alpha - A.MID"},
        // The temporary copy goes to the A call's temp folder.
        {"C:\\MIDI\\P.MID", kTemp, "Prefixed - P.MID"},
    };
    for (const System& system : kSystems) {
        for (const auto& song : songs) {
            const std::string what = std::string(system.name) + ", " + song.argument;
            sim::SetWindowsVersion(system.major, system.minor, system.platform);
            sim::SetAnsiCommandLine(std::string("C:\\WINDOWS\\RONDELAY.EXE ") + song.argument);
            std::string played, tip;
            EXPECT_EQ(Run(&played, &tip), 0) << what;
            EXPECT_EQ(played, song.played) << what;
            EXPECT_EQ(tip, song.tip) << what;
            // Expected for all three songs, also the two that play from their own file: the temp
            // path is set whether or not a copy is made.
            EXPECT_STREQ(shell.tempFilePath, kTemp) << what;
            EXPECT_TRUE(sim::MessageBoxes().empty()) << what;
            // Exactly one call per run, so the counts have to start afresh for each case.
            EXPECT_EQ(sim::CallCount("GetCommandLineA"), 1) << what;
            EXPECT_EQ(sim::CallCount("GetTempPathA"), 1) << what;
            NextCase(what);
        }
    }
}

// The switch takes the place of a path: the song comes from the folder in CONTDIR, which has to be
// in the registry before Run.
TEST_F(Win9xStartupTest, ResumeSwitchOnTheAnsiLine) {
    sim::SetWindowsVersion(4, 10);
    sim::RegistrySetNumber(kKey, "CONTLINE", 1);
    sim::RegistrySetText(kKey, "CONTDIR", "C:\\MIDI\\");
    sim::SetAnsiCommandLine("RONDELAY.EXE /c");
    std::string played, tip;
    Run(&played, &tip);
    // The switch is kept here as typed, in the same buffer that receives a path.
    EXPECT_STREQ(shell.handoffPath, "/c");
    EXPECT_EQ(played, "C:\\MIDI\\A.MID");
    EXPECT_TRUE(sim::MessageBoxes().empty());
}

TEST_F(Win9xStartupTest, CommandLineWithoutWideTextIsReadAnsi) {
    // NULL from a stub, and the empty text of the 9x family's own: the ANSI
    // line is read, never the missing one. On NT it holds the best fit of
    // the wide line, which for a CP932 path is its very bytes.
    for (bool null : {true, false}) {
        if (null)
            sim::FailNext("GetCommandLineW", 0);
        else
            sim::SetWindowsVersion(4, 10);
        // This takes the argument alone; SetAnsiCommandLine above was given the whole line with
        // the program's name in front.
        sim::SetArgument("\"C:\\MIDI\\ソング.mid\"");
        std::string played, tip;
        EXPECT_EQ(Run(&played, &tip), 0) << null;
        EXPECT_EQ(played, kJapanese) << null;
        EXPECT_EQ(sim::CallCount("GetCommandLineA"), 1) << null;
        EXPECT_TRUE(sim::MessageBoxes().empty()) << null;
        NextCase();
    }
}

// The two wide calls fall back independently. P.MID is the song because it plays from the temp
// folder, so one run takes both the command line's road and the temp path's.
TEST_F(Win9xStartupTest, WideCallsOfAnExtraLayerAreUsedAndTheRestFallBack) {
    const struct {
        std::vector<std::string> layer;
        // Expected counts of the A calls: 0 where the layer supplies the wide call, 1 where the
        // program had to fall back.
        int ansiLine, ansiTemp;
    } cases[] = {
        {{}, 1, 1},
        {{"GetCommandLineW"}, 0, 1},
        {{"GetTempPathW"}, 1, 0},
        {{"GetCommandLineW", "GetTempPathW", "GetShortPathNameW"}, 0, 0},
    };
    for (const auto& c : cases) {
        std::string what = "layer:";
        for (const auto& f : c.layer)
            what += " " + f;
        sim::SetWindowsVersion(4, 10);
        sim::SetWideCallsOn9x(c.layer);
        sim::SetArgument("C:\\MIDI\\P.MID");
        std::string played, tip;
        EXPECT_EQ(Run(&played, &tip), 0) << what;
        EXPECT_EQ(played, kTemp) << what;
        EXPECT_EQ(tip, "Prefixed - P.MID") << what;
        EXPECT_TRUE(sim::MessageBoxes().empty()) << what;
        EXPECT_EQ(sim::CallCount("GetCommandLineA"), c.ansiLine) << what;
        EXPECT_EQ(sim::CallCount("GetTempPathA"), c.ansiTemp) << what;
        NextCase(what);
    }
}

TEST_F(Win9xStartupTest, SecondStartHandsOverTheAnsiPath) {
    sim::SetWindowsVersion(4, 10);
    sim::AddFile("C:\\MIDI\\ソ.MID", Song("So"));
    std::string handed;
    // Runs a second copy of the program while the first one plays A.MID. The copy must end with
    // code 0, and the path is read after it has ended, outside AsProcess.
    whilePlaying = [&] {
        sim::AsProcess(2, [&] {
            sim::SetAnsiCommandLine("RONDELAY.EXE \"C:\\MIDI\\ソ.MID\"");
            EXPECT_EQ(RunProgram(kInstance), 0);
        });
        handed = shell.handoffPath;
    };
    sim::SetAnsiCommandLine("RONDELAY.EXE C:\\MIDI\\A.MID");
    std::string played, tip;
    Run(&played, &tip);
    EXPECT_EQ(played, "C:\\MIDI\\A.MID");
    EXPECT_EQ(handed, "C:\\MIDI\\ソ.MID");
    // One open in the whole trace: the song handed over is opened once, not by both starts.
    EXPECT_EQ(TraceOf({"MCI_OPEN C:\\MIDI\\ソ.MID"}).size(), 1u);
    EXPECT_TRUE(sim::MessageBoxes().empty());
}

// --- the running player ------------------------------------------------------------

class Win9xPlayerTest : public PlayerTest {
  protected:
    // The version changes after the base set-up, so these tests cover the calls made from then on.
    void SetUp() override {
        PlayerTest::SetUp();
        sim::SetWindowsVersion(4, 10);
        sim::AddFile("C:\\MIDI\\A.MID", Song("Alpha"));
        sim::AddFile(kJapanese, Song("Japanese"));
        sim::AddFile("C:\\MIDI\\P.MID", PrefixedSong("Prefixed"));
        std::strcpy(settings.lastDir, "C:\\MIDI\\");
    }
};

TEST_F(Win9xPlayerTest, OpenFileDialogIsTheAnsiOne) {
    StartWith(kJapanese);
    ExpectPlaying(kJapanese, "Japanese - ング.mid", "chosen");
    ASSERT_EQ(sim::OpenDialogs().size(), 1u);
    const sim::OpenDialogRecord& dialog = sim::OpenDialogs()[0];
    EXPECT_FALSE(dialog.wide);
    // Windows 95 and 98 refuse the larger structure of later systems, so the old size must be
    // passed.
    EXPECT_EQ(dialog.structSize, static_cast<DWORD>(OPENFILENAME_SIZE_VERSION_400A));
    EXPECT_EQ(dialog.flags, 0x1804u);
    EXPECT_EQ(dialog.maxFile, static_cast<DWORD>(PATH_SIZE));
    EXPECT_EQ(dialog.file, "*.mid");
    // The optional tells a missing folder from an empty text; neither would match.
    EXPECT_EQ(dialog.initialDir, std::optional<std::string>("C:\\MIDI\\"));
    EXPECT_EQ(dialog.title, std::optional<std::string>("ＭＩＤＩファイル選択"));
    EXPECT_EQ(dialog.owner, window);
    EXPECT_TRUE(dialog.ownerInForeground);
    const std::vector<std::pair<std::string, std::string>> filters = {
        {"MIDI ﾌｱｲﾙ *.mid", "*.MID"}, {"すべてのファイル *.*", "*.*"}};
    EXPECT_EQ(dialog.filters, filters);
    EXPECT_STREQ(settings.lastDir, "C:\\MIDI\\") << "cut where the name starts, not at 5C";
    EXPECT_TRUE(sim::MessageBoxes().empty());
    Command(IDM_STOP);

    // Cancelled: no second dialog, nothing shown.
    Command(IDM_START);
    // The first choice and this cancelled one. GetOpenFileName returns zero both on cancel and on
    // failure, so a third record would mean that a cancel was taken for a failed call and the
    // dialog shown again.
    EXPECT_EQ(sim::OpenDialogs().size(), 2u);
    ExpectIdle("cancelled");
    EXPECT_TRUE(sim::MessageBoxes().empty());
}

// B.MID is no MIDI file: it is reported in a box and the folder goes on. INSIDE.MID must not play,
// as subfolders are not entered.
TEST_F(Win9xPlayerTest, FolderPlayIsTheAnsiSearch) {
    sim::AddFile("C:\\MIDI\\B.MID", TextFile());
    sim::AddFile("C:\\MIDI\\ソ\\INSIDE.MID", Song("Inside")); // a folder whose name ends in 5C
    settings.dirPlay = 1;
    StartWith("C:\\MIDI\\A.MID");
    std::vector<std::string> played;
    // EndSong moves on to the next song, and the loop ends when the folder has no more to play.
    while (player.deviceState == Playing) {
        played.push_back(PlayingPath() + " " + Tip());
        EndSong();
    }
    // P.MID plays from the temporary file but its tip names the original. The Japanese tip is
    // whole here, ソング.mid, where the path from the dialog gave ング.mid.
    EXPECT_EQ(played, (std::vector<std::string>{
                          "C:\\MIDI\\A.MID Alpha - A.MID", std::string(kTemp) + " Prefixed - P.MID",
                          std::string(kJapanese) + " Japanese - ソング.mid"}));
    EXPECT_EQ(Texts(), std::vector<std::string>{std::string(kNotMidi) + "\nC:\\MIDI\\B.MID"});
    // One search serves the whole folder; it is not begun again for each song.
    EXPECT_EQ(sim::CallCount("FindFirstFileA"), 1);
    ExpectIdle("after the folder");
}

TEST_F(Win9xPlayerTest, ArchiveEntryPlaysFromTheTemporaryFile) {
    sim::InstallArchiveLibrary();
    LoadArchiveLibrary();
    AddArchive("C:\\ARC\\曲集.LZH", {{"ソング.MID", Song("Entry")}});
    StartWith("C:\\ARC\\曲集.LZH");
    ExpectPlaying(kTemp, "Entry - ソング.MID", "an archive's entry");
    // One filter more than the two of the plain dialog, with the archive library loaded before the
    // dialog opens.
    EXPECT_EQ(sim::OpenDialogs()[0].filters.size(), 3u);
    EXPECT_TRUE(sim::MessageBoxes().empty());
    Command(IDM_STOP);
    FreeArchiveLibrary();
}

// The chosen file is not the one that plays: with folder play on, the song starts from the first
// in its folder, A.MID, found by the wide search.
TEST_F(Win9xPlayerTest, WideDialogAndSearchOfAnExtraLayerAreUsed) {
    sim::SetWideCallsOn9x({"GetOpenFileNameW", "FindFirstFileW", "FindNextFileW"});
    settings.dirPlay = 1;
    StartWith(kJapanese);
    ExpectPlaying("C:\\MIDI\\A.MID", "Alpha - A.MID", "the folder's first song");
    EXPECT_TRUE(sim::OpenDialogs()[0].wide);
    EXPECT_EQ(sim::CallCount("GetOpenFileNameA"), 0);
    EXPECT_EQ(sim::CallCount("FindFirstFileA"), 0);
    EXPECT_TRUE(sim::MessageBoxes().empty());
}

} // namespace
