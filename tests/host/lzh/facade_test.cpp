// The archive library's working as the player relies on it: DOS wildcards, the strict reading
// of the extraction command, the INDIVIDUALINFO record, searches and extraction into memory.
#include "lzh/facade.h"
#include "lzh_test_util.h"

#include <cstdio>
#include <cstring>
#include <tuple>

using namespace lzhtest;

namespace {

// One row of the wildcard table. The test compares matches with the int that MatchDosWildcard
// returns, so a row needs exactly 1 or 0.
struct WildcardCase {
    const char* pattern;
    const char* name;
    int matches;
};

// Names outside ASCII are bytes in hex escapes. An escape swallows every hex digit after it, so a
// digit or a letter from A to F right behind \x5C would change the byte; in these rows a dot, a
// backslash or the end of the string follows. Two special cases stand at the end: "*.*" matches a
// name without a dot, and an empty pattern matches too.
const WildcardCase wildcardCases[] = {
    {"*.MID", "A.MID", 1},
    {"*.MID", "a.mid", 1},
    {"*.mid", "SONG.MID", 1},
    {"*.MID", "A.MIDI", 0},
    {"*.MID", "SONG.MID.TXT", 0},
    {"*.MID", "X.Y.MID", 1},
    {"*.MID", ".MID", 1},
    {"*.MID", "MID", 0},
    {"?.MID", "AB.MID", 0},
    {"??.MID", "AB.MID", 1},
    // A Shift-JIS character counts as one, and its second byte 0x5C is no separator.
    {"?.MID", "\x83\x5C.MID", 1},
    {"*.MID", "\x83\x5C\x95\x5C.mid", 1},
    // Second bytes are never folded: ア (83 41) is not ヂ (83 61).
    {"\x83\x61.MID", "\x83\x41.MID", 0},
    {"\x83\x41.MID", "\x83\x41.mid", 1},
    // A lead byte pairs only with a second byte (40-7E, 80-FC): names that GBK (曲 C7 FA) or
    // UTF-8 (歌 E6 AD 8C) wrote keep their ".", the bytes that pair with nothing count alone.
    {"*.MID", "\xC7\xFA.MID", 1},
    {"*.MID", "\xE6\xAD\x8C.MID", 1},
    {"??.MID", "\xC7\xFA.MID", 1},
    {"??.MID", "\xE6\xAD\x8C.MID", 1},
    {"?.MID", "\xE6\xAD\x8C.MID", 0},
    {"*.MID", "A.MI\x83", 0},
    {"*\x83", "A.MI\x83", 1},
    {"A*C*D", "AXCYCD", 1},
    {"A*C*D", "AXCYCE", 0},
    {"*", "ANYTHING.TXT", 1},
    {"*.*", "README", 1},
    {"*.*", "A.B", 1},
    {"", "A.MID", 1},
};

class Wildcard : public ::testing::TestWithParam<WildcardCase> {};

// One row of the command table. The entry is compared only when archive is not null, so a refused
// row leaves both null.
struct CommandCase {
    const char* text;
    const char* archive; // null: the command must be refused
    const char* entry;
};

// The accepted shape is optional switches of a dash and at least one character, then exactly two
// quoted, non-empty strings with a space between them; spaces at the end do no harm. A backslash
// is an ordinary character and escapes nothing, so a quote inside a string makes the command
// refused, as does a third string or a missing closing quote.
const CommandCase commandCases[] = {
    {"-n \"C:\\path\\ARC.LZH\" \"ENTRY.MID\"", "C:\\path\\ARC.LZH", "ENTRY.MID"},
    {"\"a.lzh\" \"b.mid\"", "a.lzh", "b.mid"},
    {"-n -gm \"a.lzh\" \"b.mid\"  ", "a.lzh", "b.mid"},
    {"-n \"C:\\\x83\x5C\\A.LZH\" \"\x83\x5C\x95\x5C.MID\"", "C:\\\x83\x5C\\A.LZH",
     "\x83\x5C\x95\x5C.MID"},
    {"-n \"a.lzh\" \"dir\\b.mid\"", "a.lzh", "dir\\b.mid"},
    {"-n \"a.lzh\" \"b.mid", nullptr, nullptr},
    {"-n \"a.lzh\" \"b\"c.mid\"", nullptr, nullptr},
    {"-n \"a.lzh\" \"b.mid\" \"c.mid\"", nullptr, nullptr},
    {"-n \"a.lzh\" \"b.mid\"\"", nullptr, nullptr},
    {"-n \"a.lzh\"", nullptr, nullptr},
    {"-n a.lzh b.mid", nullptr, nullptr},
    {"-n \"a.lzh\"\"b.mid\"", nullptr, nullptr},
    {"-n \"\" \"b.mid\"", nullptr, nullptr},
    {"-n \"a.lzh\" \"\"", nullptr, nullptr},
    {"-\"n \"a.lzh\" \"b.mid\"", nullptr, nullptr},
    {"- \"a.lzh\" \"b.mid\"", nullptr, nullptr},
    {"", nullptr, nullptr},
};

class Command : public ::testing::TestWithParam<CommandCase> {};

uint32_t Get32(const uint8_t* p) {
    // Little-endian: the bytes 00 00 21 4A give 0x4A210000. The last byte is widened to uint32_t
    // first, because as an int a value of 0x80 or more would be shifted into the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The source file of an entry, by the entry's CP932 name (literals here are CP932 too, while
// the files on disk have UTF-8 names).
std::string Source(const std::string& entryName) {
    for (const Expected& x : ReadExpected()) {
        // The comparison is byte for byte, case included, so a Japanese literal finds its row only
        // if it compiles to CP932 bytes.
        if (x.name == entryName) {
            std::vector<uint8_t> b = ReadBytes(CorpusDir() + "/src/" + x.source);
            return std::string(b.begin(), b.end());
        }
    }
    // ADD_FAILURE marks the test as failed but does not stop it, so the caller goes on with an
    // empty source.
    ADD_FAILURE() << "no source for " << entryName;
    return "";
}

} // namespace

TEST_P(Wildcard, MatchesDosStyle) {
    const WildcardCase& c = GetParam();
    // The length handed over is in bytes, so a two-byte character adds 2 to it although "?" takes
    // it as one.
    EXPECT_EQ(MatchDosWildcard(c.pattern, c.name, std::strlen(c.name)), c.matches)
        << c.pattern << " on " << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, Wildcard, ::testing::ValuesIn(wildcardCases));

TEST_P(Command, IsReadStrictly) {
    const CommandCase& c = GetParam();
    ExtractCommand parsed;
    int ok = ParseExtractCommand(c.text, &parsed);
    // Success must be exactly 1, since the int is compared with a bool. The fields of parsed are
    // read only after a success.
    ASSERT_EQ(ok, c.archive != nullptr) << c.text;
    if (ok) {
        EXPECT_STREQ(parsed.archive, c.archive);
        EXPECT_STREQ(parsed.entry, c.entry);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Command, ::testing::ValuesIn(commandCases));

TEST(FacadeTime, DosAndUnixTimes) {
    // 2017-07-14 02:40:00
    uint32_t dos = UnixToDosTime(1500000000);
    // A DOS date holds the years since 1980 from bit 9, the month from bit 5 and the day below:
    // 2017 - 1980 = 37. The time in the low half holds hours from bit 11, minutes from bit 5 and
    // seconds in steps of two, so only an even second such as this one survives the way there and
    // back.
    EXPECT_EQ(dos >> 16, (37u << 9) | (7u << 5) | 14u);
    EXPECT_EQ(dos & 0xFFFF, (2u << 11) | (40u << 5));
    EXPECT_EQ(DosToUnixTime(dos), 1500000000u);
    EXPECT_EQ(DosToUnixTime(0x4A210000), 1483228800u); // 2017-01-01
}

class FacadeCorpus : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test works on paths
        // that begin at the root.
        ASSERT_FALSE(CorpusDir().empty());
    }
    std::string Path(const char* name) {
        return CorpusDir() + "/" + name;
    }
};

