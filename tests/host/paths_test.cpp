// Names that code page 932 cannot write, on every road a path comes in by:
// the command line of a first and a second start, the hand-off, the
// open-file dialog, the folder search and the temp folder. A CP932 name
// gives today's bytes; one beyond CP932 is opened by its short name; one
// without a usable form is named in a box and never opened; and its best-fit
// twin ("Deja vu.mid" beside "Déjà vu.mid") is never opened in its place.
#include "tests/host/player.h"

#include "song/narrow_path.h"

namespace {

HINSTANCE const kInstance = reinterpret_cast<HINSTANCE>(0x400000);
const std::u16string kWide = u"C:\\MIDI\\Déjà vu.mid"; // short name DJVU~1.MID
const char kWideShort[] = "C:\\MIDI\\DJVU~1.MID";
const char kWidePlayed[] = u8"C:\\MIDI\\Déjà vu.mid";  // as the simulation names it
const char kTwin[] = "C:\\MIDI\\Deja vu.mid";          // the best fit of kWide
const std::u16string kNoShort = u"C:\\MIDI\\노래.mid"; // made with 8.3 names off
const char kJapanese[] = "C:\\MIDI\\ソング.mid";
// The box's first line: the file's name has characters the program cannot handle.
const std::u16string kUnusable = u"ファイル名に扱えない文字があります\n";
// The box of a path that no form of fits: it is too long, not unusable.
const std::u16string kTooLong = u"ファイル名が長すぎます\n";

// The songs of every test: the wide one, its twin, one without a short
// name, and a CP932 one.
void AddSongs() {
    sim::AddFileW(kWide, Song("Wide"));
    sim::AddFile(kTwin, Song("Twin"));
    sim::AddFile(kJapanese, Song("Japanese"));
    sim::SetShortNames(false);
    sim::AddFileW(kNoShort, Song("Korean"));
    sim::SetShortNames(true);
}

int Opened(const std::string& path) {
    return static_cast<int>(std::count(sim::OpenedFiles().begin(), sim::OpenedFiles().end(), path));
}

// The boxes shown, by their text as the user reads it.
std::vector<std::u16string> ShownBoxes() {
    std::vector<std::u16string> out;
    for (const auto& b : sim::MessageBoxes())
        out.push_back(b.wideText);
    return out;
}

// --- the simulated Windows as the A calls see it ----------------------------------

TEST_F(HostTest, SimulatedAnsiCallsSeeTheBestFitAndReachTheShortName) {
    AddSongs();
    WIN32_FIND_DATAA data;
    std::vector<std::pair<std::string, std::string>> seen; // name, short name
    HANDLE search = FindFirstFileA("C:\\MIDI\\*.MID", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do
        seen.emplace_back(data.cFileName, data.cAlternateFileName);
    while (FindNextFileA(search, &data));
    FindClose(search);
    // What an A search shows: the best fit, twice "Deja vu.mid".
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{"??.mid", ""},
                                                                      {"Deja vu.mid", "DJVU~1.MID"},
                                                                      {"Deja vu.mid", ""},
                                                                      {"ソング.mid", ""}}));
    // The best fit opens the twin; the short name the wide file.
    const struct {
        const char* path;
        const char* opened;
    } cases[] = {{kTwin, kTwin}, {kWideShort, kWidePlayed}, {"C:\\MIDI\\??.mid", nullptr}};
    for (const auto& c : cases) {
        sim::OpenedFiles().clear();
        HANDLE f = CreateFileA(c.path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(f != INVALID_HANDLE_VALUE, c.opened != nullptr) << c.path;
        if (f != INVALID_HANDLE_VALUE) {
            EXPECT_EQ(sim::OpenedFiles(), std::vector<std::string>{c.opened});
            CloseHandle(f);
        }
    }
    // A temp folder beyond CP932: the A call answers with its best fit.
    sim::SetTempFolderW(u"C:\\Users\\André\\Temp");
    char temp[PATH_SIZE];
    EXPECT_EQ(GetTempPathA(sizeof temp, temp), 20u);
    EXPECT_STREQ(temp, "C:\\Users\\Andre\\Temp\\");
}

// --- the conversion itself ---------------------------------------------------------

