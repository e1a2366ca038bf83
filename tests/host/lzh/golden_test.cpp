// Golden tests over archives that third-party makers wrote at test time (make_corpus.sh):
// every entry lists with the name, size and CRC of its source and decodes to the source's bytes
// and to what lhasa extracts.
#include "lzh_test_util.h"

#include <map>
#include <set>
#include <sstream>

using namespace lzhtest;

namespace {

// Loads the corpus anew for each test: the archives, and the rows of expected.tsv that say what
// each of them must contain.
class GoldenCorpus : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(CorpusDir().empty()) << "no corpus folder";
        archives = CorpusArchives();
        // The tests loop over these lists and would pass without checking a thing if the lists
        // were empty, so a missing or stunted corpus has to fail here.
        ASSERT_GE(archives.size(), 30u) << "corpus missing in " << CorpusDir();
        expected = ReadExpected();
        ASSERT_GE(expected.size(), 10u);
    }
    std::string NamePart(const Expected& x) const;
    std::vector<std::string> archives;
    std::vector<Expected> expected;
};

// One row of lhasa's listing. The CRC stays text, since the test formats its own value the same
// way to compare them.
struct LhasaLine {
    std::string method;
    uint64_t packed;
    uint64_t original;
    std::string crc;
};

// The rows of `lhasa v`: the method column is the one token like -lh5-; packed and original
// size stand three and two columns before it, the CRC right after it.
std::vector<LhasaLine> LhasaListing(const std::string& archive) {
    std::vector<LhasaLine> rows;
    // The exit status is not looked at here; a listing that fails shows up as a wrong number of
    // rows in the test.
    CommandResult r = RunCommand("lhasa v " + Quote(archive));
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        std::string word;
        while (words >> word) {
            w.push_back(word);
        }
        // The bounds leave room for the three columns before the method and the one after it. In a
        // row that reads "120 300 40.0% -lh5- 1a2b", the method at i gives 120 as packed size, 300
        // as original size and 1a2b as CRC.
        for (size_t i = 3; i + 1 < w.size(); ++i) {
            const std::string& m = w[i];
            if (m.size() == 5 && m[0] == '-' && m[4] == '-' && w[0] != "Total") {
                rows.push_back({m, std::stoull(w[i - 3]), std::stoull(w[i - 2]), w[i + 1]});
                // One row per line: a later word that looks like a method, such as part of a file
                // name, must not add a second.
                break;
            }
        }
    }
    return rows;
}

} // namespace

// The CP932 name without its folder: the folder's own entry gives the folder's bytes.
std::string GoldenCorpus::NamePart(const Expected& x) const {
    // The name itself cannot be cut at its last backslash, because 0x5C may be the second byte of
    // a CP932 character. The source path has plain slashes, so it tells the folder: for
    // dir/sub/deep.txt that is dir/sub, whose name dir\sub has 7 bytes, and the name part starts
    // at byte 8.
    size_t slash = x.source.rfind('/');
    if (slash == std::string::npos) {
        return x.name;
    }
    for (const Expected& folder : expected) {
        if (folder.source == x.source.substr(0, slash)) {
            return x.name.substr(folder.name.size() + 1);
        }
    }
    // This text equals no real name part, so the comparison in the test fails and shows the
    // reason.
    return "(no folder entry)";
}

TEST_F(GoldenCorpus, CoversEveryMethodAndLevel) {
    std::set<std::string> methods;
    std::set<int> levels;
    bool bigEntry = false;
    for (const std::string& path : archives) {
        LzhArchive archive;
        ASSERT_EQ(LzhOpenFile(&archive, path.c_str()), LZH_OK) << path;
        std::vector<LzhEntry> entries;
        // LZH_END means that the walk reached the end of the archive; a bad header on the way
        // would give another result.
        EXPECT_EQ(ListEntries(&archive, &entries), LZH_END) << path;
        for (const LzhEntry& e : entries) {
            methods.insert(e.method);
            levels.insert(e.level);
            // The corpus must have at least one entry above 1 MiB.
            bigEntry = bigEntry || e.originalSize > (1u << 20);
        }
        LzhClose(&archive);
    }
    // Without this check a method that dropped out of the corpus would go untested in silence.
    // Further methods are allowed here, while the levels below must be exactly these four.
    for (const char* m : {"-lh0-", "-lz4-", "-lh1-", "-lh4-", "-lh5-", "-lh6-", "-lh7-", "-lzs-",
                          "-lz5-", "-lhd-"}) {
        EXPECT_TRUE(methods.count(m)) << m << " missing from the corpus";
    }
    EXPECT_EQ(levels, (std::set<int>{0, 1, 2, 3}));
    EXPECT_TRUE(bigEntry);
}