// The player's listing: "*.MID" on the name part, folders left out, the record as it reads it.
TEST_F(FacadeCorpus, FindsMidiEntriesAndFillsTheRecord) {
    // The expectations below are the same for the four archives, which therefore have to hold the
    // same files in the same order.
    for (const char* name : {"j_lh5_1.lzh", "j_lh7_2.lzh", "g_lh1_3.lzh", "g_lzs_0.lzh"}) {
        SCOPED_TRACE(name);
        FacadeArchive* archive = FacadeOpenArchive(Path(name).c_str());
        ASSERT_NE(archive, nullptr);
        // The buffer is two bytes longer than the record, and the 0xEE fill shows whether a byte
        // was written: index 557 must have become 0 and index 558 must still be 0xEE.
        uint8_t info[560];
        std::memset(info, 0xEE, sizeof info);
        std::vector<std::string> found;
        // The pattern is given once, to FacadeFindFirst; the archive handle carries the search
        // from there to each FacadeFindNext.
        for (int r = FacadeFindFirst(archive, "*.MID", info); r == UNLHA_OK;
             r = FacadeFindNext(archive, info)) {
            std::string entry(reinterpret_cast<const char*>(info + UNLHA_INFO_NAME));
            found.push_back(entry);
            // Every match other than big.mid is measured against the second song. The check of the
            // found names after the loop would expose a third one.
            std::string source = entry == "big.mid" ? Source("big.mid") : Source("ソ表.mid");
            EXPECT_EQ(Get32(info + UNLHA_INFO_ORIGINAL), source.size());
            EXPECT_EQ(Get32(info + UNLHA_INFO_CRC),
                      LzhCrc16(0, reinterpret_cast<const uint8_t*>(source.data()), source.size()));
            // The method is five characters and a terminator, as in "-lh5-", so index 5 must be 0.
            EXPECT_EQ(info[UNLHA_INFO_METHOD], '-');
            EXPECT_EQ(info[UNLHA_INFO_METHOD + 5], 0);
            EXPECT_EQ(info[557], 0);    // the record ends at 558 bytes ...
            EXPECT_EQ(info[558], 0xEE); // ... and nothing past it is written
        }
        EXPECT_EQ(found, (std::vector<std::string>{"big.mid", "\x83\x5C\x95\x5C.mid"}));
        // Asking again after the end gives the same answer, not an error. A new FacadeFindFirst on
        // the same handle then starts a fresh search with another pattern.
        EXPECT_EQ(FacadeFindNext(archive, info), UNLHA_NO_MORE);
        // Entries in folders match by their name part and report their whole path.
        ASSERT_EQ(FacadeFindFirst(archive, "deep.*", info), UNLHA_OK);
        EXPECT_STREQ(reinterpret_cast<const char*>(info + UNLHA_INFO_NAME), "dir\\sub\\deep.txt");
        EXPECT_EQ(FacadeFindNext(archive, info), UNLHA_NO_MORE);
        int files = 0;
        for (int r = FacadeFindFirst(archive, "*", info); r == UNLHA_OK;
             r = FacadeFindNext(archive, info)) {
            ++files;
        }
        EXPECT_EQ(files, 9); // every file, no folder
        EXPECT_EQ(FacadeCloseArchive(archive), UNLHA_OK);
    }
}