TEST_F(HostTest, NarrowPathTakesTheExactFormElseTheShortOne) {
    AddSongs();
    sim::AddFileW(u"C:\\MIDI\\wave〜dash.mid", Song()); // U+301C: no exact CP932 form
    sim::AddFileW(u"C:\\Écoute\\Long song.mid", Song());
    std::u16string kanji;
    for (int i = 0; i < 125; i++)
        kanji += u"曲";
    // Its own name would make the path 266 bytes: the short name stays.
    sim::AddFileW(u"C:\\Écoute\\k" + kanji + u".mid", Song());
    const std::string longName = "C:\\" + std::string(250, 'L') + "\\LONGNAME.MID";
    sim::AddFileW(std::u16string(longName.begin(), longName.end()), Song());
    const struct {
        std::u16string wide;
        const char* expected; // nullptr: no usable form
    } cases[] = {
        {u"C:\\MIDI\\A.MID", "C:\\MIDI\\A.MID"},
        {u"C:\\MIDI\\ソング.mid", kJapanese},
        {kWide, kWideShort},
        {u"C:\\MIDI\\wave〜dash.mid", "C:\\MIDI\\WAVEDA~1.MID"},
        // A folder beyond CP932: its short name, and the file's own name.
        {u"C:\\Écoute\\Long song.mid", "C:\\COUTE~1\\Long song.mid"},
        {u"C:\\Écoute\\k" + kanji + u".mid", "C:\\COUTE~1\\K~1.MID"},
        {kNoShort, nullptr},
        {u"C:\\MIDI\\Missing é.mid", nullptr}, // no file, no short name
        // A name that CP932 writes but that does not fit stays unusable:
        // a cut path would name another file.
        {std::u16string(longName.begin(), longName.end()), nullptr},
    };
    for (const auto& c : cases) {
        const std::string what = c.expected ? c.expected : "(none)";
        char path[PATH_SIZE] = "stale";
        EXPECT_EQ(NarrowPath(c.wide.c_str(), path), c.expected != nullptr) << what;
        EXPECT_STREQ(path, c.expected ? c.expected : "") << what;
    }
    // The CP932 bytes are the very bytes: ソ is 83 5C.
    char path[PATH_SIZE];
    ASSERT_TRUE(NarrowPath(u"ソ", path));
    EXPECT_EQ(TextBytes(path), Bytes({0x83, 0x5C}));
    // A smaller room takes the short form where the exact one does not fit.
    const std::u16string ecoute = u"C:\\Écoute\\Long song.mid";
    ASSERT_TRUE(NarrowPath(ecoute.c_str(), path, 24));
    EXPECT_STREQ(path, "C:\\COUTE~1\\LONGSO~1.MID");
    // Where the wide call is a stub, the A call gives the short form.
    const std::u16string longSong = u"C:\\SONGS\\" + kanji + u".mid";
    std::string longBytes = "C:\\SONGS\\";
    for (int i = 0; i < 125; i++)
        longBytes += "曲";
    longBytes += ".mid";
    sim::AddFileW(longSong, Song());
    sim::SetWindowsVersion(4, 10);
    ASSERT_TRUE(NarrowPath(longSong.c_str(), path));
    EXPECT_EQ(sim::CallCount("GetShortPathNameA"), 1);
    EXPECT_EQ(std::string(path), "C:\\SONGS\\" + sim::ShortNameOf(longBytes));
    // A best fit would have named the twin.
    char bestFit[PATH_SIZE] = {0};
    WideCharToMultiByte(CP_ACP, 0, kWide.c_str(), -1, bestFit, PATH_SIZE, nullptr, nullptr);
    EXPECT_STREQ(bestFit, kTwin);
}

// --- start-up: the command line ---------------------------------------------------

class PathStartupTest : public HostTest {
  protected:
    std::vector<std::function<void()>> idle;
    size_t steps = 0;

