// Folder and archive sequences across songs: Resume at a stored position, the
// advance after each song with and without loop play, Next, and songs that the
// sequencer cannot play; with the position in the registry after every step.
#include "tests/host/lzh/lzh_test_util.h"
#include "tests/host/player.h"

#include <cctype>

namespace {

// The trailing backslash matters: paths are built as kFolder + ItemName(n), so item 2 is
// C:\MIDI\2.MID, and the same string is stored as the source directory.
const char kFolder[] = "C:\\MIDI\\";
const char kArchive[] = "C:\\ARC\\SONGS.LZH";
// The caption of the notices that a folder gives during Resume. When the sequence moves on by
// itself after a song, the same notice carries kProgram instead, which is why the tests compare
// captions too.
const char kContinue[] = "RONDELAY CONTINUE";

// The songs of a folder or an archive: 'S' a song, 'P' a song behind a
// 128-byte prefix, 'T' a text file. Item n is named "n.MID" (folders list
// them in that order) and a song's title is "Song n".
std::string ItemName(size_t n) {
    // Numbers count from 1, so the name, the title and the table's item numbers agree, while the
    // letter for item n sits at index n - 1 of the items string.
    return std::to_string(n) + ".MID";
}

std::vector<BYTE> ItemBytes(char kind, size_t n) {
    const std::string title = "Song " + std::to_string(n);
    if (kind == 'S')
        return Song(title);
    if (kind == 'P')
        return PrefixedSong(title);
    // Each letter other than 'S' and 'P' ends up here, so an item is unplayable unless its letter
    // says otherwise.
    return TextFile();
}

// The tray tip expected while item n plays, for example "Song 2 - 2.MID". For an archive the name
// is that of the entry, not of the temporary file that the sequencer has open, so the tip tells
// songs apart where the path cannot.
std::string TitleOf(size_t n) {
    return "Song " + std::to_string(n) + " - " + ItemName(n);
}

// "TSP" makes 1.MID a text file, 2.MID a plain song and 3.MID a prefixed one. An empty string
// still creates the folder, which is how the table tells an empty folder from a missing one.
void AddFolderSongs(const std::string& items) {
    sim::AddFolder(kFolder);
    for (size_t i = 0; i < items.size(); i++)
        sim::AddFile(kFolder + ItemName(i + 1), ItemBytes(items[i], i + 1));
}

void AddArchiveSongs(const std::string& path, const std::string& items) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (size_t i = 0; i < items.size(); i++) {
        const auto bytes = ItemBytes(items[i], i + 1);
        // Built from a range of iterators, not from a C string, so the zero bytes of the MIDI data
        // are kept in the entry.
        entries.push_back({ItemName(i + 1), std::string(bytes.begin(), bytes.end())});
    }
    const auto archive = lzhtest::StoredArchive(entries);
    sim::AddFile(path, std::vector<BYTE>(archive.begin(), archive.end()));
}

// Drops the first bytes, for example the 128-byte prefix of a 'P' item. The start must not lie
// beyond the end of the data.
std::vector<BYTE> Tail(const std::vector<BYTE>& bytes, size_t from) {
    return std::vector<BYTE>(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end());
}

// What the program holds open besides what a running player always holds:
// the tray menu and the archive library.
std::vector<std::string> Held() {
    // Both filtered objects stay open for as long as the player runs, so whatever remains, such as
    // a folder search, was left behind by a sequence. The tests compare this list with an empty
    // one once the player is idle.
    std::vector<std::string> out;
    for (const auto& what : sim::OpenObjects())
        if (what != "menu" && what != "library UNLHA32.DLL")
            out.push_back(what);
    return out;
}

// Tells that a value was written since the list was last cleared, whatever its content. Comparing
// the stored number alone would miss a write that puts the same value back.
bool Written(const char* name) {
    const auto& writes = sim::RegistryWrites();
    return std::find(writes.begin(), writes.end(), name) != writes.end();
}

// The parts of a notice that the tests compare. The equality operator lets whole lists of notices
// be compared at once, so a missing, extra or reordered notice fails as well.
struct Box {
    std::string text, caption;
    // Filled from the whole type of the message box, not just its icon bits. MB_OK is 0, so an
    // icon flag alone stands for a box with a single OK button, and other buttons would make the
    // comparison fail.
    UINT icon;
    bool operator==(const Box& o) const {
        return text == o.text && caption == o.caption && icon == o.icon;
    }
};

std::ostream& operator<<(std::ostream& out, const Box& b) {
    return out << "{" << b.text << " | " << b.caption << " | " << b.icon << "}";
}