TEST_F(FacadeCorpus, HandlesAndSearchState) {
    uint8_t info[560];
    FacadeArchive* archive = FacadeOpenArchive(Path("j_lh6_0.lzh").c_str());
    ASSERT_NE(archive, nullptr);
    // An open archive without a FacadeFindFirst has no search to continue, which is a different
    // result from a search that has run out.
    EXPECT_EQ(FacadeFindNext(archive, info), UNLHA_ERR_NOT_SEARCHING);
    EXPECT_EQ(FacadeCloseArchive(archive), UNLHA_OK);
    // The closed pointer is handed in again on purpose: the library must know that this handle is
    // no longer open and answer with an error, for a search as for a second close.
    EXPECT_EQ(FacadeFindFirst(archive, "*.MID", info), UNLHA_ERR_HANDLE);
    EXPECT_EQ(FacadeCloseArchive(archive), UNLHA_ERR_HANDLE);
    EXPECT_EQ(FacadeOpenArchive(Path("no such.lzh").c_str()), nullptr);
    // This path leads to a source text, not to an archive, so opening must look at the content.
    EXPECT_EQ(FacadeOpenArchive(Path("src/text.txt").c_str()), nullptr);
}

// A folder named like a song is no song.
TEST_F(FacadeCorpus, FolderNamedLikeASongIsNotReported) {
    // The suffix .tmp keeps this archive out of CorpusArchives, which lists *.lzh in the same
    // folder.
    std::string path = Path("folder_song.tmp");
    // The name that ends in a backslash becomes a folder entry. Its last part fits "*.MID" just as
    // the song inside does, so only the entry's kind can tell them apart.
    WriteBytes(path, StoredArchive({{"X.MID\\", ""}, {"X.MID\\Y.MID", "MThd"}}));
    FacadeArchive* archive = FacadeOpenArchive(path.c_str());
    ASSERT_NE(archive, nullptr);
    uint8_t info[560];
    ASSERT_EQ(FacadeFindFirst(archive, "*.MID", info), UNLHA_OK);
    EXPECT_STREQ(reinterpret_cast<const char*>(info + UNLHA_INFO_NAME), "X.MID\\Y.MID");
    EXPECT_EQ(FacadeFindNext(archive, info), UNLHA_NO_MORE);
    FacadeCloseArchive(archive);
    std::vector<uint8_t> buffer(16);
    // The folder cannot be extracted by its name without the backslash either.
    std::string command = "-n \"" + path + "\" \"X.MID\"";
    EXPECT_EQ(FacadeExtractMem(command.c_str(), buffer.data(), 16, nullptr, nullptr, nullptr),
              UNLHA_ERR_NOT_FOUND);
}