    void SetUp() override {
        HostTest::SetUp();
        idle.clear();
        steps = 0;
        sim::SetMidiOutDevices({"Port A"});
        sim::RegistrySetNumber("Software\\TALVIK\\RONDELAY", "TRAY", 1);
        sim::AddFile("C:\\MIDI\\A.MID", Song("Alpha"));
        AddSongs();
        sim::AddFileW(u"C:\\Écoute\\Long song.mid", Song("Ecoute"));
    }
    // Runs the program with the command line; while it waits, the steps act
    // in turn as the world would, then the user closes the window.
    int Run(const std::u16string& line) {
        sim::SetCommandLine(line);
        return RunAsStarted();
    }
    // The same with the command line that the test has set.
    int RunAsStarted() {
        sim::onIdle = [this] {
            while (sim::Queue().empty() && !sim::QuitPosted()) {
                if (steps == idle.size()) {
                    if (HWND window = sim::FindWindowOfClass("RONDELAY"))
                        PostMessageA(window, WM_CLOSE, 0, 0);
                    return;
                }
                idle[steps++]();
            }
        };
        const int code = RunProgram(kInstance);
        sim::onIdle = nullptr;
        return code;
    }
    static std::string PlayingPath() {
        for (const auto& d : sim::SequencerDevices())
            if (d.playing)
                return d.path;
        return "";
    }
};

