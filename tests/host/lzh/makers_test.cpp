// Archives of makers beyond those on this machine, made here with the header bytes each one
// writes: LHa for OS-9/68k's level-2 headers 2 bytes short, Amiga file notes after a NUL in the
// name, LHARK's -lh7- of its own, files that hold no header, names of other code pages, and
// level-0 headers that store no data CRC.
#include "lzh/facade.h"
#include "lzh_test_util.h"

#include <algorithm>
#include <cstring>

using namespace lzhtest;

namespace {

typedef std::vector<uint8_t> Bytes;

void Append(Bytes* b, const std::string& s) {
    b->insert(b->end(), s.begin(), s.end());
}

// An entry's packed data with what its header says of it.
struct Packed {
    std::string method;
    Bytes data;
    uint32_t original;
    uint16_t crc;
};

Packed Stored(const std::string& text) {
    Bytes data(text.begin(), text.end());
    return {"-lh0-", data, static_cast<uint32_t>(data.size()),
            LzhCrc16(0, data.data(), data.size())};
}

// Level 0 or 1: the name field as given (NUL and note included), and at level 1 the OS id and
// extended headers (type and content each), which the packed size counts.
Bytes Level01(int level, const std::string& nameField, const Packed& p, uint8_t osId = 'M',
              const std::vector<Bytes>& extended = {}) {
    Bytes chain;
    for (const Bytes& e : extended) {
        chain.insert(chain.end(), e.begin(), e.end());
        Put16(&chain, 0); // the next size, set below
    }
    Bytes h = {0, 0};
    Append(&h, p.method);
    Put32(&h, static_cast<uint32_t>(p.data.size() + chain.size()));
    Put32(&h, p.original);
    Put32(&h, 0x4A210000);
    h.push_back(0x20);
    h.push_back(static_cast<uint8_t>(level));
    h.push_back(static_cast<uint8_t>(nameField.size()));
    Append(&h, nameField);
    Put16(&h, p.crc);
    if (level == 1) {
        h.push_back(osId);
        Put16(&h, extended.empty() ? 0 : static_cast<unsigned>(extended[0].size() + 2));
        size_t at = 0;
        for (size_t i = 0; i < extended.size(); ++i) {
            at += extended[i].size();
            unsigned next = i + 1 < extended.size() ? extended[i + 1].size() + 2 : 0;
            chain[at] = static_cast<uint8_t>(next);
            chain[at + 1] = static_cast<uint8_t>(next >> 8);
            at += 2;
        }
    }
    SealLevel0Header(&h); // the same size and checksum rule at level 1
    h.insert(h.end(), chain.begin(), chain.end());
    h.insert(h.end(), p.data.begin(), p.data.end());
    return h;
}

// Level 2 as a Unix-style maker writes it: header CRC, name, permission and owner extended
// headers. shortBy takes that many bytes off the declared total size; the CRC covers every
// byte written.
Bytes Level2(const std::string& name, const Packed& p, uint8_t osId, unsigned shortBy = 0) {
    Bytes h(2, 0);
    Append(&h, p.method);
    Put32(&h, static_cast<uint32_t>(p.data.size()));
    Put32(&h, p.original);
    Put32(&h, 1500000000);
    h.push_back(0x20);
    h.push_back(2);
    Put16(&h, p.crc);
    h.push_back(osId);
    Put16(&h, 5);
    h.push_back(0x00); // header CRC
    size_t crcAt = h.size();
    Put16(&h, 0);
    Put16(&h, static_cast<unsigned>(name.size() + 3));
    h.push_back(0x01); // name
    Append(&h, name);
    Put16(&h, 5);
    h.push_back(0x50); // permission
    Put16(&h, 0644);
    Put16(&h, 7);
    h.push_back(0x51); // group and owner
    Put32(&h, 0);
    Put16(&h, 0); // no further extended header
    const unsigned declared = static_cast<unsigned>(h.size() - shortBy);
    h[0] = static_cast<uint8_t>(declared);
    h[1] = static_cast<uint8_t>(declared >> 8);
    uint16_t crc = LzhCrc16(0, h.data(), h.size());
    h[crcAt] = static_cast<uint8_t>(crc);
    h[crcAt + 1] = static_cast<uint8_t>(crc >> 8);
    h.insert(h.end(), p.data.begin(), p.data.end());
    return h;
}

// A name field as Amiga makers fill it: the name, a NUL and the file note.
std::string WithNote(const std::string& name, const std::string& note) {
    return name + std::string(1, '\0') + note;
}

Bytes Archive(const std::vector<Bytes>& entries) {
    Bytes a;
    for (const Bytes& e : entries) {
        a.insert(a.end(), e.begin(), e.end());
    }
    a.push_back(0);
    return a;
}

struct Read {
    int result; // of the first header that did not read, LZH_END at the end
    std::vector<std::string> names;
    std::vector<std::string> data;
    std::vector<int> decoded;
};

Read ReadAll(const Bytes& bytes) {
    Read got;
    LzhArchive archive;
    LzhOpenMemory(&archive, bytes.data(), bytes.size());
    std::vector<LzhEntry> entries;
    got.result = ListEntries(&archive, &entries);
    for (const LzhEntry& e : entries) {
        got.names.push_back(EntryName(e));
        Bytes out;
        got.decoded.push_back(Decode(&archive, e, &out));
        got.data.emplace_back(out.begin(), out.end());
    }
    LzhClose(&archive);
    return got;
}

std::string TempPath(const char* name) {
    return CorpusDir() + "/" + name;
}

// What the archive library makes of an archive: the names "*.MID" finds, and the result and
// bytes of extracting each of them by its name.
struct Listed {
    bool opened;
    std::vector<std::string> names;
    std::vector<int> results;
    std::vector<std::string> data;
};

Listed ThroughTheLibrary(const std::string& path, const char* wildcard = "*.MID") {
    Listed got{false, {}, {}, {}};
    FacadeArchive* archive = FacadeOpenArchive(path.c_str());
    if (archive == nullptr) {
        return got;
    }
    got.opened = true;
    uint8_t info[560];
    for (int r = FacadeFindFirst(archive, wildcard, info); r == UNLHA_OK;
         r = FacadeFindNext(archive, info)) {
        got.names.emplace_back(reinterpret_cast<const char*>(info + UNLHA_INFO_NAME));
    }
    FacadeCloseArchive(archive);
    for (const std::string& name : got.names) {
        std::vector<uint8_t> buffer(256);
        uint32_t written = 0;
        std::string command = "-n \"" + path + "\" \"" + name + "\"";
        got.results.push_back(FacadeExtractMem(command.c_str(), buffer.data(),
                                               static_cast<uint32_t>(buffer.size()), nullptr,
                                               nullptr, &written));
        got.data.emplace_back(buffer.begin(), buffer.begin() + written);
    }
    return got;
}

class Makers : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(CorpusDir().empty());
    }
};

} // namespace

