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