TEST_F(PathStartupTest, CommandLineOfAFirstStartPlaysTheNamedSong) {
    const std::u16string program = u"\"C:\\Program Files\\RONDELAY\\RONDELAY.EXE\" ";
    const struct {
        std::u16string line;
        const char* handoff; // nullptr: refused with the box
        const char* played;
        const char* tip;
    } cases[] = {
        // ソ is 83 5C: the title's name part begins after that byte, as today.
        {program + u"\"C:\\MIDI\\ソング.mid\"", kJapanese, kJapanese, "Japanese - ング.mid"},
        // Unquoted and with the program's name unquoted too.
        {u"RONDELAY.EXE  C:\\MIDI\\A.MID more", "C:\\MIDI\\A.MID", "C:\\MIDI\\A.MID",
         "Alpha - A.MID"},
        // As a file association's "%1" gives it.
        {program + u"\"C:\\MIDI\\Déjà vu.mid\"", kWideShort, kWidePlayed, "Wide - DJVU~1.MID"},
        // In a folder beyond CP932: the short folder, and the song's own
        // name for its title.
        {program + u"\"C:\\Écoute\\Long song.mid\"", "C:\\COUTE~1\\Long song.mid",
         u8"C:\\Écoute\\Long song.mid", "Ecoute - Long song.mid"},
        // Something beyond CP932 after the path does not matter.
        {program + u"\"C:\\MIDI\\ソング.mid\" ☃", kJapanese, kJapanese, "Japanese - ング.mid"},
        {program + u"\"C:\\MIDI\\노래.mid\"", nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const std::string what = c.handoff ? c.handoff : "no usable form";
        std::string played, tip;
        idle.push_back([&] {
            played = PlayingPath();
            tip = sim::TrayIcon().szTip;
            sim::EndPlay();
        });
        EXPECT_EQ(Run(c.line), 0) << what;
        EXPECT_EQ(Opened(kTwin), 0) << what;
        if (c.handoff) {
            EXPECT_STREQ(shell.handoffPath, c.handoff) << what;
            EXPECT_EQ(played, c.played) << what;
            EXPECT_EQ(tip, c.tip) << what;
            EXPECT_TRUE(sim::MessageBoxes().empty()) << what;
        } else {
            // Named in a box before any window: nothing opens, nothing plays.
            EXPECT_EQ(ShownBoxes(), std::vector<std::u16string>{kUnusable + kNoShort}) << what;
            EXPECT_EQ(sim::MessageBoxes()[0].owner, nullptr);
            EXPECT_EQ(sim::MessageBoxes()[0].type, static_cast<UINT>(MB_OK | MB_ICONQUESTION));
            EXPECT_EQ(sim::MessageBoxes()[0].wideCaption, u"ＲＯＮＤＥＬＡＹ");
            EXPECT_TRUE(sim::OpenedFiles().empty()) << what;
            EXPECT_FALSE(sim::RegisteredClass("RONDELAY").has_value()) << what;
            EXPECT_FALSE(sim::NamedObjectExists("RONDELAY.MUTEX1")) << what;
        }
        NextCase(what);
    }
}

TEST_F(PathStartupTest, CommandLineThatCp932WritesKeepsTodaysBytes) {
    // A path of exactly 260 bytes is taken whole, quoted or not.
    const std::string p260(260, 'U');
    Run(u"RONDELAY.EXE " + std::u16string(p260.begin(), p260.end()) + u" more");
    EXPECT_EQ(std::string(shell.handoffPath), p260);
    NextCase("unquoted");
    // A switch.
    sim::RegistrySetNumber("Software\\TALVIK\\RONDELAY", "CONTLINE", 0);
    Run(u"RONDELAY.EXE /c");
    EXPECT_STREQ(shell.handoffPath, "/c");
}

// --- start-up: paths longer than 260 bytes ------------------------------------------

// A song at a path of more than 260 bytes but of far fewer characters: a
// folder of kanji, then "x.mid.mid". Its first `cut` bytes are the folder and
// "x.mid", another song, which a copy cut there would play.
struct LongSong {
    std::u16string wide;
    std::string path; // its CP932 bytes
    std::string cutSong;
};

LongSong AddLongSong(size_t cut, bool shortNames) {
    // "C:\" and the backslash, then a letter where the length is odd.
    const size_t folderBytes = cut - 5 - 4;
    std::u16string folder = u"C:\\" + std::u16string(folderBytes % 2, u'a');
    std::string bytes = "C:\\" + std::string(folderBytes % 2, 'a');
    for (size_t i = 0; i < folderBytes / 2; i++) {
        folder += u"曲";
        bytes += "曲";
    }
    folder += u"\\";
    bytes += "\\";
    sim::SetShortNames(shortNames);
    sim::AddFileW(folder + u"x.mid", Song("Cut"));
    sim::AddFileW(folder + u"x.mid.mid", Song("Named"));
    sim::SetShortNames(true);
    const LongSong song{folder + u"x.mid.mid", bytes + "x.mid.mid", bytes + "x.mid"};
    EXPECT_EQ(song.cutSong.size(), cut);
    EXPECT_GT(song.path.size(), 260u);
    return song;
}

TEST_F(PathStartupTest, CommandLinePathLongerThanAPathIsNeverCut) {
    // The old copy took 258 bytes of a long quoted argument and 260 of an
    // unquoted one; the 9x family gives the ANSI line only.
    const struct {
        bool quoted, windows98, shortNames;
    } cases[] = {
        {true, false, true},  {false, false, true},  {true, true, true},  {false, true, true},
        {true, false, false}, {false, false, false}, {true, true, false}, {false, true, false},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.quoted ? "quoted" : "unquoted") +
                                 (c.windows98 ? " on 98" : " on NT") +
                                 (c.shortNames ? "" : ", no short names");
        const LongSong song = AddLongSong(c.quoted ? 258 : 260, c.shortNames);
        if (c.windows98)
            sim::SetWindowsVersion(4, 10);
        std::string played, tip;
        idle.push_back([&] {
            played = PlayingPath();
            tip = sim::TrayIcon().szTip;
            sim::EndPlay();
        });
        const std::u16string wide = c.quoted ? u"\"" + song.wide + u"\"" : song.wide;
        const std::string bytes = c.quoted ? "\"" + song.path + "\"" : song.path;
        if (c.windows98)
            sim::SetAnsiCommandLine("RONDELAY.EXE " + bytes);
        else
            sim::SetCommandLine(u"RONDELAY.EXE " + wide);
        EXPECT_EQ(RunAsStarted(), 0) << what;
        EXPECT_EQ(Opened(song.cutSong), 0) << what;
        if (c.shortNames) {
            // The short folder and the song's own name, which gives the title.
            EXPECT_LE(std::strlen(shell.handoffPath), 260u) << what;
            EXPECT_EQ(played, song.path) << what;
            EXPECT_EQ(tip, "Named - x.mid.mid") << what;
            EXPECT_TRUE(sim::MessageBoxes().empty()) << what;
        } else {
            EXPECT_EQ(ShownBoxes(), std::vector<std::u16string>{kTooLong + song.wide}) << what;
            EXPECT_TRUE(sim::OpenedFiles().empty()) << what;
            EXPECT_FALSE(sim::RegisteredClass("RONDELAY").has_value()) << what;
        }
        NextCase(what);
    }
}

