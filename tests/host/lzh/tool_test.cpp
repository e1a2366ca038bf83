// rondelay-lzh as a command: its raw listing, test and print commands, and its exit statuses.
#include "lzh_test_util.h"

#include <cstring>
#include <sstream>

using namespace lzhtest;

namespace {

std::string ToolPath() {
    const char* tool = std::getenv("RONDELAY_LZH");
#ifdef RONDELAY_LZH_PATH
    if (tool == nullptr) {
        tool = RONDELAY_LZH_PATH;
    }
#endif
    return tool != nullptr ? tool : "";
}

std::string HexOf(const std::string& bytes) {
    std::string s;
    char two[3];
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        s += two;
    }
    return s;
}

class LzhTool : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(ToolPath().empty()) << "no path of rondelay-lzh";
        ASSERT_FALSE(CorpusDir().empty());
    }
};

} // namespace

// One line per entry: method, level, original and packed size, CRC and the name in hex. The
// expected values come from the sources and the archive's name, not from the reader.
TEST_F(LzhTool, RawListingOfEachArchive) {
    std::vector<Expected> expected = ReadExpected();
    for (const char* name :
         {"j_lh5_0.lzh", "j_lh6_1.lzh", "j_lh7_2.lzh", "g_lh1_3.lzh", "g_lz5_0.lzh"}) {
        SCOPED_TRACE(name);
        std::string path = CorpusDir() + "/" + name;
        CommandResult r = RunCommand(ToolPath() + " l --raw " + Quote(path));
        ASSERT_EQ(r.status, 0);
        int level = name[6] - '0';
        std::istringstream lines(r.out);
        std::string line;
        size_t count = 0;
        while (std::getline(lines, line)) {
            std::vector<std::string> f;
            std::istringstream fields(line);
            std::string field;
            while (std::getline(fields, field, '\t')) {
                f.push_back(field);
            }
            ASSERT_EQ(f.size(), 6u) << line;
            const Expected* x = nullptr;
            for (const Expected& e : expected) {
                if (HexOf(e.name) == f[5]) {
                    x = &e;
                }
            }
            ASSERT_NE(x, nullptr) << "unexpected name " << f[5];
            EXPECT_EQ(f[1], std::to_string(level));
            if (x->kind == 'd') {
                EXPECT_EQ(f[0], "-lhd-");
                EXPECT_EQ(f[2], "0");
            } else {
                std::vector<uint8_t> source = ReadBytes(CorpusDir() + "/src/" + x->source);
                char crc[8];
                std::snprintf(crc, sizeof crc, "%04x", LzhCrc16(0, source.data(), source.size()));
                EXPECT_EQ(f[2], std::to_string(source.size()));
                EXPECT_EQ(f[4], crc);
                // Only the makers' choice decides between compressing and storing.
                std::string packedAs = std::string("-") + name[2] + name[3] + name[4] + "-";
                EXPECT_TRUE(f[0] == packedAs || f[0] == "-lh0-") << f[0];
            }
            ++count;
        }
        EXPECT_EQ(count, expected.size());
    }
}

TEST_F(LzhTool, TestsEveryArchiveOfTheCorpus) {
    for (const std::string& path : CorpusArchives()) {
        CommandResult r = RunCommand(ToolPath() + " t " + Quote(path) + " 2>&1");
        EXPECT_EQ(r.status, 0) << path << ": " << r.out;
    }
}

TEST_F(LzhTool, PrintsNamedEntriesAndAll) {
    std::vector<Expected> expected = ReadExpected();
    std::string path = CorpusDir() + "/g_lh1_2.lzh";
    std::string all;
    for (const Expected& x : expected) {
        if (x.kind != 'f') {
            continue;
        }
        std::vector<uint8_t> source = ReadBytes(CorpusDir() + "/src/" + x.source);
        // The name as CP932 bytes, folders with slashes as a shell user would type them.
        std::string typed = x.name;
        if (x.source == "dir/sub/deep.txt") {
            typed = "dir/sub/deep.txt";
        }
        CommandResult r = RunCommand(ToolPath() + " p " + Quote(path) + " " + Quote(typed));
        EXPECT_EQ(r.status, 0) << x.source;
        EXPECT_TRUE(r.out == std::string(source.begin(), source.end())) << x.source;
    }
    // All entries in archive order equal the concatenation of what lhasa prints for them.
    CommandResult ours = RunCommand(ToolPath() + " p " + Quote(path));
    EXPECT_EQ(ours.status, 0);
    LzhArchive archive;
    ASSERT_EQ(LzhOpenFile(&archive, path.c_str()), LZH_OK);
    std::vector<LzhEntry> entries;
    ListEntries(&archive, &entries);
    LzhClose(&archive);
    for (const LzhEntry& e : entries) {
        for (const Expected& x : expected) {
            if (x.kind == 'f' && x.name == EntryName(e)) {
                std::vector<uint8_t> source = ReadBytes(CorpusDir() + "/src/" + x.source);
                all.append(source.begin(), source.end());
            }
        }
    }
    EXPECT_TRUE(ours.out == all);
}

