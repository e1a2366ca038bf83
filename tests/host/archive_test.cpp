// The archive source on the simulated UNLHA32.DLL: loading the library, the
// listing and its limits, one entry into the temporary file, the steps of an
// archive sequence, and the roads that start one (Start, command line, hand-off).
#include "tests/host/lzh/lzh_test_util.h"
#include "tests/host/player.h"

namespace {

// SetUp packs this archive with A.MID, README.TXT and B.MID. Tests that need other contents build
// their own archive under another name in C:\ARC, so these three entries can be relied on
// throughout ArchiveTest.
const char kArchive[] = "C:\\ARC\\SONGS.LZH";
// Expected caption when an archive picked in the open-file dialog yields nothing. The command-line
// and hand-off roads show the same text under kProgram, so the caption tells which road reported
// the failure.
const char kSelectArchive[] = "ＭＩＤＩファイル選択（ＬＺＨファイル）";

// Matches from the start of the recorded line, so a prefix may also carry the result:
// "UnlhaFindNext" counts every step, while "UnlhaFindNext -> 0" counts just the steps that found
// another entry.
std::vector<std::string> ArchiveCallsOf(const char* prefix) {
    std::vector<std::string> out;
    for (const auto& line : sim::ArchiveCalls())
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line);
    return out;
}

// The library's record of one extraction as the program must ask for it: the
// exact command text and a block one byte larger than the entry.
std::string ExtractCall(const std::string& archive, const std::string& entry, size_t size,
                        int result = 0) {
    // A 10-byte entry must be asked for with "size 11". The result is printed in decimal, so a
    // failure given as 0x8005 reads "-> 32773".
    return "UnlhaExtractMem -n \"" + archive + "\" \"" + entry + "\" size " +
           std::to_string(size + 1) + " -> " + std::to_string(result);
}

// What the program holds open besides the tray menu that the player always has.
std::vector<std::string> HeldBesidesTheMenu() {
    // The menu is dropped by its exact name and the order of the rest is kept. A handle left open
    // shows up here as an extra string, which is why callers compare the whole vector.
    std::vector<std::string> out;
    for (const auto& what : sim::OpenObjects())
        if (what != "menu")
            out.push_back(what);
    return out;
}

// `from` must not exceed the size, or the iterator would start beyond the end. The tests pass 128
// for a PrefixedSong: the first 128 bytes go and the result begins with the 129th.
std::vector<BYTE> Tail(const std::vector<BYTE>& bytes, size_t from) {
    return std::vector<BYTE>(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end());
}

// Fixture in which every test starts with the library loaded, kArchive in place and an empty
// trace, so the calls a test finds are its own. The helpers compare the player's state, its tip
// and the temporary file together, because a song can play correctly while one of the others is
// stale.
class ArchiveTest : public PlayerTest {
  protected:
    // The two songs cover both forms of an entry: alpha reaches the temporary file unchanged,
    // while beta loses the 128 bytes in front of its MIDI data.
    const std::vector<BYTE> alpha = Song("Alpha");
    const std::vector<BYTE> beta = PrefixedSong("Beta");

    void SetUp() override {
        PlayerTest::SetUp();
        // A plain file outside any archive, for the hand-off tests that need a song already
        // playing. Its title "Single" keeps it apart from the archive's own A.MID, whose title is
        // "Alpha".
        sim::AddFile("C:\\MIDI\\A.MID", Song("Single"));
        AddArchive(kArchive, {{"A.MID", alpha}, {"README.TXT", TextFile()}, {"B.MID", beta}});
        // The library has to be installed before LoadArchiveLibrary runs, since the load looks for
        // it and its entry points at once.
        sim::InstallArchiveLibrary();
        LoadArchiveLibrary();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // library that did not load.
        ASSERT_TRUE(ArchiveLibraryLoaded());
        sim::Trace().clear();
    }
    void TearDown() override {
        // Some tests have already freed the library themselves, so this call must also work when
        // none is loaded.
        FreeArchiveLibrary();
        PlayerTest::TearDown();
    }

    // The ASSERT leaves this helper but not the calling test. Callers that depend on the number of
    // boxes therefore assert it themselves first. The owner and foreground checks make sure the
    // box belongs to the player's window and is not hidden behind another program.
    void ExpectBox(size_t i, const std::string& text, const std::string& caption, UINT icon) {
        ASSERT_GT(sim::MessageBoxes().size(), i);
        const auto& box = sim::MessageBoxes()[i];
        EXPECT_EQ(box.text, text) << i;
        EXPECT_EQ(box.caption, caption) << i;
        EXPECT_EQ(box.type, icon) << i;
        EXPECT_EQ(box.owner, window) << i;
        EXPECT_TRUE(box.ownerInForeground) << i;
    }
    // An archive song plays from the temporary file, which holds its MIDI data.
    void ExpectEntryPlaying(const std::string& tip, const std::vector<BYTE>& data,
                            const char* what) {
        EXPECT_EQ(player.deviceState, Playing) << what;
        // The device is given the temporary file, not the archive or the entry's name; the entry
        // is visible to the user through the tip alone.
        EXPECT_EQ(PlayingPath(), shell.tempFilePath) << what;
        EXPECT_EQ(Tip(), tip) << what;
        EXPECT_EQ(player.autoAdvance, 1) << what;
        EXPECT_EQ(player.launchMode, Interactive) << what;
        EXPECT_EQ(player.defaultTrayCommand, static_cast<UINT>(IDM_STOP)) << what;
        // The expected bytes are wrapped in a filled optional, so an empty optional from FileBytes
        // fails the comparison instead of passing as an empty file.
        EXPECT_EQ(sim::FileBytes(shell.tempFilePath), std::optional<std::vector<BYTE>>(data))
            << what;
    }
    // The values a sequence had stored before, as a previous run left them.
    void StoreSource(const char* contDir, DWORD archiveMode, DWORD contLine) {
        // The values are set in memory first because SaveSettings takes them from there.
        // Afterwards memory and registry agree, and a test can see whether a failed start brings
        // the stored values back.
        std::strcpy(settings.contDir, contDir);
        // A folder that no test opens a file from. Finding it in lastDir after a failed start
        // proves that the folder of the chosen file was undone.
        std::strcpy(settings.lastDir, "C:\\STORED\\");
        settings.archiveMode = archiveMode;
        settings.contLine = contLine;
        SaveSettings(nullptr, SETTINGS_SOURCE);
        SaveSettings(nullptr, SETTINGS_POSITION);
        // Without this the helper's own writes would be counted, and a later check for an empty
        // write list could not show that the player saved nothing.
        sim::RegistryWrites().clear();
    }
};

// The registry values one archive start writes, in order. Tests compare the whole record, so a
// missing, repeated or reordered write fails as well.
const std::vector<std::string> kSourceAndPosition = {"CONTDIR", "DIR", "LZH", "CONTLINE"};

// --- loading the library ----------------------------------------------------------