TEST_F(FacadeCorpus, ExtractsWholeEntriesOnly) {
    std::string source = Source("dir\\sub\\deep.txt");
    uint32_t size = static_cast<uint32_t>(source.size());
    for (const char* name : {"j_lh5_1.lzh", "g_lz5_2.lzh", "g_lh4_3.lzh"}) {
        SCOPED_TRACE(name);
        std::string command = "-n \"" + Path(name) + "\" \"dir\\sub\\deep.txt\"";
        std::vector<uint8_t> buffer(size + 1, 0);
        uint32_t written = 0, time = 0;
        // A value that the entry is not expected to have, so that the check below notices an
        // attribute that was never written.
        uint16_t attribute = 0xFFFF;
        EXPECT_EQ(
            FacadeExtractMem(command.c_str(), buffer.data(), size + 1, &time, &attribute, &written),
            UNLHA_OK);
        EXPECT_EQ(written, size);
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + size), source);
        EXPECT_GT(time, 1500000000u);
        EXPECT_NE(attribute, 0xFFFF);
        // A buffer of exactly the entry's size is enough, and the three output pointers may be
        // null.
        EXPECT_EQ(FacadeExtractMem(command.c_str(), buffer.data(), size, nullptr, nullptr, nullptr),
                  UNLHA_OK);
        // One byte less is an error of its own, not a shortened result.
        EXPECT_EQ(
            FacadeExtractMem(command.c_str(), buffer.data(), size - 1, nullptr, nullptr, nullptr),
            UNLHA_ERR_BUFFER);
        // Extraction ignores case but wants the whole path. The name part alone, which is enough
        // for a search, finds nothing here.
        std::string upper = "-n \"" + Path(name) + "\" \"DIR\\SUB\\DEEP.TXT\"";
        EXPECT_EQ(FacadeExtractMem(upper.c_str(), buffer.data(), size, nullptr, nullptr, nullptr),
                  UNLHA_OK);
        std::string part = "-n \"" + Path(name) + "\" \"deep.txt\"";
        EXPECT_EQ(FacadeExtractMem(part.c_str(), buffer.data(), size, nullptr, nullptr, nullptr),
                  UNLHA_ERR_NOT_FOUND);
    }
    std::string sjis = Source("ソ表.mid");
    std::string command = "-n \"" + Path("j_lh5_0.lzh") + "\" \"\x83\x5C\x95\x5C.mid\"";
    std::vector<uint8_t> buffer(sjis.size() + 1);
    ASSERT_EQ(FacadeExtractMem(command.c_str(), buffer.data(), static_cast<uint32_t>(buffer.size()),
                               nullptr, nullptr, nullptr),
              UNLHA_OK);
    // The buffer is one byte larger than the entry, so the last byte is left out of the
    // comparison.
    EXPECT_EQ(std::string(buffer.begin(), buffer.end() - 1), sjis);
    // A malformed command is reported as such, whether or not its archive exists; a well-formed
    // one that names a missing archive gives UNLHA_ERR_OPEN.
    EXPECT_EQ(
        FacadeExtractMem("-n \"a.lzh\" \"b\"c\"", buffer.data(), 10, nullptr, nullptr, nullptr),
        UNLHA_ERR_COMMAND);
    std::string missing = "-n \"" + Path("missing.lzh") + "\" \"A.MID\"";
    EXPECT_EQ(FacadeExtractMem(missing.c_str(), buffer.data(), 10, nullptr, nullptr, nullptr),
              UNLHA_ERR_OPEN);
}