TEST_F(LzhTool, ExitStatusNamesTheKindOfFailure) {
    std::string dir = CorpusDir();
    std::vector<uint8_t> bytes = ReadBytes(dir + "/j_lh5_0.lzh");
    // Damage the data of the big entry: the level-0 header keeps its checksum.
    LzhArchive archive;
    LzhOpenMemory(&archive, bytes.data(), bytes.size());
    std::vector<LzhEntry> entries;
    ListEntries(&archive, &entries);
    LzhClose(&archive);
    std::string victim;
    for (const LzhEntry& e : entries) {
        if (std::strcmp(e.method, "-lh5-") == 0 && e.packedSize > 1000) {
            bytes[e.dataOffset + e.packedSize / 2] ^= 0x55;
            victim = EntryName(e);
            break;
        }
    }
    ASSERT_FALSE(victim.empty());
    std::string damaged = dir + "/damaged_data.bin";
    WriteBytes(damaged, bytes);
    CommandResult t = RunCommand(ToolPath() + " t " + Quote(damaged) + " 2>&1 >/dev/null");
    EXPECT_EQ(t.status, 1);
    EXPECT_NE(t.out.find(victim), std::string::npos) << t.out;

    std::vector<uint8_t> cut = ReadBytes(dir + "/j_lh5_2.lzh");
    cut.resize(cut.size() / 2);
    std::string truncated = dir + "/truncated.bin";
    WriteBytes(truncated, cut);
    CommandResult l = RunCommand(ToolPath() + " l " + Quote(truncated) + " 2>&1 >/dev/null");
    EXPECT_EQ(l.status, 1);
    EXPECT_NE(l.out.find(LzhResultText(LZH_ERR_BEYOND_FILE)), std::string::npos) << l.out;

    EXPECT_EQ(RunCommand(ToolPath() + " t " + Quote(dir + "/no such file") + " 2>/dev/null").status,
              2);
    EXPECT_EQ(RunCommand(ToolPath() + " x " + Quote(dir + "/j_lh5_0.lzh") + " 2>/dev/null").status,
              2);
    EXPECT_EQ(RunCommand(ToolPath() + " l 2>/dev/null").status, 2);
    EXPECT_EQ(
        RunCommand(ToolPath() + " p " + Quote(dir + "/j_lh5_0.lzh") + " NOPE 2>/dev/null").status,
        2);
}

namespace {

// An -lh5- entry that declares 1 GiB and codes it in 426 bytes: 'A', then blocks whose only
// code, of no bits, copies 256 bytes from one back, 65535 times a block.
std::vector<uint8_t> HugeArchive(const std::string& name = "HUGE.MID") {
    std::vector<uint8_t> data;
    uint32_t acc = 0;
    int count = 0;
    auto put = [&](unsigned value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            acc = (acc << 1) | ((value >> i) & 1);
            if (++count == 8) {
                data.push_back(static_cast<uint8_t>(acc));
                acc = count = 0;
            }
        }
    };
    // The first block: 'A' and a copy of 256, its tables as in the damaged-archive tests.
    for (const auto& [v, n] : std::vector<std::pair<unsigned, int>>{{2, 16},
                                                                    {4, 5},
                                                                    {0, 3},
                                                                    {0, 3},
                                                                    {1, 3},
                                                                    {0, 2},
                                                                    {1, 3},
                                                                    {510, 9},
                                                                    {0, 1},
                                                                    {45, 9},
                                                                    {1, 1},
                                                                    {0, 1},
                                                                    {423, 9},
                                                                    {1, 1},
                                                                    {0, 4},
                                                                    {0, 4},
                                                                    {0, 1},
                                                                    {1, 1}}) {
        put(v, n);
    }
    const int blocks = 64;
    for (int k = 0; k < blocks; ++k) {
        put(0xFFFF, 16);
        put(0, 5); // the table code: one code
        put(0, 5);
        put(0, 9); // the literal table: one code, length 256
        put(509, 9);
        put(0, 4); // the position table: one code, distance 1
        put(0, 4);
    }
    put(0, 8 - count);
    const uint32_t original = 257u + blocks * 65535u * 256u;
    std::vector<uint8_t> h = {0, 0, '-', 'l', 'h', '5', '-'};
    for (uint32_t v : {static_cast<uint32_t>(data.size()), original, 0x4A210000u}) {
        for (int k = 0; k < 4; ++k) {
            h.push_back(static_cast<uint8_t>(v >> (8 * k)));
        }
    }
    h.insert(h.end(), {0x20, 0, static_cast<uint8_t>(name.size())});
    h.insert(h.end(), name.begin(), name.end());
    h.insert(h.end(), {0, 0}); // a CRC the data does not have: the test fails at the end
    SealLevel0Header(&h);
    h.insert(h.end(), data.begin(), data.end());
    h.push_back(0);
    return h;
}

} // namespace