TEST_F(ArchiveTest, LibraryIsLoadedWithoutErrorBoxesAndItsFiveEntryPointsTaken) {
    // SetUp has already loaded the library, so it is freed here to let the trace record a complete
    // load from the beginning.
    FreeArchiveLibrary();
    SetErrorMode(1); // a mode of the process's own, which the load must give back
    sim::Trace().clear();
    LoadArchiveLibrary();
    EXPECT_TRUE(ArchiveLibraryLoaded());
    // The order matters: 0x8000 is in force for the load alone, and the process's mode 0x1 is back
    // before the first entry point is looked up.
    EXPECT_EQ(TraceOf({"SetErrorMode", "LoadLibraryA", "GetProcAddress"}),
              (std::vector<std::string>{
                  "SetErrorMode 0x8000", "LoadLibraryA UNLHA32.DLL", "SetErrorMode 0x1",
                  "GetProcAddress UnlhaOpenArchive", "GetProcAddress UnlhaCloseArchive",
                  "GetProcAddress UnlhaFindFirst", "GetProcAddress UnlhaFindNext",
                  "GetProcAddress UnlhaExtractMem"}));
    EXPECT_EQ(sim::ErrorMode(), 1u);
    // After the load the program holds the library and nothing else, and the checks below show
    // that loading neither calls into it nor opens a box.
    EXPECT_EQ(HeldBesidesTheMenu(), std::vector<std::string>{"library UNLHA32.DLL"});
    EXPECT_TRUE(sim::ArchiveCalls().empty());
    EXPECT_TRUE(sim::MessageBoxes().empty());

    // The open-file dialog then offers archives.
    Command(IDM_START);
    ASSERT_EQ(sim::OpenDialogs().size(), 1u);
    // The LZH filter stands between the MIDI and the all-files filter and depends on the library
    // being loaded; AbsentLibraryTest expects the same list without it.
    EXPECT_EQ(sim::OpenDialogs()[0].filters,
              (std::vector<std::pair<std::string, std::string>>{{"MIDI ﾌｱｲﾙ *.mid", "*.MID"},
                                                                {"LZH ﾌｱｲﾙ *.lzh", "*.LZH"},
                                                                {"すべてのファイル *.*", "*.*"}}));
}

// Not installed, or installed without one of the five entry points: archive
// support is absent, silently, and the library is never called.
class AbsentLibraryTest : public PlayerTest, public ::testing::WithParamInterface<const char*> {
  protected:
    // This fixture derives from PlayerTest directly, because ArchiveTest's SetUp would install the
    // library and assert that it loaded.
    void TearDown() override {
        FreeArchiveLibrary();
        PlayerTest::TearDown();
    }
};

TEST_P(AbsentLibraryTest, ArchiveSupportIsAbsent) {
    const std::string missing = GetParam();
    if (!missing.empty()) {
        sim::InstallArchiveLibrary();
        // Taking away one entry point leaves a library that can be loaded but not used, a
        // different path from a library that cannot be found.
        sim::RemoveArchiveEntryPoint(missing);
    }
    AddArchive(kArchive, {{"A.MID", Song("Alpha")}});
    std::strcpy(settings.lastDir, "C:\\STORED\\");
    SaveSettings(nullptr, SETTINGS_SOURCE);
    sim::Trace().clear();

    LoadArchiveLibrary();
    EXPECT_FALSE(ArchiveLibraryLoaded());
    const auto load = TraceOf({"SetErrorMode", "LoadLibraryA"});
    // Exactly three calls: mode set, load, mode restored. The assertion also guards the three
    // indexes below.
    ASSERT_EQ(load.size(), 3u);
    EXPECT_EQ(load[0], "SetErrorMode 0x8000");
    // With no library installed the load itself fails with error 126. With one entry point missing
    // the load succeeds, and the program has to notice the gap while looking up the functions.
    EXPECT_EQ(load[1], missing.empty() ? "LoadLibraryA UNLHA32.DLL -> error 126"
                                       : "LoadLibraryA UNLHA32.DLL");
    EXPECT_EQ(load[2], "SetErrorMode 0x0");
    // This matters for the runs with a missing entry point: the library was loaded, so it must be
    // released again once it turns out to be unusable.
    EXPECT_EQ(HeldBesidesTheMenu(), std::vector<std::string>{}) << "the library stays loaded";
    EXPECT_TRUE(sim::MessageBoxes().empty());

    // The open-file dialog offers no archives; one chosen through "all files"
    // lists nothing, without a call of the library.
    StartWith(kArchive);
    ASSERT_EQ(sim::OpenDialogs().size(), 1u);
    EXPECT_EQ(sim::OpenDialogs()[0].filters,
              (std::vector<std::pair<std::string, std::string>>{{"MIDI ﾌｱｲﾙ *.mid", "*.MID"},
                                                                {"すべてのファイル *.*", "*.*"}}));
    EXPECT_TRUE(sim::ArchiveCalls().empty());
    EXPECT_TRUE(sim::Misuses().empty());
    EXPECT_EQ(Texts(), std::vector<std::string>{kNotFound});
    // The caption shows that the chosen .LZH file still takes the archive road and ends as an
    // archive in which nothing was found, rather than being handed to the sequencer as a song.
    EXPECT_EQ(Captions(), std::vector<std::string>{kSelectArchive});
    EXPECT_EQ(sim::MessageBoxes()[0].type, static_cast<UINT>(MB_ICONQUESTION));
    EXPECT_TRUE(sim::SequencerDevices().empty());
    // The failed start leaves nothing behind: folder, archive mode and the default tray command
    // are as they were before the dialog.
    EXPECT_STREQ(settings.lastDir, "C:\\STORED\\");
    EXPECT_EQ(settings.archiveMode, 0u);
    EXPECT_EQ(player.defaultTrayCommand, static_cast<UINT>(IDM_START));
}

INSTANTIATE_TEST_SUITE_P(Archive, AbsentLibraryTest,
                         ::testing::Values("", "UnlhaOpenArchive", "UnlhaCloseArchive",
                                           "UnlhaFindFirst", "UnlhaFindNext", "UnlhaExtractMem"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             // GoogleTest needs a non-empty test name made of letters, digits and
                             // underscores. The entry point names qualify as they stand; the run
                             // without one needs a name of its own.
                             return param.param[0] ? std::string(param.param) : "NotInstalled";
                         });

// --- the listing --------------------------------------------------------------------

TEST_F(ArchiveTest, ListingHoldsTheMidiEntriesInTheLibrarysOrder) {
    char names[4][ARCHIVE_NAME_SIZE];
    DWORD sizes[4] = {};
    // The capacity is 4 and the result 2: the return value, not the array size, tells how many
    // rows were filled.
    EXPECT_EQ(ListArchive(window, kArchive, 4, names, sizes), 2u);
    EXPECT_STREQ(names[0], "A.MID");
    EXPECT_EQ(sizes[0], alpha.size());
    EXPECT_STREQ(names[1], "B.MID");
    EXPECT_EQ(sizes[1], beta.size());
    // The library filters by *.MID itself, so README.TXT never appears as a step. The -1 marks the
    // regular end of the search, and the archive is closed after it.
    EXPECT_EQ(sim::ArchiveCalls(),
              (std::vector<std::string>{"UnlhaOpenArchive C:\\ARC\\SONGS.LZH 0x800000 -> ok",
                                        "UnlhaFindFirst *.MID -> 0", "UnlhaFindNext -> 0",
                                        "UnlhaFindNext -> -1", "UnlhaCloseArchive -> 0"}));
    EXPECT_TRUE(sim::MessageBoxes().empty());
}