TEST_F(PathStartupTest, SecondStartHandsOverTheShortNameAndRefusesAnUnusableOne) {
    int second = -1;
    // The first instance plays A.MID; a second start hands over the wide name.
    idle.push_back([&] {
        ASSERT_EQ(PlayingPath(), "C:\\MIDI\\A.MID");
        sim::AsProcess(2, [&] {
            sim::SetCommandLine(u"RONDELAY.EXE \"C:\\MIDI\\노래.mid\"");
            second = RunProgram(kInstance);
        });
        // Refused by the second start itself: the song plays on.
        EXPECT_EQ(second, 0);
        EXPECT_EQ(PlayingPath(), "C:\\MIDI\\A.MID");
        EXPECT_EQ(player.launchMode, QuitAfterSong);
        EXPECT_EQ(ShownBoxes(), std::vector<std::u16string>{kUnusable + kNoShort});
        EXPECT_EQ(sim::MessageBoxes()[0].owner, nullptr);
        EXPECT_FALSE(sim::NamedObjectExists("RONDELAY.MUTEX1"));
        EXPECT_FALSE(sim::NamedObjectExists("RONDELAY.SHARE"));
        sim::AsProcess(2, [&] {
            sim::SetCommandLine(u"RONDELAY.EXE \"C:\\MIDI\\Déjà vu.mid\"");
            second = RunProgram(kInstance);
        });
    });
    // The stop's notice has played the handed-over file by its short name.
    std::string played, tip;
    idle.push_back([&] {
        played = PlayingPath();
        tip = sim::TrayIcon().szTip;
        sim::EndPlay();
    });
    EXPECT_EQ(Run(u"RONDELAY.EXE C:\\MIDI\\A.MID"), 0);
    EXPECT_EQ(second, 0);
    EXPECT_STREQ(shell.handoffPath, kWideShort);
    EXPECT_EQ(played, kWidePlayed);
    EXPECT_EQ(tip, "Wide - DJVU~1.MID");
    EXPECT_EQ(Opened(kTwin), 0);
    EXPECT_EQ(sim::MessageBoxes().size(), 1u);
}

// --- start-up: the temp folder -----------------------------------------------------

TEST_F(PathStartupTest, TempFolderBeyondCp932IsUsedByItsShortForm) {
    // Windows' best fit of André is Andre, which is another user's folder here.
    sim::AddFolderW(u"C:\\Users\\André\\Temp\\");
    sim::AddFolder("C:\\Users\\Andre\\Temp\\");
    sim::SetTempFolderW(u"C:\\Users\\André\\Temp\\");
    sim::AddFile("C:\\MIDI\\P.MID", PrefixedSong("Prefixed"));
    std::string played;
    idle.push_back([&] {
        played = PlayingPath();
        sim::EndPlay();
    });
    Run(u"RONDELAY.EXE C:\\MIDI\\P.MID");
    EXPECT_STREQ(shell.tempFilePath, "C:\\Users\\ANDR~1\\Temp\\RONDELAY_TEMP_FILE.MID");
    const std::string inAndre = u8"C:\\Users\\André\\Temp\\RONDELAY_TEMP_FILE.MID";
    EXPECT_EQ(played, inAndre);
    EXPECT_FALSE(sim::FileExists("C:\\Users\\Andre\\Temp\\RONDELAY_TEMP_FILE.MID"));
    EXPECT_FALSE(sim::FileExists("C:\\Users\\ANDR~1\\Temp\\RONDELAY_TEMP_FILE.MID"))
        << "deleted at the end";
    EXPECT_TRUE(sim::MessageBoxes().empty());
    NextCase("short name");

    // Without 8.3 names the folder has no usable form: no temporary path, so
    // a prefixed song is refused with a box that names the folder, never
    // written to the best-fit folder.
    sim::SetShortNames(false);
    sim::AddFolderW(u"C:\\Users\\André\\Temp\\");
    sim::AddFolder("C:\\Users\\Andre\\Temp\\");
    sim::SetTempFolderW(u"C:\\Users\\André\\Temp\\");
    sim::AddFile("C:\\MIDI\\P.MID", PrefixedSong("Prefixed"));
    sim::RegistrySetNumber("Software\\TALVIK\\RONDELAY", "TRAY", 1);
    Run(u"RONDELAY.EXE C:\\MIDI\\P.MID");
    EXPECT_STREQ(shell.tempFilePath, "");
    EXPECT_FALSE(sim::FileExists("C:\\Users\\Andre\\Temp\\RONDELAY_TEMP_FILE.MID"));
    EXPECT_TRUE(sim::SequencerDevices().empty());
    const std::u16string folderBox = kUnusable + u"C:\\Users\\André\\Temp\\";
    EXPECT_EQ(ShownBoxes(), std::vector<std::u16string>{folderBox});
    // The song was found and is a MIDI file: no box says otherwise.
    EXPECT_EQ(sim::MessageBoxes().size(), 1u);
}