// An entry over the size limit is not decoded; the others are.
TEST_F(LzhTool, SizeLimitLeavesLargerEntriesUndecoded) {
    // A file of this test's own: the tests run side by side.
    std::string huge = CorpusDir() + "/huge_limit.bin";
    WriteBytes(huge, HugeArchive());
    CommandResult r =
        RunCommand(ToolPath() + " t --max-size 1M " + Quote(huge) + " 2>&1 >/dev/null");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("HUGE.MID: 1073725697 bytes, over the limit of 1048576; not decoded"),
              std::string::npos)
        << r.out;
    std::string corpus = Quote(CorpusDir() + "/j_lh5_1.lzh");
    const std::string source = CorpusDir() + "/src/dir/sub/deep.txt";
    CommandResult p = RunCommand(ToolPath() + " p --max-size 64K " + corpus + " dir/sub/deep.txt");
    EXPECT_EQ(p.status, 0);
    std::vector<uint8_t> want = ReadBytes(source);
    EXPECT_TRUE(p.out == std::string(want.begin(), want.end()));
    // big.mid is over 1 MiB.
    CommandResult big = RunCommand(ToolPath() + " p --max-size 1M " + corpus + " big.mid 2>&1");
    EXPECT_EQ(big.status, 1);
    EXPECT_NE(big.out.find("over the limit"), std::string::npos) << big.out;
    for (const char* bad : {"--max-size", "--max-size 1X", "--max-size -1", "--max-size K"}) {
        EXPECT_EQ(RunCommand(ToolPath() + " t " + bad + " " + corpus + " 2>/dev/null").status, 2)
            << bad;
    }
    EXPECT_EQ(RunCommand(ToolPath() + " l --max-size 1M " + corpus + " 2>/dev/null").status, 2);
}

// A long decode shows how far it is on a terminal, and nowhere else.
TEST_F(LzhTool, LongDecodeShowsProgressOnATerminal) {
    std::string huge = CorpusDir() + "/huge_progress.bin";
    WriteBytes(huge, HugeArchive());
    if (RunCommand("command -v script >/dev/null").status != 0) {
        GTEST_SKIP() << "script (util-linux) is needed for a terminal";
    }
    // script gives the tool a terminal for both its outputs.
    CommandResult tty = RunCommand("RONDELAY_LZH_PROGRESS_AFTER=0 script -qec " +
                                   Quote(ToolPath() + " t " + Quote(huge)) + " /dev/null");
    EXPECT_EQ(tty.status, 1);
    EXPECT_NE(tty.out.find("\rHUGE.MID: "), std::string::npos) << tty.out;
    EXPECT_NE(tty.out.find(" of 1073725697 bytes ("), std::string::npos) << tty.out;
    EXPECT_NE(tty.out.find("HUGE.MID: data CRC mismatch"), std::string::npos) << tty.out;

    CommandResult pipe = RunCommand(ToolPath() + " t " + Quote(huge) + " 2>&1");
    EXPECT_EQ(pipe.status, 1);
    EXPECT_EQ(pipe.out, "rondelay-lzh: " + huge + ": HUGE.MID: data CRC mismatch\n");
}

// What is not a regular file is refused at once: a FIFO without a writer would block the
// open, a device may never end.
TEST_F(LzhTool, RefusesWhatIsNotARegularFile) {
    std::string fifo = CorpusDir() + "/no_writer.fifo";
    std::remove(fifo.c_str());
    ASSERT_EQ(RunCommand("mkfifo " + Quote(fifo)).status, 0);
    for (const std::string& path : {fifo, CorpusDir(), std::string("/dev/null")}) {
        for (const char* command : {"l", "t", "p"}) {
            CommandResult r = RunCommand("timeout 10 " + ToolPath() + " " + command + " " +
                                         Quote(path) + " 2>&1 >/dev/null");
            EXPECT_EQ(r.status, 2) << command << " " << path;
            EXPECT_EQ(r.out, "rondelay-lzh: " + path + ": not a regular file\n");
        }
    }
    std::remove(fifo.c_str());
}