// A folder's notice gives the full path of the file. An archive's notice below gives just the
// entry name and carries the program's own caption, even during Resume.
Box NotMidiInFolder(size_t n) {
    return {std::string(kNotMidi) + "\n" + kFolder + ItemName(n), kContinue, MB_ICONQUESTION};
}
Box NotMidiInArchive(size_t n) {
    return {std::string(kNotMidi) + "\n" + ItemName(n), kProgram, MB_ICONQUESTION};
}
// Must stay above kResumeCases, which copies it: objects with constructors are initialized in the
// order of their definitions within a source file.
const Box kNothingToResume = {kNotFound, kContinue, MB_ICONQUESTION};

// The tests put songs on the simulated disk, store a position with StorePosition, and then drive
// the window through Resume, EndSong and Command. StorePosition clears the registry log and the
// trace, so what these hold afterwards comes from the steps under test. The log of notices is not
// cleared there; a test that loops over several sources empties it where it matters.
class SequenceTest : public PlayerTest {
  protected:
    void SetUp() override {
        PlayerTest::SetUp();
        // The library has to be installed in the simulation before the program loads it, and the
        // base set-up has to come before both.
        sim::InstallArchiveLibrary();
        LoadArchiveLibrary();
    }
    void TearDown() override {
        // The loaded library counts among the open objects, so it is released before the base
        // class destroys the window and, after a shutdown, compares that list with an empty one.
        FreeArchiveLibrary();
        PlayerTest::TearDown();
    }

    // The position that an earlier run stored, loaded as start-up loads it.
    void StorePosition(const char* source, bool archive, DWORD contLine, DWORD dirPlay = 0,
                       DWORD loopPlay = 0) {
        // Both play options are set on each call, so a pass of a loop does not inherit them from
        // the pass before, for example the folder play that Resume turned on.
        settings.dirPlay = dirPlay;
        settings.loopPlay = loopPlay;
        settings.archiveMode = archive ? 1 : 0;
        settings.contLine = contLine;
        std::strcpy(settings.contDir, source);
        std::strcpy(settings.lastDir, source);
        SaveSettings(nullptr, SETTINGS_OPTIONS);
        SaveSettings(nullptr, SETTINGS_SOURCE);
        SaveSettings(nullptr, SETTINGS_POSITION);
        // Reading the settings back makes the test start from what the registry holds, not from
        // what was just assigned. A failed ASSERT leaves just this helper, so the menus and logs
        // below would then stay as they were.
        ASSERT_TRUE(LoadSettings(nullptr));
        // The menus were last set for an earlier position. Without this, Resume would not yet be
        // offered for the one just loaded.
        MenusForIdle();
        sim::RegistryWrites().clear();
        sim::Trace().clear();
    }
    void Resume() {
        // Posted, not sent, so the resume happens in the Pump below; by the time this helper
        // returns, the song plays or the player is idle again.
        PostMessageA(window, WM_RESUME, 0, 0);
        Pump();
    }
    static std::vector<Box> Boxes() {
        std::vector<Box> out;
        for (const auto& b : sim::MessageBoxes())
            out.push_back({b.text, b.caption, b.type});
        return out;
    }
    void ExpectBoxesOwned() {
        // Passes when there were no notices, so it adds to a comparison of Boxes() and does not
        // replace it.
        for (const auto& b : sim::MessageBoxes()) {
            EXPECT_EQ(b.owner, window);
            EXPECT_TRUE(b.ownerInForeground);
        }
    }
    // Resume is offered while idle exactly when there is a position.
    void ExpectResumeOffered(bool offered, const char* what) {
        EXPECT_EQ(sim::FindMenuItem(shell.trayMenu, IDM_RESUME)->grayed, !offered) << what;
        EXPECT_EQ(sim::FindMenuItem(shell.systemMenu, IDM_RESUME)->grayed, !offered) << what;
    }
    // Unlike ExpectPlaying, this also requires autoAdvance, which tells a song within a sequence
    // from a single one. Archive entries and prefixed songs share one temporary path, so it takes
    // the tip to show which of them plays.
    void ExpectSequencePlaying(const std::string& path, const std::string& tip, const char* what) {
        EXPECT_EQ(player.deviceState, Playing) << what;
        EXPECT_EQ(PlayingPath(), path) << what;
        EXPECT_EQ(Tip(), tip) << what;
        EXPECT_EQ(player.autoAdvance, 1) << what;
        EXPECT_EQ(player.launchMode, Interactive) << what;
        EXPECT_EQ(player.defaultTrayCommand, static_cast<UINT>(IDM_STOP)) << what;
    }
};

// --- which song plays for a stored position ----------------------------------------