TEST_F(FacadeCorpus, ExtractionChecksTheCrc) {
    std::vector<uint8_t> bytes = StoredArchive({{"A.MID", "MThd song"}});
    // A level-0 header from StoredArchive has 22 bytes before the name, so with "A.MID" the CRC's
    // low byte is at 27. Both bytes go up by one modulo 256, which keeps the header's checksum
    // right; without the second change the header itself would be bad and the data CRC would not
    // be what is tested.
    bytes[22 + 5] += 1; // the stored CRC, after the 5-byte name
    bytes[1] += 1;      // and the checksum that covers it
    std::string path = Path("bad_crc.tmp");
    WriteBytes(path, bytes);
    // Ten bytes hold the nine of "MThd song", so the result cannot be UNLHA_ERR_BUFFER.
    std::vector<uint8_t> buffer(10);
    std::string command = "-n \"" + path + "\" \"A.MID\"";
    EXPECT_EQ(FacadeExtractMem(command.c_str(), buffer.data(), 10, nullptr, nullptr, nullptr),
              UNLHA_ERR_DATA_CRC);
}

// Archives in memory, with every read of the library counted by where it began.
std::vector<uint8_t> memoryArchive;
// Kept outside the fixture because the read and open callbacks are plain functions that receive no
// fixture. Extract clears it before each run.
std::vector<uint64_t> readsAt;

long CountedRead(void* context, uint64_t offset, void* buffer, uint32_t size) {
    readsAt.push_back(offset);
    LzhArchive* archive = static_cast<LzhArchive*>(context);
    // A read past the end gives 0 bytes and one across the end is cut: in an archive of 100 bytes,
    // 20 bytes from offset 95 give 5. The first test has to come before the subtraction, which is
    // unsigned and would wrap.
    uint32_t n = offset >= archive->source.size ? 0
                 : archive->source.size - offset < size
                     ? static_cast<uint32_t>(archive->source.size - offset)
                     : size;
    std::memcpy(buffer, archive->memory + offset, n);
    return static_cast<long>(n);
}

int OpenCounted(LzhArchive* archive, const char* path) {
    if (std::strcmp(path, "MEM.LZH") != 0) {
        return LZH_ERR_IO;
    }
    LzhOpenMemory(archive, memoryArchive.data(), memoryArchive.size());
    // Only the read function is replaced. CountedRead takes its context for the LzhArchive, so it
    // relies on the context that LzhOpenMemory has set.
    archive->source.read = CountedRead;
    return LZH_OK;
}

class FacadeIndex : public ::testing::Test {
  protected:
    // The library is given the address of this member, so TearDown must take it back before the
    // fixture is destroyed.
    const FacadeFiles counted = {OpenCounted, LzhClose};
    void SetUp() override {
        FacadeUseFiles(&counted);
    }
    void TearDown() override {
        FacadeUseFiles(nullptr);
    }
    void List() {
        FacadeArchive* archive = FacadeOpenArchive("MEM.LZH");
        ASSERT_NE(archive, nullptr);
        uint8_t info[560];
        // The body is empty because the walk to the end is the point: it gives the library the
        // chance to note where the entries are.
        for (int r = FacadeFindFirst(archive, "*.MID", info); r == UNLHA_OK;
             r = FacadeFindNext(archive, info)) {
        }
        FacadeCloseArchive(archive);
    }
    // Test data must fit the 64 bytes. The result code goes out through a pointer, as gtest's
    // ASSERT macros cannot be used in a function that returns a value.
    std::string Extract(const std::string& name, int* result) {
        std::vector<uint8_t> buffer(64);
        uint32_t written = 0;
        std::string command = "-n \"MEM.LZH\" \"" + name + "\"";
        readsAt.clear();
        *result = FacadeExtractMem(command.c_str(), buffer.data(), 64, nullptr, nullptr, &written);
        return std::string(buffer.begin(), buffer.begin() + written);
    }
};