namespace {

// Names that would drive a terminal, each with the form the tool shows: control bytes and
// bytes of no CP932 character as \xHH, characters as they are.
const std::pair<std::string, std::string> hostileNames[] = {
    {"\x1b]0;owned\x07.MID", "\\x1b]0;owned\\x07.MID"},
    {"A\nrondelay-lzh: forged.MID", "A\\x0arondelay-lzh: forged.MID"},
    {"B\r\x1b[2K.MID", "B\\x0d\\x1b[2K.MID"},
    {"C\x01\x7f.MID", "C\\x01\\x7f.MID"},
    {"D\x80\xA0\xFD\xFF.MID", "D\\x80\\xa0\\xfd\\xff.MID"},
    {"\x83.MID", "\\x83.MID"}, // a lead byte before the "." stands alone
    {"E.MI\x9B", "E.MI\\x9b"}, // and one at the end
    {"\x83\x5C\x95\x5C.MID", "\x83\x5C\x95\x5C.MID"},
    {"\x9B\x40\xB1\xB2.MID", "\x9B\x40\xB1\xB2.MID"}, // a character, half-width katakana
    {"dir\\F G.MID", "dir\\F G.MID"},
};

// Bytes below 0x20 other than the line feeds that end lines.
bool HasControlBytes(const std::string& text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n') {
            return true;
        }
        if (c == 0x7F) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace

// No name reaches the terminal raw: the listing, the test's lines and its error messages show
// each control byte as an escape, so a name can neither retitle the terminal nor forge a line.
TEST_F(LzhTool, NamesNeverWriteControlBytes) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& [name, shown] : hostileNames) {
        entries.push_back({name, "MThd " + shown});
    }
    std::vector<uint8_t> bytes = StoredArchive(entries);
    std::string path = CorpusDir() + "/hostile_names.bin";
    WriteBytes(path, bytes);

    CommandResult l = RunCommand(ToolPath() + " l " + Quote(path) + " 2>&1");
    EXPECT_EQ(l.status, 0);
    EXPECT_FALSE(HasControlBytes(l.out)) << l.out;
    std::vector<std::string> lines = Lines(l.out);
    ASSERT_EQ(lines.size(), std::size(hostileNames) + 1) << l.out;
    for (size_t i = 0; i < std::size(hostileNames); ++i) {
        const std::string& shown = hostileNames[i].second;
        const std::string& line = lines[i + 1];
        ASSERT_GE(line.size(), shown.size());
        EXPECT_EQ(line.substr(line.size() - shown.size()), shown);
        EXPECT_EQ(line[line.size() - shown.size() - 1], ' ');
    }

    CommandResult t = RunCommand(ToolPath() + " t " + Quote(path) + " 2>&1");
    EXPECT_EQ(t.status, 0);
    EXPECT_FALSE(HasControlBytes(t.out)) << t.out;
    std::string want;
    for (const auto& [name, shown] : hostileNames) {
        want += shown + ": ok\n";
    }
    EXPECT_EQ(t.out, want);

    // Each entry damaged: the error message names it in the same form.
    LzhArchive archive;
    LzhOpenMemory(&archive, bytes.data(), bytes.size());
    std::vector<LzhEntry> listed;
    ListEntries(&archive, &listed);
    LzhClose(&archive);
    for (const LzhEntry& e : listed) {
        bytes[e.dataOffset] ^= 0x20;
    }
    std::string damaged = CorpusDir() + "/hostile_damaged.bin";
    WriteBytes(damaged, bytes);
    CommandResult bad = RunCommand(ToolPath() + " t " + Quote(damaged) + " 2>&1");
    EXPECT_EQ(bad.status, 1);
    EXPECT_FALSE(HasControlBytes(bad.out)) << bad.out;
    want.clear();
    for (const auto& [name, shown] : hostileNames) {
        want += "rondelay-lzh: " + damaged + ": " + shown + ": data CRC mismatch\n";
    }
    EXPECT_EQ(bad.out, want);

    CommandResult limit = RunCommand(ToolPath() + " t --max-size 4 " + Quote(path) + " 2>&1");
    EXPECT_EQ(limit.status, 1);
    EXPECT_FALSE(HasControlBytes(limit.out)) << limit.out;
    std::string over = ": " + hostileNames[0].second + ": " +
                       std::to_string(entries[0].second.size()) + " bytes, over the limit of 4";
    EXPECT_NE(limit.out.find(over), std::string::npos) << limit.out;

    CommandResult missing =
        RunCommand(ToolPath() + " p " + Quote(path) + " " + Quote("\x1b[31mX\x07") + " 2>&1");
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "rondelay-lzh: " + path + ": \\x1b[31mX\\x07: no such entry\n");
}