// Entries whose name or size does not fit are left out and take no position.
TEST_F(ArchiveTest, ListingLeavesOutEntriesThatDoNotFit) {
    // 59 + 4 = 63 characters make the longest name that is listed, as the terminating null needs a
    // byte too. One character more and the entry is left out.
    const std::string name63 = std::string(59, 'N') + ".MID";
    const std::string name64 = std::string(60, 'L') + ".MID";
    // Each limit is tested on both sides: 63 and 64 characters, 1048575 and 1048576 bytes. The
    // very first entry is one that is left out, so the listing must also go on when the result of
    // UnlhaFindFirst is rejected.
    const struct {
        std::string name;
        size_t size;
        bool listed;
    } cases[] = {
        {name64, 10, false},         {name63, 10, true},
        {"QUOTE\".MID", 10, false}, // it would end the entry's quotes in the command
        {"BIG.MID", 1048576, false}, {"LARGEST.MID", 1048575, true},
        {"EMPTY.MID", 0, true},      {"Q.MID", 10, true},
    };
    Entries entries;
    for (const auto& c : cases)
        entries.push_back({c.name, std::vector<BYTE>(c.size, 'x')});
    AddArchive("C:\\ARC\\FIT.LZH", entries);

    // Static because arrays of ARCHIVE_MAX_ENTRIES names are large for the stack.
    static char names[ARCHIVE_MAX_ENTRIES][ARCHIVE_NAME_SIZE];
    static DWORD sizes[ARCHIVE_MAX_ENTRIES];
    const DWORD count = ListArchive(window, "C:\\ARC\\FIT.LZH", ARCHIVE_MAX_ENTRIES, names, sizes);
    std::vector<std::pair<std::string, DWORD>> listed, expected;
    // Name and size are compared as pairs, so a skipped entry that moved one array but not the
    // other would be caught.
    for (DWORD i = 0; i < count; i++)
        listed.push_back({names[i], sizes[i]});
    for (const auto& c : cases)
        if (c.listed)
            expected.push_back({c.name, static_cast<DWORD>(c.size)});
    EXPECT_EQ(listed, expected);
    // The library found all seven.
    EXPECT_EQ(ArchiveCallsOf("UnlhaFindNext -> 0").size(), 6u);
    EXPECT_TRUE(sim::MessageBoxes().empty());
}

// Extraction by name always reaches the first entry of that name, so a later
// one that differs only in letter case is left out and takes no position.
TEST_F(ArchiveTest, ListingLeavesOutNamesTheLibraryCannotTellApart) {
    // The same name up to letter case but a different length, so the listed size shows which of
    // the two entries was kept.
    const std::vector<BYTE> longer = Song("Longer second entry");
    const std::vector<BYTE> gamma = Song("Gamma");
    ASSERT_NE(alpha.size(), longer.size());
    // 0x83 0x41 and 0x83 0x61 are two katakana: their second bytes are not letters.
    AddArchive("C:\\ARC\\SAME.LZH", {{"A.MID", alpha},
                                     {"a.mid", longer},
                                     {"SUB\\A.MID", gamma},
                                     {"A.MID", beta},
                                     {"\x83\x41.MID", alpha},
                                     {"\x83\x61.MID", gamma},
                                     {"\x83\x61.mid", beta}});
    char names[8][ARCHIVE_NAME_SIZE];
    DWORD sizes[8] = {};
    // Of the seven entries the 1st, 3rd, 5th and 6th stay. "a.mid" and the second "A.MID" repeat
    // the first, and the last differs from the 6th only in its extension's case. SUB\A.MID stays
    // because the path is part of the name.
    ASSERT_EQ(ListArchive(window, "C:\\ARC\\SAME.LZH", 8, names, sizes), 4u);
    EXPECT_STREQ(names[0], "A.MID");
    EXPECT_EQ(sizes[0], alpha.size());
    EXPECT_STREQ(names[1], "SUB\\A.MID");
    // 0x41 and 0x61 alone would be "A" and "a". A comparison that folded case byte by byte would
    // merge this name with the next one, so double-byte characters have to be skipped as pairs.
    EXPECT_STREQ(names[2], "\x83\x41.MID");
    EXPECT_STREQ(names[3], "\x83\x61.MID");
    EXPECT_EQ(sizes[3], gamma.size());
    EXPECT_EQ(ArchiveCallsOf("UnlhaFindNext -> 0").size(), 6u) << "the library found all seven";

    // As a sequence, each listed entry plays with its own bytes.
    StartWith("C:\\ARC\\SAME.LZH");
    ExpectEntryPlaying("Alpha - A.MID", alpha, "entry 1");
    EndSong();
    ExpectEntryPlaying("Gamma - SUB\\A.MID", gamma, "entry 2");
    EndSong();
    ExpectEntryPlaying("Alpha - \x83\x41.MID", alpha, "entry 3");
    EndSong();
    ExpectEntryPlaying("Gamma - \x83\x61.MID", gamma, "entry 4");
    EndSong();
    ExpectIdle("after the archive");
    EXPECT_TRUE(sim::MessageBoxes().empty());
}

TEST_F(ArchiveTest, ListingEndsAfterTheMostKeptEntries) {
    Entries entries;
    // 1500 entries are clearly more than the 1024 that are kept. Each holds the single byte 'x',
    // so it can be listed and extracted but is not a MIDI file.
    for (int i = 1; i <= 1500; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "E%04d.MID", i);
        entries.push_back({name, {'x'}});
    }
    // A name that is not kept among them does not count towards the 1024.
    entries[2].first = std::string(60, 'L') + ".MID";
    AddArchive("C:\\ARC\\MANY.LZH", entries);

    static char names[ARCHIVE_MAX_ENTRIES + 1][ARCHIVE_NAME_SIZE];
    static DWORD sizes[ARCHIVE_MAX_ENTRIES + 1];
    // The arrays have one row more than the capacity passed in. Filling that row beforehand turns
    // any write past the limit into a visible change.
    std::memset(names[ARCHIVE_MAX_ENTRIES], 'q', ARCHIVE_NAME_SIZE);
    EXPECT_EQ(ListArchive(window, "C:\\ARC\\MANY.LZH", ARCHIVE_MAX_ENTRIES, names, sizes), 1024u);
    EXPECT_STREQ(names[0], "E0001.MID");
    EXPECT_STREQ(names[1], "E0002.MID");
    EXPECT_STREQ(names[2], "E0004.MID");
    // With the third name left out, the kept ones are E0001, E0002, E0004 and so on, which puts
    // E1025 at index 1023.
    EXPECT_STREQ(names[1023], "E1025.MID");
    EXPECT_EQ(names[ARCHIVE_MAX_ENTRIES][0], 'q') << "written beyond the most";
    // The search stops there: one step for each of the 1025 entries looked at.
    EXPECT_EQ(ArchiveCallsOf("UnlhaFindNext").size(), 1025u);
    EXPECT_EQ(ArchiveCallsOf("UnlhaCloseArchive").size(), 1u);

    // Cleared so that the next count covers the short listing alone.
    sim::ArchiveCalls().clear();
    EXPECT_EQ(ListArchive(window, "C:\\ARC\\MANY.LZH", 1, names, sizes), 1u);
    // The search steps on once after each entry it has handled and then stops at the limit. One
    // entry therefore costs one UnlhaFindNext, just as 1025 entries cost 1025 above.
    EXPECT_EQ(ArchiveCallsOf("UnlhaFindNext").size(), 1u);
    std::memset(names[0], 'q', ARCHIVE_NAME_SIZE);
    // With a capacity of 0 not even the first row may be written, which is why it was refilled
    // with 'q' after the listing before.
    EXPECT_EQ(ListArchive(window, "C:\\ARC\\MANY.LZH", 0, names, sizes), 0u);
    EXPECT_EQ(names[0][0], 'q');

    // As a sequence, the 1024th kept entry is the last position.
    settings.contLine = 1024;
    char playPath[PATH_SIZE];
    SongInfo info;
    sim::ArchiveCalls().clear();
    // The entry extracts but its one byte is not MIDI data, so the step moves past it, finds no
    // 1025th position and returns 0.
    EXPECT_EQ(NextArchiveSong(window, "C:\\ARC\\MANY.LZH", playPath, &info, kProgram), 0);
    EXPECT_EQ(ArchiveCallsOf("UnlhaExtractMem"),
              std::vector<std::string>{ExtractCall("C:\\ARC\\MANY.LZH", "E1025.MID", 1)});
    // contLine counts from 1, so 1025 is one past the last of 1024 positions. The cursor is closed
    // at the same time.
    EXPECT_EQ(settings.contLine, 1025u);
    EXPECT_EQ(sequence.sourceCursor, NO_CURSOR);
    EXPECT_EQ(Texts(), std::vector<std::string>{std::string(kNotMidi) + "\nE1025.MID"});
}