std::vector<std::pair<std::string, std::string>> Numbered(int count, const char* data) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 1; i <= count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "E%04d.MID", i);
        // The data repeats the name, as in "song E0001.MID", so an extraction of the wrong entry
        // shows in the text.
        entries.push_back({name, std::string(data) + name});
    }
    return entries;
}

// After a listing, an extraction reads its own entry's header and data, none before them; the
// first of two entries with the same name is still the one extracted.
TEST_F(FacadeIndex, ExtractionAfterAListingGoesStraightToItsEntry) {
    auto entries = Numbered(300, "song ");
    // Each insertion moves the later entries by one. E0300.MID starts at index 299 and ends at
    // 301, behind dup.mid at 100 and the folder at 200.
    entries.insert(entries.begin() + 100, {"dup.mid", "first"});
    entries.insert(entries.begin() + 200, {"DIR\\", ""});
    entries.push_back({"DUP.MID", "second"});
    memoryArchive = StoredArchive(entries);
    List();
    std::vector<LzhEntry> walked;
    LzhArchive archive;
    // This second reader uses its own read function, so its walk adds nothing to readsAt. Its list
    // contains the folder too, so the indexes below count it.
    LzhOpenMemory(&archive, memoryArchive.data(), memoryArchive.size());
    ListEntries(&archive, &walked);
    for (const auto& [name, data, at] :
         {std::tuple<std::string, std::string, size_t>{"E0300.MID", "song E0300.MID", 301},
          {"e0001.mid", "song E0001.MID", 0},
          {"DUP.MID", "first", 100}}) {
        int r = UNLHA_ERR_BROKEN;
        EXPECT_EQ(Extract(name, &r), data) << name;
        EXPECT_EQ(r, UNLHA_OK) << name;
        ASSERT_FALSE(readsAt.empty());
        // The first read must already be at the entry's header. For DUP.MID that is index 100, the
        // earlier of the two names that differ only in case.
        EXPECT_EQ(readsAt.front(), walked[at].headerOffset) << name;
        for (uint64_t offset : readsAt) {
            EXPECT_GE(offset, walked[at].headerOffset) << name;
        }
    }
    int r = UNLHA_OK;
    Extract("NONE.MID", &r);
    EXPECT_EQ(r, UNLHA_ERR_NOT_FOUND);
    LzhClose(&archive);
}

// The archive changed after its listing, at the same size or another: extraction finds what
// the archive holds now, as a walk from its start would.
TEST_F(FacadeIndex, ArchiveChangedAfterItsListingIsWalkedAfresh) {
    memoryArchive = StoredArchive({{"X1.MID", "one"}, {"X2.MID", "two"}, {"X3.MID", "333"}});
    // With six-character names and three bytes of data, each entry takes 30 + 3 bytes, so three
    // entries and the end byte make 100. The "same size" cases keep that total, which means that
    // the size alone cannot reveal the change.
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> now;
        const char* name;
        int result;
        const char* data;
    } cases[] = {
        {"same size, moved",
         {{"X2.MID", "two"}, {"X1.MID", "one"}, {"X3.MID", "333"}},
         "X1.MID",
         UNLHA_OK,
         "one"},
        {"same size, renamed",
         {{"X1.MID", "one"}, {"X4.MID", "two"}, {"X3.MID", "333"}},
         "X4.MID",
         UNLHA_OK,
         "two"},
        {"same size, gone",
         {{"X1.MID", "one"}, {"X4.MID", "two"}, {"X3.MID", "333"}},
         "X2.MID",
         UNLHA_ERR_NOT_FOUND,
         ""},
        {"shorter", {{"X3.MID", "3"}}, "X3.MID", UNLHA_OK, "3"},
        {"longer", {{"X9.MID", "nine"}, {"X3.MID", "three"}}, "X3.MID", UNLHA_OK, "three"},
    };
    // Each case lists the old archive first, so that whatever the library remembers is out of date
    // when the extraction runs. List closes its handle before the bytes are replaced.
    for (const auto& c : cases) {
        memoryArchive = StoredArchive({{"X1.MID", "one"}, {"X2.MID", "two"}, {"X3.MID", "333"}});
        List();
        memoryArchive = StoredArchive(c.now);
        int r = -2;
        EXPECT_EQ(Extract(c.name, &r), c.data) << c.what;
        EXPECT_EQ(r, c.result) << c.what;
    }
}