// The progress line of a long decode shows the name in the same form.
TEST_F(LzhTool, ProgressLineNeverWritesControlBytes) {
    std::string huge = CorpusDir() + "/huge_hostile.bin";
    WriteBytes(huge, HugeArchive("\x1b]0;owned\x07.MID"));
    if (RunCommand("command -v script >/dev/null").status != 0) {
        GTEST_SKIP() << "script (util-linux) is needed for a terminal";
    }
    CommandResult tty = RunCommand("RONDELAY_LZH_PROGRESS_AFTER=0 script -qec " +
                                   Quote(ToolPath() + " t " + Quote(huge)) + " /dev/null");
    EXPECT_EQ(tty.status, 1);
    EXPECT_NE(tty.out.find("\r\\x1b]0;owned\\x07.MID: "), std::string::npos) << tty.out;
    EXPECT_EQ(tty.out.find("\x1b]"), std::string::npos) << tty.out;
    EXPECT_EQ(tty.out.find('\x07'), std::string::npos) << tty.out;
}

// A file that begins with the end mark and goes on is no archive and fails; the end mark
// alone is an empty archive.
TEST_F(LzhTool, FileWithoutAnyHeaderFails) {
    std::string program = CorpusDir() + "/zero_first.bin";
    WriteBytes(program, {0, 'M', 'Z', 0x90, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0xFF, 0xFF, 0, 0});
    for (const char* command : {"l", "t", "p"}) {
        CommandResult r =
            RunCommand(ToolPath() + " " + command + " " + Quote(program) + " 2>&1 >/dev/null");
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_EQ(r.out, "rondelay-lzh: " + program + ": not an LZH archive\n") << command;
    }
    std::string empty = CorpusDir() + "/end_mark_only.bin";
    WriteBytes(empty, {0});
    CommandResult l = RunCommand(ToolPath() + " l " + Quote(empty) + " 2>&1");
    EXPECT_EQ(l.status, 0);
    EXPECT_EQ(l.out, "method lv   original     packed  crc  name\n");
    CommandResult t = RunCommand(ToolPath() + " t " + Quote(empty) + " 2>&1");
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(t.out, "");
}

// An entry whose level-0 header stores no CRC lists ---- for it, and the entries after it are
// listed, tested and printed; a damaged entry with a CRC beside it still fails the test.
TEST_F(LzhTool, EntryWithoutCrc) {
    std::vector<uint8_t> bytes = StoredArchive({{"A.MID", "MThd a"}, {"B.MID", "MThd b"}});
    DropLevel0Crc(&bytes, 0);
    std::string path = CorpusDir() + "/no_crc.bin";
    WriteBytes(path, bytes);
    CommandResult l = RunCommand(ToolPath() + " l --raw " + Quote(path) + " 2>&1");
    EXPECT_EQ(l.status, 0);
    char crcOfB[8];
    std::snprintf(crcOfB, sizeof crcOfB, "%04x",
                  LzhCrc16(0, reinterpret_cast<const uint8_t*>("MThd b"), 6));
    EXPECT_EQ(l.out, "-lh0-\t0\t6\t6\t----\t" + HexOf("A.MID") + "\n-lh0-\t0\t6\t6\t" + crcOfB +
                         "\t" + HexOf("B.MID") + "\n");
    CommandResult t = RunCommand(ToolPath() + " t " + Quote(path) + " 2>&1");
    EXPECT_EQ(t.status, 0) << t.out;
    CommandResult p = RunCommand(ToolPath() + " p " + Quote(path));
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.out, "MThd aMThd b");
    bytes[bytes.size() - 2] ^= 0x20; // the last byte of B's data, before the end mark
    WriteBytes(path, bytes);
    t = RunCommand(ToolPath() + " t " + Quote(path) + " 2>&1");
    EXPECT_EQ(t.status, 1);
    EXPECT_NE(t.out.find("B.MID"), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("data CRC mismatch"), std::string::npos) << t.out;
}