struct ResumeCase {
    const char* what;
    bool archive;
    const char* items; // the folder's files or the archive's entries; nullptr: no folder or archive
    DWORD k;           // the stored position
    // Counts items, not positions. In the folder "STSTS" position 3 is the third playable file,
    // which is item 5; in an archive both count alike.
    size_t played;     // the item that plays, 0 for none
    // Memory and registry may differ. With archive "SSTTS" and position 3, entries 3 and 4 are
    // text files and entry 5 plays: memory then says 5, while the registry keeps 3 because nothing
    // was written.
    DWORD contLine;    // afterwards, in memory
    DWORD stored;      // afterwards, in the registry
    // True in just those rows where the registry ends with another number than k; a position that
    // is still right is not written again.
    bool saved;        // CONTLINE was written
    std::vector<Box> boxes;
};

std::ostream& operator<<(std::ostream& out, const ResumeCase& c) {
    return out << c.what;
}

const ResumeCase kResumeCases[] = {
    {"folder, position 1", false, "SSSSS", 1, 1, 1, 1, false, {}},
    {"folder, position 3 of 5", false, "SSSSS", 3, 3, 3, 3, false, {}},
    {"folder, position 5 of 5", false, "SPSSP", 5, 5, 5, 5, false, {}},
    // Files that are not playable take no position in a folder.
    {"folder, text files between",
     false,
     "STSTS",
     3,
     5,
     3,
     3,
     false,
     {NotMidiInFolder(2), NotMidiInFolder(4)}},
    {"folder, position 7 of 5", false, "SSSSS", 7, 1, 1, 1, true, {}},
    {"folder, position 2 of 1",
     false,
     "TST",
     2,
     2,
     1,
     1,
     true,
     {NotMidiInFolder(1), NotMidiInFolder(3), NotMidiInFolder(1)}},
    {"folder, nothing playable",
     false,
     "TT",
     1,
     0,
     0,
     0,
     true,
     {NotMidiInFolder(1), NotMidiInFolder(2), kNothingToResume}},
    {"folder, empty", false, "", 2, 0, 0, 0, true, {kNothingToResume}},
    {"folder, gone",
     false,
     nullptr,
     2,
     0,
     0,
     0,
     true,
     {{sim::SystemErrorText(ERROR_PATH_NOT_FOUND), kContinue, MB_ICONERROR}, kNothingToResume}},
    {"archive, position 1", true, "SSSSS", 1, 1, 1, 1, false, {}},
    {"archive, position 3 playable", true, "SSPSS", 3, 3, 3, 3, false, {}},
    // Unplayable entries count in an archive; the later one plays.
    {"archive, position 3 not playable",
     true,
     "SSTTS",
     3,
     5,
     5,
     3,
     false,
     {NotMidiInArchive(3), NotMidiInArchive(4)}},
    {"archive, nothing from position 3",
     true,
     "SST",
     3,
     0,
     0,
     0,
     true,
     {NotMidiInArchive(3), kNothingToResume}},
    {"archive, position 12 of 10", true, "SSSSSSSSSS", 12, 0, 0, 0, true, {kNothingToResume}},
    {"archive, gone", true, nullptr, 1, 0, 0, 0, true, {kNothingToResume}},
};

enum class Trigger { StartUp, TrayMenu, SystemMenu };
// Indexed by the enumerator's value, so the names must keep the order of Trigger. They appear in
// failure output and in the names of the tests.
const char* const kTriggerNames[] = {"StartUp", "TrayMenu", "SystemMenu"};

std::ostream& operator<<(std::ostream& out, Trigger t) {
    return out << kTriggerNames[static_cast<int>(t)];
}

class ResumeTableTest : public SequenceTest,
                        public ::testing::WithParamInterface<std::tuple<ResumeCase, Trigger>> {};