// LHa for OS-9/68k declares each level-2 header 2 bytes short. Read with OS id 'K' as 2 bytes
// longer, the entry and the one after it read and decode; under every other OS id it is still
// malformed, and so is a 'K' header short by another count (one byte short, its CRC covers a
// byte of the data). A 'K' header of the right size reads as it stands.
TEST_F(Makers, Os9HeadersTwoBytesShort) {
    const struct {
        uint8_t osId;
        unsigned shortBy;
        int result;
    } cases[] = {
        {'K', 2, LZH_END},
        {'K', 0, LZH_END},
        {'K', 3, LZH_ERR_BAD_HEADER},
        {'K', 1, LZH_ERR_HEADER_CRC},
        {'U', 2, LZH_ERR_BAD_HEADER},
        {'9', 2, LZH_ERR_BAD_HEADER},
        {'M', 2, LZH_ERR_BAD_HEADER},
        {0, 2, LZH_ERR_BAD_HEADER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("OS id ") + static_cast<char>(c.osId) + ", short by " +
                     std::to_string(c.shortBy));
        Bytes bytes = Archive({Level2("SONG.MID", Stored("MThd of the song"), c.osId, c.shortBy),
                               Level2("NEXT.MID", Stored("MThd next"), 'U')});
        Read got = ReadAll(bytes);
        EXPECT_EQ(got.result, c.result) << LzhResultText(got.result);
        if (c.result == LZH_END) {
            EXPECT_EQ(got.names, (std::vector<std::string>{"SONG.MID", "NEXT.MID"}));
            EXPECT_EQ(got.data, (std::vector<std::string>{"MThd of the song", "MThd next"}));
            EXPECT_EQ(got.decoded, (std::vector<int>{LZH_OK, LZH_OK}));
        } else {
            EXPECT_TRUE(got.names.empty());
        }
    }
    // The longer header is still checked against its CRC.
    Bytes bytes = Archive({Level2("SONG.MID", Stored("MThd"), 'K', 2)});
    bytes[bytes[0] - 3] ^= 0x01; // the owner, the last extended header
    EXPECT_EQ(ReadAll(bytes).result, LZH_ERR_HEADER_CRC);
    // A file that ends inside the two bytes is cut short, not malformed.
    bytes = Archive({Level2("SONG.MID", Stored("MThd"), 'K', 2)});
    bytes.resize(bytes[0] + 1);
    EXPECT_EQ(ReadAll(bytes).result, LZH_ERR_TRUNCATED_HEADER);
    // Through the archive library the songs are found and extracted.
    std::string path = TempPath("os9.tmp");
    WriteBytes(path, Archive({Level2("A.MID", Stored("MThd a"), 'K', 2),
                              Level2("B.MID", Stored("MThd b"), 'K', 2)}));
    Listed listed = ThroughTheLibrary(path);
    EXPECT_EQ(listed.names, (std::vector<std::string>{"A.MID", "B.MID"}));
    EXPECT_EQ(listed.results, (std::vector<int>{UNLHA_OK, UNLHA_OK}));
    EXPECT_EQ(listed.data, (std::vector<std::string>{"MThd a", "MThd b"}));
}