TEST_F(GoldenCorpus, EntriesMatchTheirSources) {
    for (const std::string& path : archives) {
        SCOPED_TRACE(path);
        LzhArchive archive;
        ASSERT_EQ(LzhOpenFile(&archive, path.c_str()), LZH_OK);
        std::vector<LzhEntry> entries;
        EXPECT_EQ(ListEntries(&archive, &entries), LZH_END);
        // The map points into entries, so that vector must not change while the map is in use.
        std::map<std::string, const LzhEntry*> byName;
        for (const LzhEntry& e : entries) {
            EXPECT_TRUE(byName.emplace(EntryName(e), &e).second) << "twice: " << EntryName(e);
        }
        // Equal counts, together with each expected name being found below, mean that the archive
        // lists no entry beyond the expected ones.
        EXPECT_EQ(byName.size(), expected.size());
        for (const Expected& x : expected) {
            SCOPED_TRACE(x.source);
            auto it = byName.find(x.name);
            ASSERT_NE(it, byName.end()) << "not listed";
            const LzhEntry& e = *it->second;
            if (x.kind == 'd') {
                EXPECT_TRUE(e.isFolder);
                EXPECT_STREQ(e.method, "-lhd-");
                std::vector<uint8_t> none;
                // A folder has no data to decode, and the reader says so with a result of its own.
                EXPECT_EQ(Decode(&archive, e, &none), LZH_ERR_FOLDER);
                continue;
            }
            std::vector<uint8_t> source = ReadBytes(CorpusDir() + "/src/" + x.source);
            EXPECT_FALSE(e.isFolder);
            EXPECT_EQ(e.originalSize, source.size());
            // The header's CRC covers the unpacked bytes, so it can be checked against the source
            // before decoding.
            EXPECT_EQ(e.crc, LzhCrc16(0, source.data(), source.size()));
            std::vector<uint8_t> decoded;
            ASSERT_EQ(Decode(&archive, e, &decoded), LZH_OK) << e.method;
            EXPECT_TRUE(decoded == source) << e.method << " decodes to other bytes";
            // The name part starts after the last folder, never inside a character.
            EXPECT_EQ(std::string(e.name + e.nameStart), NamePart(x));
        }
        LzhClose(&archive);
    }
}

TEST_F(GoldenCorpus, ListingAgreesWithLhasa) {
    for (const std::string& path : archives) {
        SCOPED_TRACE(path);
        LzhArchive archive;
        ASSERT_EQ(LzhOpenFile(&archive, path.c_str()), LZH_OK);
        std::vector<LzhEntry> entries;
        EXPECT_EQ(ListEntries(&archive, &entries), LZH_END);
        // The entries are read after this close, so an LzhEntry must not depend on the open
        // archive.
        LzhClose(&archive);
        std::vector<LhasaLine> rows = LhasaListing(path);
        // Both lists are indexed together below, so a difference in length has to stop the test.
        ASSERT_EQ(rows.size(), entries.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(EntryName(entries[i]));
            EXPECT_EQ(rows[i].method, entries[i].method);
            EXPECT_EQ(rows[i].packed, entries[i].packedSize);
            EXPECT_EQ(rows[i].original, entries[i].originalSize);
            char crc[8];
            // Four lowercase hex digits with leading zeros, as lhasa prints them: 0x2A becomes
            // "002a". For folders the column is not compared.
            std::snprintf(crc, sizeof crc, "%04x", entries[i].crc);
            if (!entries[i].isFolder) {
                EXPECT_EQ(rows[i].crc, crc);
            }
        }
    }
}

// `lhasa p` writes each file entry as a line of colons, its name, another line of colons and
// then its bytes; the names are mangled for display, so the entries are matched in order.
TEST_F(GoldenCorpus, ExtractionAgreesWithLhasa) {
    const std::string colons = "::::::::\n";
    for (const std::string& path : archives) {
        SCOPED_TRACE(path);
        CommandResult r = RunCommand("lhasa p " + Quote(path));
        ASSERT_EQ(r.status, 0);
        LzhArchive archive;
        ASSERT_EQ(LzhOpenFile(&archive, path.c_str()), LZH_OK);
        std::vector<LzhEntry> entries;
        ListEntries(&archive, &entries);
        // The position in lhasa's output. With a name shown as five characters, the first entry's
        // bytes start at 9 + 6 + 9 = 24; if it has 100 bytes, the next line of colons is expected
        // at 124.
        size_t at = 0;
        for (const LzhEntry& e : entries) {
            if (e.isFolder) {
                continue;
            }
            SCOPED_TRACE(EntryName(e));
            ASSERT_EQ(r.out.compare(at, colons.size(), colons), 0);
            size_t nameEnd = r.out.find('\n', at + colons.size());
            ASSERT_NE(nameEnd, std::string::npos);
            at = nameEnd + 1;
            ASSERT_EQ(r.out.compare(at, colons.size(), colons), 0);
            at += colons.size();
            std::vector<uint8_t> ours;
            ASSERT_EQ(Decode(&archive, e, &ours), LZH_OK);
            // std::equal reads as many bytes from the output as ours has, so the range must be
            // known to fit first.
            ASSERT_LE(at + ours.size(), r.out.size());
            EXPECT_TRUE(std::equal(ours.begin(), ours.end(),
                                   reinterpret_cast<const uint8_t*>(r.out.data()) + at));
            at += ours.size();
        }
        // Nothing may be left over, or lhasa has written an entry that the reader did not list.
        EXPECT_EQ(at, r.out.size());
        LzhClose(&archive);
    }
}