// Runs each row through three ways to resume: the message posted at start-up and the two menus.
// The expectations are the same for each, so the way in must not change the song, the notices or
// what is saved.
TEST_P(ResumeTableTest, StoredPositionPlaysItsSong) {
    const ResumeCase& c = std::get<0>(GetParam());
    if (c.items && c.archive)
        AddArchiveSongs(kArchive, c.items);
    else if (c.items)
        AddFolderSongs(c.items);
    StorePosition(c.archive ? kArchive : kFolder, c.archive, c.k);
    // Holds for the rows without a folder or archive too: the menu goes by the stored position and
    // not by whether the source still exists.
    ExpectResumeOffered(true, "before");

    switch (std::get<1>(GetParam())) {
    case Trigger::StartUp: Resume(); break;
    case Trigger::TrayMenu: Command(IDM_RESUME); break;
    case Trigger::SystemMenu:
        SendMessageA(window, WM_SYSCOMMAND, IDM_RESUME, 0);
        Pump();
        break;
    }

    EXPECT_EQ(Boxes(), c.boxes);
    ExpectBoxesOwned();
    EXPECT_EQ(settings.contLine, c.contLine);
    EXPECT_EQ(StoredNumber("CONTLINE"), c.stored);
    EXPECT_EQ(Written("CONTLINE"), c.saved);
    if (c.played) {
        // Item numbers start at 1 and string indexes at 0. Rows without items have played 0, so
        // the null pointer is not read here.
        const char kind = c.items[c.played - 1];
        // A plain song in a folder is opened where it lies. An archive entry or a song behind a
        // prefix is first written to the temporary file: in "SPSSP" position 5 is a 'P', so that
        // file is the expected path.
        const std::string path = c.archive || kind == 'P' ? std::string(shell.tempFilePath)
                                                          : kFolder + ItemName(c.played);
        ExpectSequencePlaying(path, TitleOf(c.played), c.what);
        ExpectResumeOffered(false, "playing");
        if (c.archive) {
            // The temporary file holds the entry's MIDI data.
            std::vector<BYTE> data = ItemBytes(kind, c.played);
            if (kind == 'P')
                data.erase(data.begin(), data.begin() + 128);
            EXPECT_EQ(sim::FileBytes(shell.tempFilePath), std::optional<std::vector<BYTE>>(data));
            EXPECT_EQ(sequence.sourceCursor, ARCHIVE_CURSOR);
        }
        // Resume of a folder turns folder play on, so the folder goes on.
        EXPECT_EQ(settings.dirPlay, c.archive ? 0u : 1u);
        EXPECT_EQ(Written("DIRPLAY"), !c.archive);
        EXPECT_EQ(StoredNumber("DIRPLAY"), c.archive ? 0u : 1u);
    } else {
        ExpectIdle(c.what);
        ExpectResumeOffered(false, "nothing to resume");
        // A resume that finds nothing must also let go of its search or listing, and it leaves
        // folder play off, since that is turned on just for a folder that plays.
        EXPECT_EQ(sequence.sourceCursor, NO_CURSOR);
        EXPECT_EQ(settings.dirPlay, 0u);
        EXPECT_FALSE(Written("DIRPLAY"));
    }
    // Resume moves within the stored source and does not choose a new one, so neither value is
    // written, whatever the outcome.
    EXPECT_FALSE(Written("CONTDIR"));
    EXPECT_FALSE(Written("LZH"));
}

// Test names may hold letters, digits and underscores, so other characters are dropped: "folder,
// position 3 of 5" with the tray menu becomes folderposition3of5_TrayMenu. Descriptions that
// differ just in spaces or punctuation would collide, and names must be unique. The cast is needed
// because isalnum is undefined for negative char values.
std::string ResumeCaseName(const ::testing::TestParamInfo<ResumeTableTest::ParamType>& param) {
    std::string name;
    for (const char* p = std::get<0>(param.param).what; *p; p++)
        if (std::isalnum(static_cast<unsigned char>(*p)))
            name += *p;
    return name + "_" + kTriggerNames[static_cast<int>(std::get<1>(param.param))];
}

// Fifteen rows times three triggers make 45 tests.
INSTANTIATE_TEST_SUITE_P(Sequence, ResumeTableTest,
                         ::testing::Combine(::testing::ValuesIn(kResumeCases),
                                            ::testing::Values(Trigger::StartUp, Trigger::TrayMenu,
                                                              Trigger::SystemMenu)),
                         ResumeCaseName);

// --- Resume with nothing to resume ----------------------------------------------------