TEST_F(ArchiveTest, ListingThatFailsYieldsWhatWasFound) {
    sim::AddFile("C:\\ARC\\TEXT.LZH", TextFile());
    // The call every case records first when the archive opens; the cases differ in what follows
    // it.
    const std::string open = "UnlhaOpenArchive C:\\ARC\\SONGS.LZH 0x800000 -> ok";
    // A failed open has no handle to close, so no UnlhaCloseArchive follows it. Once the archive
    // is open, the close must come even when the first or a later search step fails.
    const struct {
        const char* what;
        const char* path;
        const char* fault;
        DWORD count;
        std::vector<std::string> calls;
    } cases[] = {
        {"missing",
         "C:\\ARC\\NONE.LZH",
         nullptr,
         0,
         {"UnlhaOpenArchive C:\\ARC\\NONE.LZH 0x800000 -> 0"}},
        {"not an archive",
         "C:\\ARC\\TEXT.LZH",
         nullptr,
         0,
         {"UnlhaOpenArchive C:\\ARC\\TEXT.LZH 0x800000 -> 0"}},
        {"open fails",
         kArchive,
         "UnlhaOpenArchive",
         0,
         {"UnlhaOpenArchive C:\\ARC\\SONGS.LZH 0x800000 -> 0"}},
        {"first fails",
         kArchive,
         "UnlhaFindFirst",
         0,
         {open, "UnlhaFindFirst *.MID -> 32773", "UnlhaCloseArchive -> 0"}},
        {"next fails",
         kArchive,
         "UnlhaFindNext",
         1,
         {open, "UnlhaFindFirst *.MID -> 0", "UnlhaFindNext -> 32773", "UnlhaCloseArchive -> 0"}},
    };
    for (const auto& c : cases) {
        sim::ArchiveCalls().clear();
        // The failure is set just before the one call that should meet it. 0x8005 appears in the
        // record as 32773, except for the open, which reports failure with a 0 in place of a
        // handle.
        if (c.fault)
            sim::FailNext(c.fault, 0x8005);
        char names[4][ARCHIVE_NAME_SIZE];
        DWORD sizes[4];
        // When the step after A.MID fails, that entry is kept and the count is 1: a failure ends
        // the listing like a regular end and does not discard it.
        EXPECT_EQ(ListArchive(window, c.path, 4, names, sizes), c.count) << c.what;
        EXPECT_EQ(sim::ArchiveCalls(), c.calls) << c.what;
        // The library is the one thing still held, so no archive handle stays open after a
        // failure.
        EXPECT_EQ(HeldBesidesTheMenu(), std::vector<std::string>{"library UNLHA32.DLL"}) << c.what;
    }
    EXPECT_TRUE(sim::MessageBoxes().empty());

    // With the library gone, listing must give 0 without calling through the released entry
    // points.
    FreeArchiveLibrary();
    sim::ArchiveCalls().clear();
    char names[4][ARCHIVE_NAME_SIZE];
    DWORD sizes[4];
    EXPECT_EQ(ListArchive(window, kArchive, 4, names, sizes), 0u);
    EXPECT_TRUE(sim::ArchiveCalls().empty());
}

// --- one entry ------------------------------------------------------------------------

TEST_F(ArchiveTest, EntryIsWrittenToTheTemporaryFile) {
    std::vector<BYTE> longer = Song("Long");
    // Padded with zeros to several times the size of an ordinary test song, to show that a longer
    // entry is written whole.
    longer.resize(5000, 0);
    AddArchive("C:\\ARC\\ONE.LZH", {{"PLAIN.MID", alpha}, {"PRE.MID", beta}, {"LONG.MID", longer}});
    // `data` is a reference to the songs above and in the fixture, so they must outlive the table.
    // `written` is a separate copy because it differs from the entry for PRE.MID.
    const struct {
        const char* entry;
        const std::vector<BYTE>& data;
        std::vector<BYTE> written;
        const char* title;
    } cases[] = {
        {"PLAIN.MID", alpha, alpha, "Alpha - PLAIN.MID"},
        {"PRE.MID", beta, Tail(beta, 128), "Beta - PRE.MID"},
        {"LONG.MID", longer, longer, "Long - LONG.MID"},
    };
    // The old 8000 bytes are longer than the longest entry of 5000. If the file were not cut when
    // it is opened for writing, bytes of 0xEE would remain after the new data.
    for (const auto& c : cases) {
        // Whatever the temporary file held before is replaced.
        sim::AddFile(shell.tempFilePath, std::vector<BYTE>(8000, 0xEE));
        sim::ArchiveCalls().clear();
        SongInfo info{};
        EXPECT_EQ(ExtractArchiveSong(window, "C:\\ARC\\ONE.LZH", c.entry,
                                     static_cast<DWORD>(c.data.size()), &info),
                  1)
            << c.entry;
        // The size asked for is that of the whole entry, for PRE.MID including the 128 bytes in
        // front; these are cut off only when the file is written.
        EXPECT_EQ(sim::ArchiveCalls(), std::vector<std::string>{ExtractCall(
                                           "C:\\ARC\\ONE.LZH", c.entry, c.data.size())});
        EXPECT_EQ(sim::FileBytes(shell.tempFilePath), std::optional<std::vector<BYTE>>(c.written))
            << c.entry;
        EXPECT_STREQ(info.title, c.title);
        // The temporary file must be closed on return, since the sequencer opens it next, and the
        // memory block must be freed.
        EXPECT_EQ(sim::OpenFileCount(shell.tempFilePath), 0) << c.entry;
        EXPECT_TRUE(sim::MemoryBlocks().empty()) << c.entry;
    }
    EXPECT_TRUE(sim::MessageBoxes().empty());
}

// The largest entry that is listed, under the longest names: the block and the
// command still hold them whole.
TEST_F(ArchiveTest, LargestEntryUnderTheLongestNamesIsExtractedWhole) {
    std::vector<BYTE> largest = Song("Largest");
    largest.resize(1048575, 0);
    const std::string entry = std::string(59, 'N') + ".MID";
    // 3 + 252 + 4 = 259 characters, which with the terminating null makes the 260 bytes of
    // MAX_PATH.
    const std::string archive = "C:\\" + std::string(252, 'a') + ".LZH";
    ASSERT_EQ(archive.size(), 259u);
    AddArchive(archive, {{entry, largest}});
    // Set to something else first, so that the check of contDir below proves that the sequence
    // stored the archive's path there in full.
    std::strcpy(settings.contDir, "C:\\MIDI\\");
    ASSERT_EQ(StartArchiveSequence(window, archive.c_str(), kProgram), 1);
    EXPECT_EQ(ArchiveCallsOf("UnlhaExtractMem"),
              std::vector<std::string>{ExtractCall(archive, entry, 1048575)});
    // The 8 counts the characters around the names: four for -n, its space and the opening quote,
    // three for the quotes and space between the names, one for the closing quote. 259 and 63 are
    // the two names, so nothing was cut from the command.
    EXPECT_EQ(ArchiveCallsOf("UnlhaExtractMem")[0].size(),
              std::string("UnlhaExtractMem ").size() + 8 + 259 + 63 +
                  std::string(" size 1048576 -> 0").size());
    EXPECT_EQ(sim::FileBytes(shell.tempFilePath), std::optional<std::vector<BYTE>>(largest));
    // "Largest - " takes 10 of the 63 bytes, so the tip ends after 53 characters of the entry's
    // name.
    EXPECT_EQ(Tip(), ("Largest - " + entry).substr(0, 63)); // a title holds 63 bytes
    EXPECT_STREQ(settings.contDir, archive.c_str());
    EXPECT_TRUE(sim::MessageBoxes().empty());
}