// The OS-9 and Amiga layouts are what lhasa, another reader, takes them for: it prints the
// same bytes, and lists no file note as a name.
TEST_F(Makers, LayoutsReadAsLhasaReadsThem) {
    if (RunCommand("command -v lhasa >/dev/null").status != 0) {
        GTEST_SKIP() << "lhasa is needed";
    }
    std::string path = TempPath("os9_lhasa.tmp");
    WriteBytes(path, Archive({Level2("A.MID", Stored("MThd a"), 'K', 2),
                              Level2("B.MID", Stored("MThd bb"), 'K', 2)}));
    CommandResult lhasa = RunCommand("lhasa pq " + Quote(path) + " 2>&1");
    EXPECT_EQ(lhasa.status, 0);
    EXPECT_EQ(lhasa.out, "MThd aMThd bb");
    path = TempPath("amiga_lhasa.tmp");
    WriteBytes(path,
               Archive({Level01(0, WithNote("A.MID", "first note"), Stored("MThd a")),
                        Level01(1, WithNote("B.MID", "second note"), Stored("MThd bb"), 'A')}));
    lhasa = RunCommand("lhasa pq " + Quote(path) + " 2>&1");
    EXPECT_EQ(lhasa.status, 0);
    EXPECT_EQ(lhasa.out, "MThd aMThd bb");
    lhasa = RunCommand("lhasa l " + Quote(path) + " 2>&1");
    EXPECT_EQ(lhasa.status, 0);
    EXPECT_EQ(lhasa.out.find("note"), std::string::npos) << lhasa.out;
    EXPECT_NE(lhasa.out.find("B.MID"), std::string::npos) << lhasa.out;
}

// Amiga makers keep a file note after a NUL in the name field of levels 0 and 1: the name ends
// at the NUL, and a backslash or anything else in the note has no part in it.
TEST_F(Makers, FileNoteAfterTheNameIsNoPartOfIt) {
    const struct {
        std::string field;
        std::string name;
        uint32_t nameStart;
    } cases[] = {
        {WithNote("metadata.txt", "This is a comment on the file."), "metadata.txt", 0},
        {WithNote("SONGS\\A.MID", "from C:\\NOTES\\A"), "SONGS\\A.MID", 6},
        {WithNote("\x83\x5C.MID", "\x83\x5C"), "\x83\x5C.MID", 0},
        {"PLAIN.MID", "PLAIN.MID", 0},
    };
    for (int level : {0, 1}) {
        for (const auto& c : cases) {
            SCOPED_TRACE("level " + std::to_string(level) + ": " + c.name);
            Bytes bytes = Archive({Level01(level, c.field, Stored("MThd"), 'A')});
            LzhArchive archive;
            LzhOpenMemory(&archive, bytes.data(), bytes.size());
            LzhEntry entry;
            ASSERT_EQ(LzhReadEntry(&archive, 0, &entry), LZH_OK);
            EXPECT_EQ(EntryName(entry), c.name);
            EXPECT_EQ(entry.nameStart, c.nameStart);
            Bytes out;
            EXPECT_EQ(Decode(&archive, entry, &out), LZH_OK);
            EXPECT_EQ(LzhReadEntry(&archive, entry.nextOffset, &entry), LZH_END);
            LzhClose(&archive);
        }
    }
    // An archive of songs with notes plays: "*.MID" finds each, extraction by name reaches it.
    std::string path = TempPath("amiga_notes.tmp");
    WriteBytes(path, Archive({Level01(1, WithNote("A.MID", "first song"), Stored("MThd a"), 'A'),
                              Level01(0, WithNote("B.MID", "second"), Stored("MThd b")),
                              Level01(1, WithNote("README", "about.MID"), Stored("text"), 'A')}));
    Listed listed = ThroughTheLibrary(path);
    EXPECT_EQ(listed.names, (std::vector<std::string>{"A.MID", "B.MID"}));
    EXPECT_EQ(listed.results, (std::vector<int>{UNLHA_OK, UNLHA_OK}));
    EXPECT_EQ(listed.data, (std::vector<std::string>{"MThd a", "MThd b"}));
}