TEST_F(SequenceTest, ResumeWithoutAPositionDoesNothingAtAll) {
    AddFolderSongs("SS");
    // Position 0 means that there is nothing to resume, although the folder exists and has songs.
    StorePosition(kFolder, false, 0);
    // A state that neither the busy nor the idle menus would leave.
    EnableMenuItem(shell.trayMenu, IDM_ABOUT, MF_BYCOMMAND | MF_GRAYED);
    EnableMenuItem(shell.systemMenu, IDM_RESUME, MF_BYCOMMAND | MF_ENABLED);
    const auto trayBefore = sim::MenuItems(shell.trayMenu);
    const auto systemBefore = sim::MenuItems(shell.systemMenu);
    const UINT defaultBefore = player.defaultTrayCommand;
    const int searches = sim::CallCount("FindFirstFileW");

    Resume();
    Command(IDM_RESUME);
    SendMessageA(window, WM_SYSCOMMAND, IDM_RESUME, 0);
    // Repeats the attempt as for an archive. The position has to be looked at before the source,
    // or a search or an archive call would show up in the counts below.
    settings.archiveMode = 1;
    Resume();

    auto same = [](const std::vector<sim::MenuItem>& a, const std::vector<sim::MenuItem>& b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); i++)
            if (a[i].id != b[i].id || a[i].text != b[i].text || a[i].grayed != b[i].grayed)
                return false;
        return true;
    };
    EXPECT_TRUE(same(sim::MenuItems(shell.trayMenu), trayBefore));
    EXPECT_TRUE(same(sim::MenuItems(shell.systemMenu), systemBefore));
    EXPECT_EQ(player.defaultTrayCommand, defaultBefore);
    EXPECT_TRUE(sim::MessageBoxes().empty());
    EXPECT_TRUE(sim::RegistryWrites().empty());
    EXPECT_EQ(sim::CallCount("FindFirstFileW"), searches);
    EXPECT_TRUE(sim::ArchiveCalls().empty());
    EXPECT_TRUE(sim::SequencerDevices().empty());
    EXPECT_EQ(settings.dirPlay, 0u);
}

// --- what Resume of a folder does on the way --------------------------------------------

TEST_F(SequenceTest, ResumeOfAFolderLoadsEveryFilePassedOnTheWayEachTime) {
    AddFolderSongs("PTSS");
    StorePosition(kFolder, false, 3); // the third playable file is 4.MID
    // 1.MID is passed on the way to position 3 and leaves its data in the temporary file, although
    // 4.MID then plays straight from the folder.
    const std::vector<BYTE> firstBody = Tail(ItemBytes('P', 1), 128);
    for (int round = 1; round <= 2; round++) {
        sim::MessageBoxes().clear();
        // Removed before each round, so the data found afterwards must have been written by this
        // round's Resume and not be left from the last.
        sim::RemoveFile(shell.tempFilePath);
        Resume();
        ExpectSequencePlaying(kFolder + ItemName(4), TitleOf(4), "resumed");
        // The prefixed 1.MID was written out again, the text file 2.MID
        // reported again.
        EXPECT_EQ(sim::FileBytes(shell.tempFilePath), std::optional<std::vector<BYTE>>(firstBody))
            << round;
        EXPECT_EQ(Boxes(), std::vector<Box>{NotMidiInFolder(2)}) << round;
        Command(IDM_STOP);
        ExpectIdle("stopped");
        // Stopping keeps the position, so the second round starts from the same place as the
        // first.
        EXPECT_EQ(settings.contLine, 3u);
        EXPECT_EQ(StoredNumber("CONTLINE"), 3u);
        ExpectResumeOffered(true, "after the stop");
    }
}

TEST_F(SequenceTest, ResumeOfAFolderTurnsFolderPlayOnSoTheFolderGoesOn) {
    AddFolderSongs("SSS");
    StorePosition(kFolder, false, 2, /*dirPlay=*/0);
    EXPECT_EQ(StoredNumber("DIRPLAY"), 0u);
    Resume();
    ExpectSequencePlaying(kFolder + ItemName(2), TitleOf(2), "resumed");
    EXPECT_EQ(settings.dirPlay, 1u);
    EXPECT_EQ(StoredNumber("DIRPLAY"), 1u);
    // The options group, and only it, was written.
    EXPECT_EQ(sim::RegistryWrites(),
              (std::vector<std::string>{"DIRPLAY", "LOOPPLAY", "INIT", "PRI", "TRAY", "DIST", "GS",
                                        "XG", "ETC", "GSNAME", "XGNAME", "ETCNAME"}));
    EXPECT_FALSE(sim::FindMenuItem(shell.trayMenu, IDM_NEXT)->grayed);
    Command(IDM_NEXT);
    // Position 2 was resumed, so Next goes to the third song and stores 3.
    ExpectSequencePlaying(kFolder + ItemName(3), TitleOf(3), "after Next");
    EXPECT_EQ(StoredNumber("CONTLINE"), 3u);
}

// --- the end of a sequence ----------------------------------------------------------------

struct EndCase {
    const char* what;
    bool archive;
};

const EndCase kEndCases[] = {{"folder", false}, {"archive", true}};