TEST_F(ArchiveTest, EntryThatIsNotAMidiFileIsNamedInItsBox) {
    const std::vector<BYTE> text = TextFile();
    AddArchive("C:\\ARC\\TXT.LZH", {{"NOTES.MID", text}});
    std::vector<sim::MemoryBlock> duringBox;
    // Runs while the box is open, the one moment at which the entry's memory block can be
    // observed; by the time the function returns it may be gone.
    sim::onMessageBox = [&](const sim::MessageBoxRecord&) {
        duringBox = sim::MemoryBlocks();
        return IDOK;
    };
    SongInfo info{};
    EXPECT_EQ(ExtractArchiveSong(window, "C:\\ARC\\TXT.LZH", "NOTES.MID",
                                 static_cast<DWORD>(text.size()), &info),
              0);
    ASSERT_EQ(sim::MessageBoxes().size(), 1u);
    ExpectBox(0, std::string(kNotMidi) + "\nNOTES.MID", kProgram, MB_ICONQUESTION);
    // Written as bytes so that the check does not depend on the encoding in which the test's own
    // string constants are compiled.
    EXPECT_EQ(
        TextBytes(sim::MessageBoxes()[0].text),
        Bytes({0x82, 0x6C, 0x82, 0x68, 0x82, 0x63, 0x82, 0x68, 0x83, 0x74, 0x83, 0x40, 0x83, 0x43,
               0x83, 0x8B, 0x82, 0xC5, 0x82, 0xCD, 0x82, 0xA0, 0x82, 0xE8, 0x82, 0xDC, 0x82, 0xB9,
               0x82, 0xF1, '\n', 'N',  'O',  'T',  'E',  'S',  '.',  'M',  'I',  'D'}));
    EXPECT_EQ(TextBytes(sim::MessageBoxes()[0].caption),
              Bytes({0x82, 0x71, 0x82, 0x6E, 0x82, 0x6D, 0x82, 0x63, 0x82, 0x64, 0x82, 0x6B, 0x82,
                     0x60, 0x82, 0x78}));
    // The entry was held in one movable, locked block of its size plus one.
    ASSERT_EQ(duringBox.size(), 1u);
    EXPECT_EQ(duringBox[0].flags & GMEM_MOVEABLE, static_cast<UINT>(GMEM_MOVEABLE));
    EXPECT_EQ(duringBox[0].size, text.size() + 1);
    EXPECT_EQ(duringBox[0].locks, 1);
    // The data is checked in memory before the temporary file is touched, so an entry that is not
    // a MIDI file never creates it.
    EXPECT_FALSE(sim::FileExists(shell.tempFilePath));
}