// A file that begins with the end mark and goes on holds no archive: a self-extracting program
// whose first byte is 0 is refused, as one that begins otherwise is. An empty archive (the end
// mark alone) and bytes after the last entry's end mark read as before.
TEST_F(Makers, FileWithoutAnyHeaderIsNoArchive) {
    Bytes song = Archive({Level01(0, "A.MID", Stored("MThd"))});
    Bytes padded = song;
    padded.insert(padded.end(), 127, 0);
    const struct {
        const char* what;
        Bytes bytes;
        int result;
        size_t entries;
        bool opens;
    } cases[] = {
        {"empty archive", {0}, LZH_END, 0, true},
        {"empty file", {}, LZH_END, 0, false},
        {"two zero bytes", {0, 0}, LZH_ERR_NOT_ARCHIVE, 0, false},
        {"program whose first byte is 0",
         {0, 'M', 'Z', 0x90, 0, 3, 0, 0, 0},
         LZH_ERR_NOT_ARCHIVE,
         0,
         false},
        {"program that begins MZ",
         {'M', 'Z', 0x90, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xB8, 0, 0, 0, 0, 0, 0, 0},
         LZH_ERR_BAD_HEADER,
         0,
         false},
        {"archive padded with zeros after its end mark", padded, LZH_END, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Read got = ReadAll(c.bytes);
        EXPECT_EQ(got.result, c.result) << LzhResultText(got.result);
        EXPECT_EQ(got.names.size(), c.entries);
        std::string path = TempPath("no_header.tmp");
        WriteBytes(path, c.bytes);
        FacadeArchive* archive = FacadeOpenArchive(path.c_str());
        EXPECT_EQ(archive != nullptr, c.opens);
        if (archive != nullptr) {
            uint8_t info[560];
            int r = FacadeFindFirst(archive, "*.MID", info);
            EXPECT_EQ(r, c.entries > 0 ? UNLHA_OK : UNLHA_NO_MORE);
            FacadeCloseArchive(archive);
        }
    }
}

namespace {

// The smallest -lh7- entry that jlha wrote at level 1, as packed data.
Packed RealLh7() {
    Bytes whole = ReadBytes(CorpusDir() + "/j_lh7_1.lzh");
    LzhArchive archive;
    LzhOpenMemory(&archive, whole.data(), whole.size());
    std::vector<LzhEntry> entries;
    ListEntries(&archive, &entries);
    LzhClose(&archive);
    const LzhEntry* best = nullptr;
    for (const LzhEntry& e : entries) {
        if (std::strcmp(e.method, "-lh7-") == 0 &&
            (best == nullptr || e.packedSize < best->packedSize)) {
            best = &e;
        }
    }
    if (best == nullptr) {
        ADD_FAILURE() << "no -lh7- entry in j_lh7_1.lzh";
        return Stored("");
    }
    Bytes data(whole.begin() + static_cast<long>(best->dataOffset),
               whole.begin() + static_cast<long>(best->dataOffset + best->packedSize));
    return {"-lh7-", data, static_cast<uint32_t>(best->originalSize), best->crc};
}

// A block whose first table has three codes of one bit: as -lh7- no prefix code.
Bytes NoPrefixCode() {
    return {0x00, 0x01, 0x19, 0x24, 0x00, 0x00, 0x00};
}

} // namespace

// LHARK writes its own coding as -lh7-, at level 1 with the OS id 0x20. Such an entry is
// refused as a method it is, not as damage, before a bit of it is decoded; the real -lh7- at
// every other level and OS id decodes as before, and so does any other method at level 1 with
// OS id 0x20.
TEST_F(Makers, LharkMethodIsRefusedAsAMethod) {
    Packed lh7 = RealLh7();
    ASSERT_GT(lh7.data.size(), 0u);
    Packed lh0 = Stored("MThd stored");
    const struct {
        const char* what;
        Bytes entry;
        int decode;
    } cases[] = {
        {"LHARK: level 1, OS id 0x20", Level01(1, "A.MID", lh7, 0x20), LZH_ERR_UNKNOWN_METHOD},
        {"LHARK with an extended header", Level01(1, "A.MID", lh7, 0x20, {{0x40, 0x20, 0x00}}),
         LZH_ERR_UNKNOWN_METHOD},
        {"level 1, MS-DOS", Level01(1, "A.MID", lh7, 'M'), LZH_OK},
        {"level 1, generic", Level01(1, "A.MID", lh7, 0), LZH_OK},
        {"level 1, Unix", Level01(1, "A.MID", lh7, 'U'), LZH_OK},
        {"level 1, Java", Level01(1, "A.MID", lh7, 'J'), LZH_OK},
        {"level 0", Level01(0, "A.MID", lh7), LZH_OK},
        {"level 2, OS id 0x20", Level2("A.MID", lh7, 0x20), LZH_OK},
        {"-lh0- at level 1, OS id 0x20", Level01(1, "A.MID", lh0, 0x20), LZH_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Read got = ReadAll(Archive({c.entry}));
        ASSERT_EQ(got.result, LZH_END);
        ASSERT_EQ(got.decoded.size(), 1u);
        EXPECT_EQ(got.decoded[0], c.decode) << LzhResultText(got.decoded[0]);
    }
    // Data that is damage as the real -lh7- is still refused as LHARK's method, unread.
    Packed broken = {"-lh7-", NoPrefixCode(), 3, 0};
    EXPECT_EQ(ReadAll(Archive({Level01(1, "A.MID", broken, 'M')})).decoded,
              std::vector<int>{LZH_ERR_BAD_TABLE});
    EXPECT_EQ(ReadAll(Archive({Level01(1, "A.MID", broken, 0x20)})).decoded,
              std::vector<int>{LZH_ERR_UNKNOWN_METHOD});
    // Through the archive library: listed as -lh7-, extraction says "unsupported method".
    std::string path = TempPath("lhark.tmp");
    WriteBytes(path, Archive({Level01(1, "LHARK.MID", broken, 0x20),
                              Level01(1, "REAL.MID", Stored("MThd"), 0x20)}));
    Listed listed = ThroughTheLibrary(path);
    EXPECT_EQ(listed.names, (std::vector<std::string>{"LHARK.MID", "REAL.MID"}));
    EXPECT_EQ(listed.results, (std::vector<int>{UNLHA_ERR_METHOD, UNLHA_OK}));
    FacadeArchive* archive = FacadeOpenArchive(path.c_str());
    ASSERT_NE(archive, nullptr);
    uint8_t info[560];
    ASSERT_EQ(FacadeFindFirst(archive, "LHARK.MID", info), UNLHA_OK);
    EXPECT_STREQ(reinterpret_cast<const char*>(info + UNLHA_INFO_METHOD), "-lh7-");
    FacadeCloseArchive(archive);
}

// Names that another code page wrote: GBK and UTF-8 bytes whose CP932 lead byte stands before
// the "." are found by "*.MID" and extracted by name; CP932 names beside them as before.
TEST_F(Makers, NamesOfOtherCodePagesMatchAndExtract) {
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"\xC7\xFA.MID", "MThd GBK qu"},                  // 曲 in GBK: FA before the "."
        {"\xB8\xE8\xC7\xFA.mid", "MThd GBK gequ"},        // 歌曲
        {"\xE6\xAD\x8C.MID", "MThd UTF-8 uta"},           // 歌 in UTF-8: 8C before the "."
        {"D\xC3\xA9j\xC3\xA0 vu.mid", "MThd UTF-8 deja"}, // Déjà vu
        {"README.TXT", "text"},
        {"\x83\x5C\x95\x5C.MID", "MThd CP932"}, // ソ表, both second bytes 0x5C
        {"\xE6\xAD\x8C.TXT", "text"},
    };
    std::string path = TempPath("code_pages.tmp");
    WriteBytes(path, StoredArchive(entries));
    Listed listed = ThroughTheLibrary(path);
    std::vector<std::string> songs;
    std::vector<std::string> data;
    for (const auto& [name, bytes] : entries) {
        if (bytes.compare(0, 4, "MThd") == 0) {
            songs.push_back(name);
            data.push_back(bytes);
        }
    }
    EXPECT_EQ(listed.names, songs);
    EXPECT_EQ(listed.results, std::vector<int>(songs.size(), UNLHA_OK));
    EXPECT_EQ(listed.data, data);
    // The letters after the stray byte are letters: another case reaches the same entry.
    std::vector<uint8_t> buffer(64);
    uint32_t written = 0;
    std::string command = "-n \"" + path + "\" \"\xC7\xFA.mid\"";
    EXPECT_EQ(FacadeExtractMem(command.c_str(), buffer.data(), 64, nullptr, nullptr, &written),
              UNLHA_OK);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + written), "MThd GBK qu");
}