TEST_F(SequenceTest, SequenceEndsSilentlyWithoutLoopPlay) {
    for (const auto& c : kEndCases) {
        // Both sources run in one test with the same window, so the notices are cleared here and
        // each pass has to end idle for the next to start clean.
        sim::MessageBoxes().clear();
        const char* source = c.archive ? kArchive : kFolder;
        if (c.archive)
            AddArchiveSongs(kArchive, "SS");
        else
            AddFolderSongs("SS");
        StorePosition(source, c.archive, 1);
        Resume();
        EndSong();
        EXPECT_EQ(StoredNumber("CONTLINE"), 2u) << c.what;
        EXPECT_EQ(Tip(), TitleOf(2)) << c.what;
        // Cleared between the two ends, so the list below holds just what the last song's end
        // writes: the position going from 2 to 0.
        sim::RegistryWrites().clear();
        EndSong();
        ExpectIdle(c.what);
        EXPECT_EQ(settings.contLine, 0u) << c.what;
        EXPECT_EQ(sim::RegistryWrites(), std::vector<std::string>{"CONTLINE"}) << c.what;
        EXPECT_EQ(StoredNumber("CONTLINE"), 0u) << c.what;
        EXPECT_TRUE(sim::MessageBoxes().empty()) << c.what;
        EXPECT_EQ(sequence.sourceCursor, NO_CURSOR) << c.what;
        ExpectResumeOffered(false, c.what);
    }
}

TEST_F(SequenceTest, AdvanceAtTheEndReturnsNothingAndSavesZero) {
    AddFolderSongs("S");
    StorePosition(kFolder, false, 1);
    char playPath[PATH_SIZE];
    SongInfo info{};
    // Calls the sequence functions directly, without a playing song: 1 means that a song was
    // found, 0 that the sequence is over. This first call saves nothing, as the single write
    // expected below shows.
    ASSERT_EQ(NextSequenceSong(window, kFolder, playPath, &info, kProgram), 1);
    EXPECT_EQ(AdvanceSequence(window, playPath, &info, kProgram), 0);
    EXPECT_EQ(settings.contLine, 0u);
    EXPECT_EQ(sim::RegistryWrites(), std::vector<std::string>{"CONTLINE"});
    EXPECT_EQ(StoredNumber("CONTLINE"), 0u);
    EXPECT_EQ(sequence.sourceCursor, NO_CURSOR);
    EXPECT_TRUE(sim::MessageBoxes().empty());
}

TEST_F(SequenceTest, LoopPlayStartsTheSequenceAgain) {
    for (const auto& c : kEndCases) {
        const char* source = c.archive ? kArchive : kFolder;
        if (c.archive)
            AddArchiveSongs(kArchive, "TSP");
        else
            AddFolderSongs("TSP");
        // The last song: in the folder the text file takes no position.
        StorePosition(source, c.archive, c.archive ? 3 : 2, /*dirPlay=*/0, /*loopPlay=*/1);
        Resume();
        ASSERT_EQ(Tip(), TitleOf(3)) << c.what;
        // Resume in the folder has already reported the text file once. Clearing here leaves just
        // the notice from the second run through the source.
        sim::MessageBoxes().clear();
        sim::RegistryWrites().clear();
        const int searches = sim::CallCount("FindFirstFileW");
        // The number of calls so far is also the index of the next one, which must be the
        // reopening of the archive.
        const size_t listings = sim::ArchiveCalls().size();
        EndSong();
        // A new search or listing of the source, from its first song.
        const std::string path = c.archive ? shell.tempFilePath : kFolder + ItemName(2);
        ExpectSequencePlaying(path, TitleOf(2), c.what);
        // 2.MID plays again in both, but the text file before it counts as an entry of the archive
        // and not as a position in the folder: hence 2 and 1.
        EXPECT_EQ(settings.contLine, c.archive ? 2u : 1u) << c.what;
        EXPECT_EQ(StoredNumber("CONTLINE"), c.archive ? 2u : 1u) << c.what;
        EXPECT_EQ(sim::RegistryWrites(), std::vector<std::string>{"CONTLINE"}) << c.what;
        if (c.archive) {
            EXPECT_EQ(sim::ArchiveCalls()[listings],
                      "UnlhaOpenArchive C:\\ARC\\SONGS.LZH 0x800000 -> ok");
            EXPECT_EQ(Boxes(), (std::vector<Box>{NotMidiInArchive(1)}));
        } else {
            EXPECT_EQ(sim::CallCount("FindFirstFileW"), searches + 1);
            // The same text as NotMidiInFolder(1), but with the program's caption, because the
            // sequence moved on by itself and was not resumed.
            EXPECT_EQ(Boxes(), (std::vector<Box>{{std::string(kNotMidi) + "\nC:\\MIDI\\1.MID",
                                                  kProgram, MB_ICONQUESTION}}));
        }
        Command(IDM_STOP);
        ExpectIdle(c.what);
    }
}