// Failures on the way skip the entry without a word.
TEST_F(ArchiveTest, EntryThatCannotBeExtractedOrWrittenIsSkippedSilently) {
    // `extractions` tells on which side of the library call a case fails: without the memory block
    // the library is not asked at all (0), while the file errors come after a completed extraction
    // (1).
    const struct {
        const char* what;
        const char* fault;
        DWORD error;
        bool tightMemory; // room for the entry's bytes but not for the one more
        const char* temp; // another temporary file path, or none
        bool otherHolder; // another program has the temporary file open
        size_t extractions;
    } cases[] = {
        {"extraction fails", "UnlhaExtractMem", 0x8005, false, nullptr, false, 1},
        {"no memory", "GlobalAlloc", ERROR_NOT_ENOUGH_MEMORY, false, nullptr, false, 0},
        {"no room for the extra byte", nullptr, 0, true, nullptr, false, 0},
        {"temporary file not created", "CreateFileA", ERROR_ACCESS_DENIED, false, nullptr, false,
         1},
        {"temp folder missing", nullptr, 0, false, "C:\\NOWHERE\\RONDELAY_TEMP_FILE.MID", false, 1},
        {"temporary file in use", nullptr, 0, false, nullptr, true, 1},
        {"write fails", "WriteFile", ERROR_DISK_FULL, false, nullptr, false, 1},
    };
    // A copy, because the loop overwrites shell.tempFilePath and each round needs the real path
    // back.
    const std::string temp = shell.tempFilePath;
    for (const auto& c : cases) {
        std::strcpy(shell.tempFilePath, c.temp ? c.temp : temp.c_str());
        sim::AddFile(temp, Song("older"));
        sim::ArchiveCalls().clear();
        if (c.fault)
            sim::FailNext(c.fault, c.error);
        // The block needs alpha.size() + 1 bytes, so a limit of alpha.size() is short by exactly
        // one.
        if (c.tightMemory)
            sim::SetMemoryLimit(alpha.size());
        HANDLE other = INVALID_HANDLE_VALUE;
        if (c.otherHolder)
            sim::AsProcess(2, [&] {
                // A share mode of 0 refuses every other open, so the player cannot create or
                // truncate the file while process 2 holds it.
                other = CreateFileA(shell.tempFilePath, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
            });
        SongInfo info{};
        // Each of these failures returns 0 just as a non-MIDI entry does; the difference is that
        // no box names the entry.
        EXPECT_EQ(
            ExtractArchiveSong(window, kArchive, "A.MID", static_cast<DWORD>(alpha.size()), &info),
            0)
            << c.what;
        EXPECT_EQ(ArchiveCallsOf("UnlhaExtractMem").size(), c.extractions) << c.what;
        if (c.otherHolder) {
            EXPECT_EQ(sim::FileBytes(temp), std::optional<std::vector<BYTE>>(Song("older")));
            // The file was opened as process 2 and is closed as process 2. This has to happen
            // before the open count below is expected to be 0.
            sim::AsProcess(2, [&] { CloseHandle(other); });
        }
        EXPECT_FALSE(sim::FileExists("C:\\NOWHERE\\RONDELAY_TEMP_FILE.MID")) << c.what;
        EXPECT_TRUE(sim::MessageBoxes().empty()) << c.what;
        EXPECT_TRUE(sim::MemoryBlocks().empty()) << c.what;
        EXPECT_EQ(sim::OpenFileCount(temp), 0) << c.what;
        // Back to 64 MiB, or the cases after the tight one would fail for lack of memory instead
        // of for their own reason.
        sim::SetMemoryLimit(64u << 20);
    }
    // With exactly the room for the block it is extracted.
    std::strcpy(shell.tempFilePath, temp.c_str());
    // The counterpart of the tight case: one byte more room, alpha.size() + 1, is enough.
    sim::SetMemoryLimit(alpha.size() + 1);
    SongInfo info{};
    EXPECT_EQ(
        ExtractArchiveSong(window, kArchive, "A.MID", static_cast<DWORD>(alpha.size()), &info), 1);
}

// A library that reports success with fewer bytes than listed has not
// delivered the listed entry: nothing of the block is inspected or written.
TEST_F(ArchiveTest, ExtractionShorterThanTheListedSizeIsAFailedEntry) {
    const std::vector<BYTE> longer = Song("Longer second entry");
    // The listed size is too large by 1, by 40, and by the difference to another song. A shortfall
    // of a single byte has to count as a failure too.
    for (const DWORD size :
         {static_cast<DWORD>(alpha.size() + 1), static_cast<DWORD>(alpha.size() + 40),
          static_cast<DWORD>(longer.size())}) {
        sim::AddFile(shell.tempFilePath, Song("older"));
        sim::ArchiveCalls().clear();
        SongInfo info{};
        // A marker in the title: if the program looked for a song name in the incomplete data, it
        // would be replaced.
        std::strcpy(info.title, "untouched");
        EXPECT_EQ(ExtractArchiveSong(window, kArchive, "A.MID", size, &info), 0) << size;
        // The library itself succeeded: it found A.MID, which is shorter.
        EXPECT_EQ(sim::ArchiveCalls(),
                  std::vector<std::string>{ExtractCall(kArchive, "A.MID", size)});
        EXPECT_STREQ(info.title, "untouched");
        EXPECT_EQ(sim::FileBytes(shell.tempFilePath),
                  std::optional<std::vector<BYTE>>(Song("older")));
        EXPECT_TRUE(sim::MessageBoxes().empty());
        EXPECT_TRUE(sim::MemoryBlocks().empty());
    }
    // One byte more than listed fills the block too: not the listed entry either.
    SongInfo info{};
    // For an entry of n bytes listed as n - 1 the block has n bytes and is filled to the end. The
    // spare byte exists to expose this: it stays unused when the entry has the listed size.
    EXPECT_EQ(
        ExtractArchiveSong(window, kArchive, "A.MID", static_cast<DWORD>(alpha.size() - 1), &info),
        0);
    // Still the older song that the last round of the loop put there, so this attempt wrote
    // nothing either.
    EXPECT_EQ(sim::FileBytes(shell.tempFilePath), std::optional<std::vector<BYTE>>(Song("older")));
}

// --- the steps of a sequence -----------------------------------------------------------

TEST_F(ArchiveTest, StepsMovePastUnplayableEntriesAndAlwaysPlayTheTemporaryFile) {
    const std::vector<BYTE> gamma = Song("Gamma");
    AddArchive("C:\\ARC\\STEPS.LZH",
               {{"X.MID", TextFile()}, {"A.MID", alpha}, {"B.MID", beta}, {"C.MID", gamma}});
    // "junk" makes it visible whether the call sets the play path, which it must do even when it
    // returns 0.
    char playPath[PATH_SIZE] = "junk";
    SongInfo info{};
    settings.contLine = 1;
    // Position 1 is X.MID, which is text: the step shows its box, moves contLine to 2 and returns
    // with A.MID. The caption passed in must not appear, since that box carries kProgram.
    ASSERT_EQ(NextArchiveSong(window, "C:\\ARC\\STEPS.LZH", playPath, &info, "UNUSED"), 1);
    EXPECT_STREQ(playPath, shell.tempFilePath);
    EXPECT_STREQ(info.title, "Alpha - A.MID");
    EXPECT_EQ(settings.contLine, 2u);
    EXPECT_EQ(sequence.sourceCursor, ARCHIVE_CURSOR);
    EXPECT_EQ(sequence.archiveListing.entryCount, 4u);
    EXPECT_STREQ(sequence.archiveListing.archivePath, "C:\\ARC\\STEPS.LZH");
    ASSERT_EQ(sim::MessageBoxes().size(), 1u);
    ExpectBox(0, std::string(kNotMidi) + "\nX.MID", kProgram, MB_ICONQUESTION);

    // Without an archive the same listing goes on at contLine.
    sim::ArchiveCalls().clear();
    // Set by hand to skip B.MID: the position is read from contLine at each step and is not
    // remembered in the listing.
    settings.contLine = 4;
    std::strcpy(playPath, "junk");
    ASSERT_EQ(NextArchiveSong(window, nullptr, playPath, &info, "UNUSED"), 1);
    EXPECT_STREQ(playPath, shell.tempFilePath);
    EXPECT_STREQ(info.title, "Gamma - C.MID");
    EXPECT_EQ(sim::FileBytes(shell.tempFilePath), std::optional<std::vector<BYTE>>(gamma));
    // One extraction and no open or search: a step without an archive works from the listing in
    // memory.
    EXPECT_EQ(sim::ArchiveCalls(),
              std::vector<std::string>{ExtractCall("C:\\ARC\\STEPS.LZH", "C.MID", gamma.size())});

    // Past the last entry the listing has run out.
    settings.contLine = 5;
    // 5 is past the 4 entries. The cursor is closed, but contLine keeps its value; resetting it is
    // left to the caller.
    EXPECT_EQ(NextArchiveSong(window, nullptr, playPath, &info, "UNUSED"), 0);
    EXPECT_EQ(sequence.sourceCursor, NO_CURSOR);
    EXPECT_EQ(settings.contLine, 5u);
    // After that: 0 at once, no call, but the play path is still set.
    sim::ArchiveCalls().clear();
    settings.contLine = 2;
    std::strcpy(playPath, "junk");
    // Position 2 would be valid, yet nothing is extracted: once the cursor is NO_CURSOR, a step
    // without an archive cannot revive the listing.
    EXPECT_EQ(NextArchiveSong(window, nullptr, playPath, &info, "UNUSED"), 0);
    EXPECT_STREQ(playPath, shell.tempFilePath);
    EXPECT_TRUE(sim::ArchiveCalls().empty());
    EXPECT_EQ(settings.contLine, 2u);
    EXPECT_EQ(sim::MessageBoxes().size(), 1u);
    // The listing stays in memory after the sequence.
    CloseSourceCursor();
    // Closing resets the cursor and not the entries. Whether a sequence is running must therefore
    // be read from sourceCursor, never from entryCount.
    EXPECT_EQ(sequence.archiveListing.entryCount, 4u);
}

TEST_F(ArchiveTest, EmptyListingEndsAtOnce) {
    AddArchive("C:\\ARC\\TEXTS.LZH", {{"README.TXT", TextFile()}});
    char playPath[PATH_SIZE] = "junk";
    SongInfo info{};
    settings.contLine = 1;
    // No box appears here, because a step only reports entries that are not MIDI files. The
    // message that nothing was found comes from StartArchiveSequence.
    EXPECT_EQ(NextArchiveSong(window, "C:\\ARC\\TEXTS.LZH", playPath, &info, kProgram), 0);
    EXPECT_STREQ(playPath, shell.tempFilePath);
    EXPECT_EQ(sequence.archiveListing.entryCount, 0u);
    EXPECT_EQ(sequence.sourceCursor, NO_CURSOR);
    EXPECT_TRUE(ArchiveCallsOf("UnlhaExtractMem").empty());
    EXPECT_TRUE(sim::MessageBoxes().empty());
}

TEST_F(ArchiveTest, StartArchiveSequenceWhoseEntriesAllFail) {
    // Both extractions have to fail, as the two results further down show; if B.MID were spared,
    // the sequence would start with it.
    sim::FailNext("UnlhaExtractMem", 0x8005, 0, 2);
    // A leftover position from an earlier run. The record below begins with A.MID, so a start goes
    // back to the first entry whatever was stored here.
    settings.contLine = 7;
    EXPECT_EQ(StartArchiveSequence(window, kArchive, "CAPTION"), 0);
    // A failed start leaves 0 and not 3, the position after the second entry: 0 means there is
    // nothing to continue.
    EXPECT_EQ(settings.contLine, 0u);
    // The archive's path stays in memory even after a failure. The caller decides whether to
    // reload the settings, as Start does, or to save them, as a hand-off to an idle player does.
    EXPECT_STREQ(settings.contDir, kArchive);
    EXPECT_EQ(sequence.sourceCursor, NO_CURSOR);
    ASSERT_EQ(sim::MessageBoxes().size(), 1u);
    ExpectBox(0, kNotFound, "CAPTION", MB_ICONQUESTION);
    EXPECT_EQ(TextBytes(sim::MessageBoxes()[0].text),
              Bytes({0x82, 0x6C, 0x82, 0x68, 0x82, 0x63, 0x82, 0x68, 0x83, 0x74, 0x83,
                     0x40, 0x83, 0x43, 0x83, 0x8B, 0x82, 0xAA, 0x8C, 0xA9, 0x82, 0xC2,
                     0x82, 0xA9, 0x82, 0xE8, 0x82, 0xDC, 0x82, 0xB9, 0x82, 0xF1}));
    EXPECT_EQ(ArchiveCallsOf("UnlhaExtractMem"),
              (std::vector<std::string>{ExtractCall(kArchive, "A.MID", alpha.size(), 0x8005),
                                        ExtractCall(kArchive, "B.MID", beta.size(), 0x8005)}));
    EXPECT_TRUE(sim::SequencerDevices().empty());
    // The sequence start itself saves nothing on failure; writes seen in other tests come from the
    // road that called it.
    EXPECT_TRUE(sim::RegistryWrites().empty());
}

// --- the roads that start an archive sequence ---------------------------------------

TEST_F(ArchiveTest, StartPlaysAnArchiveEntryByEntry) {
    StartWith(kArchive);
    ExpectEntryPlaying("Alpha - A.MID", alpha, "first entry");
    EXPECT_EQ(settings.archiveMode, 1u);
    EXPECT_EQ(sim::RegistryWrites(), kSourceAndPosition);
    EXPECT_EQ(StoredText("CONTDIR"), kArchive);
    EXPECT_EQ(StoredText("DIR"), "C:\\ARC\\");
    EXPECT_EQ(StoredNumber("LZH"), 1u);
    EXPECT_EQ(StoredNumber("CONTLINE"), 1u);
    // Folder play is off: the archive is a sequence, but Next is not offered.
    EXPECT_TRUE(sim::FindMenuItem(shell.trayMenu, IDM_NEXT)->grayed);
    // Sent although the item is grayed, because the command can arrive by other means than the
    // menu. The player must ignore it and not stop the song.
    Command(IDM_NEXT);
    EXPECT_TRUE(TraceOf({"MCI_STOP"}).empty());

    EndSong();
    // The song's end alone leads to the next entry, which replaces the first one in the same
    // temporary file.
    ExpectEntryPlaying("Beta - B.MID", Tail(beta, 128), "second entry");
    EXPECT_EQ(StoredNumber("CONTLINE"), 2u);
    EndSong();
    ExpectIdle("end of the archive");
    // Position 0 is stored at the end, so a finished archive is not taken for an interrupted one.
    EXPECT_EQ(StoredNumber("CONTLINE"), 0u);
    EXPECT_TRUE(sim::MessageBoxes().empty());
    // README.TXT was never tried.
    EXPECT_EQ(ArchiveCallsOf("UnlhaExtractMem"),
              (std::vector<std::string>{ExtractCall(kArchive, "A.MID", alpha.size()),
                                        ExtractCall(kArchive, "B.MID", beta.size())}));
    // Opened once for two songs: the second entry comes from the listing made at the start.
    EXPECT_EQ(ArchiveCallsOf("UnlhaOpenArchive").size(), 1u);
}

TEST_F(ArchiveTest, StartOnAnArchiveWithoutMidiEntriesReloadsTheSettings) {
    AddArchive("C:\\ARC\\TEXTS.LZH", {{"README.TXT", TextFile()}});
    // Values unlike those the attempt would leave behind: mode 0 instead of 1, position 4 instead
    // of 0, and another path and folder.
    StoreSource("C:\\MIDI\\", 0, 4);
    StartWith("C:\\ARC\\TEXTS.LZH");
    ASSERT_EQ(sim::MessageBoxes().size(), 1u);
    ExpectBox(0, kNotFound, kSelectArchive, MB_ICONQUESTION);
    EXPECT_STREQ(settings.lastDir, "C:\\STORED\\");
    EXPECT_STREQ(settings.contDir, "C:\\MIDI\\");
    EXPECT_EQ(settings.archiveMode, 0u);
    EXPECT_EQ(settings.contLine, 4u);
    // The values return by being read back from the registry, so the failed attempt must not have
    // written there first.
    EXPECT_TRUE(sim::RegistryWrites().empty());
    ExpectIdle("failed start");
    EXPECT_FALSE(sim::FindMenuItem(shell.trayMenu, IDM_RESUME)->grayed);
}

TEST_F(ArchiveTest, CommandLineArchivePlaysAsAnInteractiveSequence) {
    // The path is placed where the command line would leave it, and the posted message starts it.
    // Nothing happens until Pump delivers the message.
    std::strcpy(shell.handoffPath, kArchive);
    PostMessageA(window, WM_PLAY_CMDLINE, 0, 0);
    Pump();
    ExpectEntryPlaying("Alpha - A.MID", alpha, "command-line archive");
    EXPECT_EQ(sim::RegistryWrites(), kSourceAndPosition);
    EXPECT_EQ(StoredText("CONTDIR"), kArchive);
    EXPECT_EQ(StoredNumber("LZH"), 1u);
    EXPECT_EQ(StoredNumber("CONTLINE"), 1u);
    EndSong();
    ExpectEntryPlaying("Beta - B.MID", Tail(beta, 128), "second entry");
    EndSong();
    ExpectIdle("after the archive");
    // Started from the command line, an archive still runs as an interactive sequence, so the
    // program stays in the tray when it ends.
    EXPECT_FALSE(Ended());
}

TEST_F(ArchiveTest, CommandLineArchiveThatCannotStartEndsTheProgram) {
    // In the first two cases no entry is found; in the third the archive is good but the device
    // does not open. All three end the program, and the caption shows which step failed.
    const struct {
        const char* what;
        const char* path;
        const char* fault;
        std::vector<std::string> captions;
    } cases[] = {
        {"no MIDI entry", "C:\\ARC\\TEXTS.LZH", nullptr, {kProgram}},
        {"missing archive", "C:\\ARC\\NONE.LZH", nullptr, {kProgram}},
        {"sequencer fails", kArchive, "MCI_OPEN", {"RONDELAY(MCI_OPEN)"}},
    };
    bool first = true;
    for (const auto& c : cases) {
        // Each case in a fresh player: the program has ended after the one before.
        if (!first)
            NextCase(c.what);
        first = false;
        AddArchive("C:\\ARC\\TEXTS.LZH", {{"README.TXT", TextFile()}});
        if (c.fault)
            sim::FailNext(c.fault, 275);
        std::strcpy(shell.handoffPath, c.path);
        PostMessageA(window, WM_PLAY_CMDLINE, 0, 0);
        Pump();
        EXPECT_EQ(Captions(), c.captions) << c.what;
        // For the sequencer failure the caption alone is checked, as its text is not the not-found
        // message.
        if (!c.fault) {
            EXPECT_EQ(Texts(), std::vector<std::string>{kNotFound}) << c.what;
        }
        EXPECT_TRUE(Ended()) << c.what;
        // Nothing is saved even when the archive was readable and just the device failed. A
        // hand-off during playback differs: there the position is kept.
        EXPECT_TRUE(sim::RegistryWrites().empty()) << c.what;
    }
}

TEST_F(ArchiveTest, HandOffOfAnArchiveWhileIdlePlaysItAsASequence) {
    HandOff(kArchive);
    ExpectEntryPlaying("Alpha - A.MID", alpha, "handed-over archive");
    EXPECT_EQ(sim::RegistryWrites(), kSourceAndPosition);
    EXPECT_EQ(StoredText("CONTDIR"), kArchive);
    EXPECT_EQ(StoredNumber("LZH"), 1u);
    EXPECT_EQ(StoredNumber("CONTLINE"), 1u);
    // Two ends for the two MIDI entries; after the second one the player is idle but still
    // running.
    EndSong();
    EndSong();
    ExpectIdle("after the archive");
    EXPECT_FALSE(Ended());
}

// Saved in any case: the failed archive is what a later Resume would name.
TEST_F(ArchiveTest, HandOffOfAnArchiveWithoutMidiEntriesWhileIdleEndsTheProgram) {
    AddArchive("C:\\ARC\\TEXTS.LZH", {{"README.TXT", TextFile()}});
    // Stored first so that the values found afterwards can be told from old ones: the failed
    // archive replaces the folder, mode 0 becomes 1 and position 4 becomes 0.
    StoreSource("C:\\MIDI\\", 0, 4);
    HandOff("C:\\ARC\\TEXTS.LZH");
    ASSERT_EQ(sim::MessageBoxes().size(), 1u);
    ExpectBox(0, kNotFound, kProgram, MB_ICONQUESTION);
    EXPECT_EQ(sim::RegistryWrites(), kSourceAndPosition);
    EXPECT_EQ(StoredText("CONTDIR"), "C:\\ARC\\TEXTS.LZH");
    EXPECT_EQ(StoredNumber("LZH"), 1u);
    EXPECT_EQ(StoredNumber("CONTLINE"), 0u);
    // An idle player that cannot start what it was handed ends. One that was playing goes idle
    // instead, as the tests at the notice show.
    EXPECT_TRUE(Ended());
}

TEST_F(ArchiveTest, HandOffOfAnArchiveAtTheNoticeListsItItself) {
    // Folder play has two effects here: the song before leaves a folder search open, and Next is
    // accepted during the archive, unlike in the Start test, where this setting is off.
    settings.dirPlay = 1;
    StartWith("C:\\MIDI\\A.MID"); // a folder sequence with its search open
    // If no search were open, the FindClose check below would have nothing to prove.
    ASSERT_NE(sequence.sourceCursor, NO_CURSOR);
    sim::RegistryWrites().clear();
    HandOff(kArchive);
    ExpectEntryPlaying("Alpha - A.MID", alpha, "at the notice");
    // The folder search must be closed exactly once before the cursor changes to ARCHIVE_CURSOR;
    // afterwards its handle would be lost.
    EXPECT_EQ(sim::CallCount("FindClose"), 1);
    EXPECT_EQ(sequence.sourceCursor, ARCHIVE_CURSOR);
    EXPECT_EQ(sim::RegistryWrites(), kSourceAndPosition);
    EXPECT_EQ(StoredText("CONTDIR"), kArchive);
    EXPECT_EQ(StoredNumber("LZH"), 1u);
    EXPECT_EQ(StoredNumber("CONTLINE"), 1u);
    EXPECT_EQ(ArchiveCallsOf("UnlhaOpenArchive").size(), 1u);
    EXPECT_TRUE(sim::MessageBoxes().empty());
    // The archive then plays on as an interactive sequence; Next works.
    Command(IDM_NEXT);
    ExpectEntryPlaying("Beta - B.MID", Tail(beta, 128), "after Next");
    EXPECT_EQ(StoredNumber("CONTLINE"), 2u);
    EndSong();
    ExpectIdle("after the archive");
    EXPECT_FALSE(Ended());
}

TEST_F(ArchiveTest, HandOffOfAnArchiveAtTheNoticeThatYieldsNothingGoesIdle) {
    AddArchive("C:\\ARC\\TEXTS.LZH", {{"README.TXT", TextFile()}});
    // The listing can be empty, complete but useless, or impossible to make. All three must end in
    // the same box and the same idle state.
    const struct {
        const char* what;
        const char* path;
        const char* fault;
    } cases[] = {
        {"no MIDI entry", "C:\\ARC\\TEXTS.LZH", nullptr},
        {"entries fail to extract", kArchive, "UnlhaExtractMem"},
        {"missing archive", "C:\\ARC\\NONE.LZH", nullptr},
    };
    for (const auto& c : cases) {
        sim::MessageBoxes().clear();
        StoreSource("C:\\MIDI\\", 0, 3);
        // A song has to be playing before the hand-off, since an idle player would save the
        // archive and end. The writes of this start are then cleared.
        StartWith("C:\\MIDI\\A.MID");
        sim::RegistryWrites().clear();
        if (c.fault)
            sim::FailNext(c.fault, 0x8005, 0, 2);
        // The player is idle before the box is shown.
        std::vector<std::string> tipsAtBox;
        // State is sampled from inside the box because the order counts: a user reading the
        // message must already see an idle tray icon with Start as its default command.
        sim::onMessageBox = [&](const sim::MessageBoxRecord&) {
            tipsAtBox.push_back(Tip());
            EXPECT_EQ(player.defaultTrayCommand, static_cast<UINT>(IDM_START)) << c.what;
            return IDOK;
        };
        HandOff(c.path);
        // The callback refers to tipsAtBox, which belongs to this round of the loop, so it must be
        // removed before the round ends.
        sim::onMessageBox = nullptr;
        ASSERT_EQ(sim::MessageBoxes().size(), 1u) << c.what;
        ExpectBox(0, kNotFound, kProgram, MB_ICONQUESTION);
        // Exactly one sample, with the plain program name as the tip: one box was shown and the
        // old song's title was already gone.
        EXPECT_EQ(tipsAtBox, std::vector<std::string>{"RONDELAY"}) << c.what;
        ExpectIdle(c.what);
        // The settings are back as stored; nothing was written.
        EXPECT_EQ(settings.archiveMode, 0u) << c.what;
        EXPECT_STREQ(settings.contDir, "C:\\MIDI\\") << c.what;
        // Position 3 is back from the registry; the failed sequence had set its own in memory.
        EXPECT_EQ(settings.contLine, 3u) << c.what;
        EXPECT_TRUE(sim::RegistryWrites().empty()) << c.what;
        EXPECT_FALSE(Ended()) << c.what;
    }
}

TEST_F(ArchiveTest, HandOffOfAnArchiveAtTheNoticeThatCannotPlayKeepsItsPosition) {
    StartWith("C:\\MIDI\\A.MID");
    sim::RegistryWrites().clear();
    // The archive is listed and A.MID extracted before this failure strikes, so a valid position
    // exists by then.
    sim::FailNext("MCI_OPEN", 275);
    HandOff(kArchive);
    EXPECT_EQ(Captions(), std::vector<std::string>{"RONDELAY(MCI_OPEN)"});
    ExpectIdle("start failed");
    // The values stay saved although the device did not open. Position 1 is a playable entry, so
    // Resume remains on offer for a second try.
    EXPECT_EQ(sim::RegistryWrites(), kSourceAndPosition);
    EXPECT_EQ(StoredText("CONTDIR"), kArchive);
    EXPECT_EQ(StoredNumber("CONTLINE"), 1u);
    EXPECT_FALSE(Ended());
    EXPECT_FALSE(sim::FindMenuItem(shell.trayMenu, IDM_RESUME)->grayed);
}

} // namespace