TEST_F(PathStartupTest, SecondStartHandsOverALongPathByItsShortForm) {
    const LongSong song = AddLongSong(258, true);
    const LongSong noShort = AddLongSong(257, false);
    int second = -1;
    std::string record;
    idle.push_back([&] {
        ASSERT_EQ(PlayingPath(), "C:\\MIDI\\A.MID");
        // Without a short form the second start refuses it itself: the song
        // plays on.
        sim::AsProcess(2, [&] {
            sim::SetCommandLine(u"RONDELAY.EXE \"" + noShort.wide + u"\"");
            second = RunProgram(kInstance);
        });
        EXPECT_EQ(second, 0);
        EXPECT_EQ(PlayingPath(), "C:\\MIDI\\A.MID");
        EXPECT_EQ(ShownBoxes(), std::vector<std::u16string>{kTooLong + noShort.wide});
        EXPECT_EQ(sim::MessageBoxes()[0].owner, nullptr);
        sim::AsProcess(2, [&] {
            sim::SetCommandLine(u"RONDELAY.EXE \"" + song.wide + u"\"");
            second = RunProgram(kInstance);
        });
        record = shell.handoffPath;
    });
    std::string played, tip;
    idle.push_back([&] {
        played = PlayingPath();
        tip = sim::TrayIcon().szTip;
        sim::EndPlay();
    });
    EXPECT_EQ(Run(u"RONDELAY.EXE C:\\MIDI\\A.MID"), 0);
    EXPECT_EQ(second, 0);
    // The record holds the short form, which fits its 261 bytes.
    EXPECT_EQ(record, "C:\\A~1\\x.mid.mid");
    EXPECT_EQ(played, song.path);
    EXPECT_EQ(tip, "Named - x.mid.mid");
    EXPECT_EQ(Opened(song.cutSong), 0);
    EXPECT_EQ(Opened(noShort.cutSong), 0);
    EXPECT_EQ(sim::MessageBoxes().size(), 1u);
}

// --- the running player: hand-off, open-file dialog, folder -----------------------

class PathPlayerTest : public PlayerTest {
  protected:
    void SetUp() override {
        PlayerTest::SetUp();
        AddSongs();
    }
    void StartWithWide(const std::u16string& path) {
        sim::onOpenDialogW = [path](const sim::OpenDialogRecord&) {
            return std::optional<std::u16string>(path);
        };
        Command(IDM_START);
        sim::onOpenDialogW = nullptr;
    }
};

TEST_F(PathPlayerTest, PrefixedSongWithoutATemporaryPathShowsOnlyTheTempFolderBox) {
    // As start-up leaves a temp folder that has no usable form.
    const std::u16string folder = u"C:\\Users\\André\\Temp\\";
    shell.tempFilePath[0] = 0;
    std::copy(folder.begin(), folder.end(), shell.unusableTempFolder);
    sim::AddFile("C:\\MIDI\\P.MID", PrefixedSong("Prefixed"));
    const std::vector<std::u16string> box = {kUnusable + folder};
    const std::vector<std::string> caption = {"ＲＯＮＤＥＬＡＹ"};

    // The open-file dialog's single file, a hand-off to the idle player, and
    // one that stops the song that plays.
    StartWith("C:\\MIDI\\P.MID");
    EXPECT_EQ(ShownBoxes(), box);
    EXPECT_EQ(Captions(), std::vector<std::string>{"ＭＩＤＩファイル選択"});
    ExpectIdle("open-file dialog");
    sim::MessageBoxes().clear();

    HandOff("C:\\MIDI\\P.MID");
    EXPECT_EQ(ShownBoxes(), box);
    EXPECT_EQ(Captions(), caption);
    ExpectIdle("hand-off while idle");
    sim::MessageBoxes().clear();

    StartWith(kJapanese);
    HandOff("C:\\MIDI\\P.MID");
    EXPECT_EQ(ShownBoxes(), box);
    EXPECT_EQ(Captions(), caption);
    ExpectIdle("hand-off while a song plays");
    EXPECT_FALSE(Ended());
}