namespace {

// A level-0 layout that ends after the name and crcBytes bytes of the data CRC, sealed with
// its size and checksum as a maker seals it, under the given level: with level 0 and no CRC
// byte, the header of the maker that stores no CRC.
Bytes CutAfterName(int level, const std::string& name, const Packed& p, long crcBytes) {
    const Bytes whole = Level01(0, name, p);
    const long nameEnd = 22 + static_cast<long>(name.size());
    Bytes h(whole.begin(), whole.begin() + nameEnd + crcBytes);
    h[20] = static_cast<uint8_t>(level);
    SealLevel0Header(&h);
    h.insert(h.end(), whole.begin() + nameEnd + 2, whole.end());
    return h;
}

Bytes Level0WithoutCrc(const std::string& name, const Packed& p) {
    return CutAfterName(0, name, p, 0);
}

} // namespace

// One maker writes level-0 headers without the data CRC: 20 bytes and the name. Such an entry
// and every one after it list and decode, beside entries of other layouts; the same packed
// data decodes to the same bytes with or without the CRC. A header one byte longer (half a
// CRC), or a level-1 header of that size (no OS id), is still malformed.
TEST_F(Makers, Level0HeadersWithoutCrc) {
    Packed lh7 = RealLh7();
    ASSERT_GT(lh7.data.size(), 0u);
    Read withCrc = ReadAll(Archive({Level01(0, "SONG.MID", lh7)}));
    ASSERT_EQ(withCrc.decoded, std::vector<int>{LZH_OK});
    const struct {
        const char* what;
        std::vector<Bytes> entries;
        int result;
        std::vector<std::string> names;
        std::vector<std::string> data;
    } cases[] = {
        {"stored, then entries of levels 0 and 2 with their CRC",
         {Level0WithoutCrc("A.MID", Stored("MThd a")), Level01(0, "B.MID", Stored("MThd b")),
          Level2("C.MID", Stored("MThd c"), 'U')},
         LZH_END,
         {"A.MID", "B.MID", "C.MID"},
         {"MThd a", "MThd b", "MThd c"}},
        {"-lh7- without its CRC",
         {Level0WithoutCrc("SONG.MID", lh7)},
         LZH_END,
         {"SONG.MID"},
         withCrc.data},
        {"an empty name", {Level0WithoutCrc("", Stored("x"))}, LZH_END, {""}, {"x"}},
        {"one byte of a CRC",
         {CutAfterName(0, "A.MID", Stored("MThd a"), 1)},
         LZH_ERR_BAD_HEADER,
         {},
         {}},
        {"level 1 without a CRC",
         {CutAfterName(1, "A.MID", Stored("MThd a"), 0)},
         LZH_ERR_BAD_HEADER,
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Read got = ReadAll(Archive(c.entries));
        EXPECT_EQ(got.result, c.result) << LzhResultText(got.result);
        EXPECT_EQ(got.names, c.names);
        EXPECT_EQ(got.data, c.data);
        EXPECT_EQ(got.decoded, std::vector<int>(c.names.size(), LZH_OK));
    }
}

// Only the entry without a CRC goes unchecked: a damaged entry with its CRC beside it still
// reports the CRC error, directly and through the archive library, and damage that the decoder
// finds (a table that is no prefix code) is still found without a CRC. The library reports the
// CRC of such an entry as 0.
TEST_F(Makers, OnlyTheEntryWithoutCrcGoesUnchecked) {
    Bytes bytes =
        Archive({Level0WithoutCrc("A.MID", Stored("MThd a")), Level01(0, "B.MID", Stored("MThd b")),
                 Level0WithoutCrc("C.MID", {"-lh7-", NoPrefixCode(), 3, 0})});
    Read sound = ReadAll(bytes);
    ASSERT_EQ(sound.result, LZH_END);
    EXPECT_EQ(sound.decoded, (std::vector<int>{LZH_OK, LZH_OK, LZH_ERR_BAD_TABLE}));
    // The last data byte of each stored song: "a" and "b" become "A" and "B".
    for (const std::string song : {"MThd a", "MThd b"}) {
        auto at = std::search(bytes.begin(), bytes.end(), song.begin(), song.end());
        ASSERT_NE(at, bytes.end());
        at[5] ^= 0x20;
    }
    Read damaged = ReadAll(bytes);
    EXPECT_EQ(damaged.data[0], "MThd A");
    EXPECT_EQ(damaged.decoded, (std::vector<int>{LZH_OK, LZH_ERR_DATA_CRC, LZH_ERR_BAD_TABLE}));

    std::string path = TempPath("no_crc.tmp");
    WriteBytes(path, bytes);
    Listed listed = ThroughTheLibrary(path);
    EXPECT_EQ(listed.names, (std::vector<std::string>{"A.MID", "B.MID", "C.MID"}));
    EXPECT_EQ(listed.results, (std::vector<int>{UNLHA_OK, UNLHA_ERR_DATA_CRC, UNLHA_ERR_BROKEN}));
    EXPECT_EQ(listed.data[0], "MThd A");
    FacadeArchive* archive = FacadeOpenArchive(path.c_str());
    ASSERT_NE(archive, nullptr);
    uint8_t info[560];
    ASSERT_EQ(FacadeFindFirst(archive, "A.MID", info), UNLHA_OK);
    EXPECT_EQ(info[UNLHA_INFO_CRC] | info[UNLHA_INFO_CRC + 1] << 8, 0);
    ASSERT_EQ(FacadeFindFirst(archive, "B.MID", info), UNLHA_OK);
    EXPECT_EQ(info[UNLHA_INFO_CRC] | info[UNLHA_INFO_CRC + 1] << 8,
              LzhCrc16(0, reinterpret_cast<const uint8_t*>("MThd b"), 6));
    FacadeCloseArchive(archive);
}

// libarchive (bsdtar), another reader, lists these entries and prints the same bytes from them.
// lhasa is no help here: it stops at such a header, silently, as at a damaged one.
TEST_F(Makers, Level0WithoutCrcReadsAsLibarchiveReadsIt) {
    if (RunCommand("command -v bsdtar >/dev/null").status != 0) {
        GTEST_SKIP() << "bsdtar is needed";
    }
    std::string path = TempPath("no_crc_bsdtar.tmp");
    WriteBytes(path, Archive({Level0WithoutCrc("A.MID", Stored("MThd a")),
                              Level01(0, "B.MID", Stored("MThd bb")),
                              Level0WithoutCrc("C.MID", RealLh7())}));
    Read ours = ReadAll(ReadBytes(path));
    ASSERT_EQ(ours.result, LZH_END);
    ASSERT_EQ(ours.data.size(), 3u);
    const std::string all = ours.data[0] + ours.data[1] + ours.data[2];
    EXPECT_EQ(all.compare(0, 13, "MThd aMThd bb"), 0);
    CommandResult names = RunCommand("bsdtar -tf " + Quote(path) + " 2>&1");
    EXPECT_EQ(names.status, 0);
    EXPECT_EQ(names.out, "A.MID\nB.MID\nC.MID\n");
    CommandResult bytes = RunCommand("bsdtar -xOf " + Quote(path) + " 2>&1");
    EXPECT_EQ(bytes.status, 0);
    EXPECT_TRUE(bytes.out == all) << bytes.out.size() << " bytes from bsdtar, " << all.size()
                                  << " from ours";
}