TEST_F(SequenceTest, LoopPlayWhenTheSourceHasBeenEmptiedEnds) {
    const struct {
        const char* what;
        bool archive;
        std::vector<std::string> remove;
    } cases[] = {
        {"folder emptied", false, {"C:\\MIDI\\1.MID", "C:\\MIDI\\2.MID"}},
        {"archive removed", true, {kArchive}},
    };
    for (const auto& c : cases) {
        const char* source = c.archive ? kArchive : kFolder;
        if (c.archive)
            AddArchiveSongs(kArchive, "SS");
        else
            AddFolderSongs("SS");
        StorePosition(source, c.archive, 2, /*dirPlay=*/0, /*loopPlay=*/1);
        Resume();
        ASSERT_EQ(Tip(), TitleOf(2)) << c.what;
        // The last song is playing at this point, so the loss comes to light when its end makes
        // loop play look for the first song again.
        for (const auto& path : c.remove)
            sim::RemoveFile(path);
        sim::RegistryWrites().clear();
        EndSong();
        ExpectIdle(c.what);
        EXPECT_EQ(settings.contLine, 0u) << c.what;
        EXPECT_EQ(sim::RegistryWrites(), std::vector<std::string>{"CONTLINE"}) << c.what;
        EXPECT_EQ(StoredNumber("CONTLINE"), 0u) << c.what;
        // The user did not ask for anything here, so the sequence ends without a notice. Resume of
        // an archive that is gone does report that nothing was found.
        EXPECT_TRUE(sim::MessageBoxes().empty()) << c.what;
        EXPECT_EQ(sequence.sourceCursor, NO_CURSOR) << c.what;
    }
}

// --- Next ------------------------------------------------------------------------------------

TEST_F(SequenceTest, NextWorksInASequenceOnlyWhileFolderPlayIsOn) {
    const struct {
        const char* what;
        bool archive;
        // An archive keeps this setting as stored. There is no row for a folder with folder play
        // off, since Resume turns it on for a folder.
        DWORD dirPlay;
        bool moves;
    } cases[] = {
        {"folder", false, 1, true},
        {"archive, folder play on", true, 1, true},
        {"archive, folder play off", true, 0, false},
    };
    for (const auto& c : cases) {
        const char* source = c.archive ? kArchive : kFolder;
        if (c.archive)
            AddArchiveSongs(kArchive, "SSS");
        else
            AddFolderSongs("SSS");
        StorePosition(source, c.archive, 1, c.dirPlay);
        Resume();
        ASSERT_EQ(Tip(), TitleOf(1)) << c.what;
        EXPECT_EQ(sim::FindMenuItem(shell.trayMenu, IDM_NEXT)->grayed, !c.moves) << c.what;
        EXPECT_EQ(sim::FindMenuItem(shell.systemMenu, IDM_NEXT)->grayed, !c.moves) << c.what;
        const MCIDEVICEID first = PlayingDevice();
        // The simulation numbers its devices in sequence, so the next song's device is known in
        // advance and the whole trace can be compared.
        const std::string second = std::to_string(first + 1);
        sim::Trace().clear();
        Command(IDM_NEXT);
        if (c.moves) {
            // Stopped, closed at once without the pause, and the next song started.
            const std::string next = c.archive ? shell.tempFilePath : kFolder + ItemName(2);
            // Sleep is in the filter though no entry for it is expected, so that a pause between
            // closing and opening would break the match.
            EXPECT_EQ(TraceOf({"MCI_STOP", "MCI_CLOSE", "Sleep", "MCI_OPEN"}),
                      (std::vector<std::string>{"MCI_STOP " + std::to_string(first),
                                                "MCI_CLOSE " + std::to_string(first),
                                                "MCI_OPEN " + next + " -> " + second}))
                << c.what;
            ExpectSequencePlaying(c.archive ? shell.tempFilePath : kFolder + ItemName(2),
                                  TitleOf(2), c.what);
            EXPECT_EQ(StoredNumber("CONTLINE"), 2u) << c.what;
        } else {
            // The command was sent although its menu item is grayed, so the handler itself has to
            // ignore it and leave the song alone.
            EXPECT_TRUE(TraceOf({"MCI_"}).empty()) << c.what;
            ExpectSequencePlaying(shell.tempFilePath, TitleOf(1), c.what);
            EXPECT_EQ(StoredNumber("CONTLINE"), 1u) << c.what;
        }
        Command(IDM_STOP);
        ExpectIdle(c.what);
    }
}

// --- songs that the sequencer cannot play -------------------------------------------------