TEST_F(PathPlayerTest, HandedOverShortNamePlaysTheWideFile) {
    HandOff("C:\\MIDI\\DJVU~1.MID");
    ExpectPlaying(kWidePlayed, "Wide - DJVU~1.MID", "handed over");
    EXPECT_EQ(Opened(kTwin), 0);
}

TEST_F(PathPlayerTest, OpenFileDialogTakesTheShortNameOrNamesTheFile) {
    const char* const select = "ＭＩＤＩファイル選択";
    StartWithWide(kWide);
    ExpectPlaying(kWidePlayed, "Wide - DJVU~1.MID", "by its short name");
    EXPECT_STREQ(settings.lastDir, "C:\\MIDI\\");
    EXPECT_EQ(Opened(kTwin), 0);
    EXPECT_TRUE(sim::OpenDialogs()[0].wide);
    EndSong();
    ExpectIdle("after the song");

    // A CP932 name: its own bytes, and the folder cut where the dialog says
    // the name starts, not at the 5C byte of ソ.
    StartWithWide(u"C:\\MIDI\\ソング.mid");
    ExpectPlaying(kJapanese, "Japanese - ング.mid", "a CP932 name");
    EXPECT_STREQ(settings.lastDir, "C:\\MIDI\\");
    EndSong();

    // No usable form: one box that names the file, and nothing else.
    std::strcpy(settings.lastDir, "C:\\BEFORE\\");
    const size_t opened = sim::OpenedFiles().size();
    StartWithWide(kNoShort);
    EXPECT_EQ(ShownBoxes(), std::vector<std::u16string>{kUnusable + kNoShort});
    EXPECT_EQ(Captions(), std::vector<std::string>{select});
    EXPECT_EQ(sim::MessageBoxes()[0].owner, window);
    EXPECT_TRUE(sim::MessageBoxes()[0].ownerInForeground);
    EXPECT_EQ(sim::OpenedFiles().size(), opened);
    EXPECT_STREQ(settings.lastDir, "C:\\BEFORE\\");
    ExpectIdle("refused");
    EXPECT_EQ(player.uiBusy, 0);

    // The dialog was given the folder and title as wide text.
    EXPECT_EQ(sim::OpenDialogs()[2].wideInitialDir, u"C:\\BEFORE\\");
    EXPECT_EQ(sim::OpenDialogs()[2].title, std::optional<std::string>(select));
}

TEST_F(PathPlayerTest, OpenFileDialogInAFolderBeyondCp932PlaysItsFolder) {
    sim::AddFileW(u"C:\\Écoute\\A.MID", Song("Ecoute"));
    settings.dirPlay = 1;
    StartWithWide(u"C:\\Écoute\\A.MID");
    EXPECT_STREQ(settings.lastDir, "C:\\COUTE~1\\");
    ExpectPlaying(u8"C:\\Écoute\\A.MID", "Ecoute - A.MID", "folder by its short name");
    EXPECT_EQ(StoredText("DIR"), "C:\\COUTE~1\\");
}

TEST_F(PathPlayerTest, SongInAFolderBeyondCp932IsTitledByItsOwnNameOnEveryRoad) {
    sim::AddFileW(u"C:\\Écoute\\Long song.mid", Song("Ecoute"));
    const char played[] = u8"C:\\Écoute\\Long song.mid";
    for (int dirPlay : {0, 1}) {
        settings.dirPlay = dirPlay;
        StartWithWide(u"C:\\Écoute\\Long song.mid");
        ExpectPlaying(played, "Ecoute - Long song.mid", dirPlay ? "folder" : "one file");
        EXPECT_STREQ(settings.lastDir, "C:\\COUTE~1\\");
        Command(IDM_STOP);
        ExpectIdle("stopped");
    }
    EXPECT_TRUE(sim::MessageBoxes().empty());
}