TEST_F(SequenceTest, SongThatFailsToStartEndsTheSequencePastIt) {
    for (const auto& c : kEndCases) {
        sim::MessageBoxes().clear();
        const char* source = c.archive ? kArchive : kFolder;
        if (c.archive)
            AddArchiveSongs(kArchive, "SSSS");
        else
            AddFolderSongs("SSSS");
        StorePosition(source, c.archive, 1);
        Resume();
        // Set after the first song has started, so that the failure hits the opening of song 2.
        // The error code just has to reappear in the notice.
        sim::FailNext("MCI_OPEN", 275);
        EndSong();
        const std::string failed = c.archive ? shell.tempFilePath : kFolder + ItemName(2);
        EXPECT_EQ(Boxes(), (std::vector<Box>{{"MCI エラー 275\r\n" + failed, "RONDELAY(MCI_OPEN)",
                                              MB_ICONERROR}}))
            << c.what;
        ExpectBoxesOwned();
        ExpectIdle(c.what);
        // Song 2 failed while the sequence moved on by itself, so the position is put behind it,
        // at 3. A song that fails when it is resumed keeps its position instead, as the next test
        // shows.
        EXPECT_EQ(settings.contLine, 3u) << c.what;
        EXPECT_EQ(StoredNumber("CONTLINE"), 3u) << c.what;
        EXPECT_EQ(sequence.sourceCursor, NO_CURSOR) << c.what;
        EXPECT_EQ(Held(), std::vector<std::string>{}) << c.what;
        ExpectResumeOffered(true, c.what);
        // A later Resume starts after the song that failed.
        Resume();
        ExpectSequencePlaying(c.archive ? shell.tempFilePath : kFolder + ItemName(3), TitleOf(3),
                              c.what);
        Command(IDM_STOP);
    }
}

TEST_F(SequenceTest, ResumedSongThatTheSequencerCannotPlayKeepsThePosition) {
    const struct {
        const char* what;
        bool archive;
        const char* items;
        DWORD k;
        // Differs from the registry in the last row: entry 2 of "STS" is a text file, so entry 3
        // is tried and memory says 3, while 2 stays stored. In the second row the folder has fewer
        // songs than the position, so it starts over and both become 1.
        DWORD contLine; // the resumed position, in memory
        DWORD stored;
    } cases[] = {
        {"folder", false, "SSS", 3, 3, 3},
        {"folder, fewer songs", false, "SS", 5, 1, 1},
        {"archive", true, "SSS", 2, 2, 2},
        {"archive, later entry", true, "STS", 2, 3, 2},
    };
    for (const auto& c : cases) {
        sim::MessageBoxes().clear();
        const char* source = c.archive ? kArchive : kFolder;
        if (c.archive)
            AddArchiveSongs(kArchive, c.items);
        else
            AddFolderSongs(c.items);
        StorePosition(source, c.archive, c.k);
        // Fails after the device has been opened, so the player has an open device to close before
        // it is idle again.
        sim::FailNext("MCI_PLAY", 275);
        Resume();
        ASSERT_FALSE(sim::MessageBoxes().empty()) << c.what;
        // Takes the last notice because others can come first: in "STS" the text file is reported
        // before the sequencer's error.
        EXPECT_EQ(sim::MessageBoxes().back().caption, "RONDELAY(MCI_PLAY)") << c.what;
        ExpectIdle(c.what);
        EXPECT_EQ(settings.contLine, c.contLine) << c.what;
        EXPECT_EQ(StoredNumber("CONTLINE"), c.stored) << c.what;
        ExpectResumeOffered(true, c.what);
        // Resume again: it plays now, and nothing of the first try is left open.
        Resume();
        EXPECT_EQ(player.deviceState, Playing) << c.what;
        Command(IDM_STOP);
        ExpectIdle(c.what);
        EXPECT_EQ(Held(), std::vector<std::string>{}) << c.what;
    }
}

TEST_F(SequenceTest, FolderSequenceWhoseFirstSongCannotPlayLeavesNoSearchOpen) {
    AddFolderSongs("SS");
    StorePosition(kFolder, false, 0, /*dirPlay=*/1);
    sim::FailNext("MCI_OPEN", 275);
    // With folder play on and no stored position, choosing 2.MID starts the folder from its first
    // song, so it is 1.MID that fails here and that plays on the second start.
    StartWith(kFolder + ItemName(2));
    EXPECT_EQ(Captions(), std::vector<std::string>{"RONDELAY(MCI_OPEN)"});
    ExpectIdle("failed start");
    // The folder search was already open when the song failed, and it has to be closed along with
    // the sequence.
    EXPECT_EQ(Held(), std::vector<std::string>{});
    StartWith(kFolder + ItemName(2));
    ExpectSequencePlaying(kFolder + ItemName(1), TitleOf(1), "second start");
    Command(IDM_STOP);
    EXPECT_EQ(Held(), std::vector<std::string>{});
}

} // namespace