TEST_F(PathPlayerTest, FolderEntryBeyondThePathsLengthIsTakenByItsShortName) {
    // A folder of 200 bytes: the entry's own name would make 270.
    std::u16string folder = u"C:\\";
    std::string bytes = "C:\\";
    for (int i = 0; i < 98; i++) {
        folder += u"曲";
        bytes += "曲";
    }
    folder += u"\\";
    bytes += "\\";
    const std::string name = std::string(60, 'n') + ".mid";
    sim::AddFileW(folder + std::u16string(name.begin(), name.end()), Song("Long"));
    sim::SetShortNames(false);
    const std::string unusable = std::string(59, 'u') + ".mid";
    sim::AddFileW(folder + std::u16string(unusable.begin(), unusable.end()), Song("None"));
    sim::SetShortNames(true);
    char playPath[PATH_SIZE];
    SongInfo info{};
    ASSERT_EQ(NextFolderSong(window, bytes.c_str(), playPath, &info, "ＲＯＮＤＥＬＡＹ"), 1);
    EXPECT_EQ(std::string(playPath), bytes + "NNNNNN~1.MID");
    EXPECT_EQ(std::string(info.title), "Long - NNNNNN~1.MID");
    // The one without a short name is named in its box, and the search ends.
    EXPECT_EQ(NextFolderSong(window, nullptr, playPath, &info, "ＲＯＮＤＥＬＡＹ"), 0);
    const std::u16string box = kTooLong + folder + std::u16string(unusable.begin(), unusable.end());
    EXPECT_EQ(ShownBoxes(), std::vector<std::u16string>{box});
    EXPECT_EQ(Opened(bytes + unusable), 0);
}

TEST_F(PathPlayerTest, FolderSequenceSkipsTheUnusableAndPlaysEachFileOnce) {
    const char kCaption[] = "ＲＯＮＤＥＬＡＹ";
    char playPath[PATH_SIZE];
    SongInfo info{};
    std::vector<std::string> played, titles;
    if (NextFolderSong(window, "C:\\MIDI\\", playPath, &info, kCaption)) {
        do {
            played.push_back(playPath);
            titles.push_back(info.title);
        } while (NextFolderSong(window, nullptr, playPath, &info, kCaption));
    }
    EXPECT_EQ(played, (std::vector<std::string>{kWideShort, kTwin, kJapanese}));
    EXPECT_EQ(titles, (std::vector<std::string>{"Wide - DJVU~1.MID", "Twin - Deja vu.mid",
                                                "Japanese - ソング.mid"}));
    // The twin was opened once, for itself; the unusable one never.
    EXPECT_EQ(Opened(kTwin), 1);
    EXPECT_EQ(Opened(kWidePlayed), 1);
    EXPECT_EQ(sim::OpenedFiles().size(), 3u);
    EXPECT_EQ(ShownBoxes(), std::vector<std::u16string>{kUnusable + kNoShort});
    EXPECT_EQ(Captions(), std::vector<std::string>{kCaption});
    EXPECT_EQ(sequence.sourceCursor, NO_CURSOR);
}

TEST_F(HostTest, UnusableNameBoxTextIsCp932OfTheProgram) {
    ShowUnusableName(nullptr, "C:\\ソ\\", u"노래.mid", "ＲＯＮＤＥＬＡＹ");
    ASSERT_EQ(sim::MessageBoxes().size(), 1u);
    const auto& box = sim::MessageBoxes()[0];
    EXPECT_TRUE(box.wide);
    const std::u16string expected = kUnusable + u"C:\\ソ\\노래.mid";
    EXPECT_EQ(box.wideText, expected);
    // Its best fit as the record keeps it begins with the text's own bytes:
    // ファ is 83 74 83 40.
    EXPECT_EQ(TextBytes(box.text.substr(0, 4)), Bytes({0x83, 0x74, 0x83, 0x40}));
}

} // namespace
