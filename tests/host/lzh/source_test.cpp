// The file source: reads at any offset and of any size give the file's bytes, whether they
// come from the read-ahead block, straddle its end or go to the file directly.
#include "lzh_test_util.h"

#include <cstring>

using namespace lzhtest;

TEST(FileSource, ReadsGiveTheFilesBytes) {
    ASSERT_FALSE(CorpusDir().empty());
    std::vector<uint8_t> bytes(200000);
    uint32_t x = 12345;
    for (uint8_t& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    const std::string path = CorpusDir() + "/source_bytes.bin";
    WriteBytes(path, bytes);
    LzhArchive archive;
    ASSERT_EQ(LzhOpenFile(&archive, path.c_str()), LZH_OK);
    ASSERT_EQ(archive.source.size, bytes.size());
    const uint64_t size = bytes.size();
    const struct {
        uint64_t offset;
        uint32_t size;
    } reads[] = {
        {0, 1},          {1, 21},         {65535, 2},      {65530, 40000}, // past the block's end
        {10, 10},                                                          // back before it
        {100000, 70000},                                                   // directly
        {100001, 5},     {170000, 32767}, {170000, 32768}, {size - 3, 10}, // the file's end
        {size, 5},       {size + 100, 5}, {0, 65536},      {3, 65535},
    };
    for (const auto& r : reads) {
        std::vector<uint8_t> got(r.size, 0xEE);
        long n = archive.source.read(archive.source.context, r.offset, got.data(), r.size);
        uint64_t want = r.offset >= size ? 0 : std::min<uint64_t>(r.size, size - r.offset);
        ASSERT_EQ(n, static_cast<long>(want)) << r.offset << " " << r.size;
        EXPECT_EQ(std::memcmp(got.data(), bytes.data() + std::min(r.offset, size), want), 0)
            << r.offset << " " << r.size;
    }
    LzhClose(&archive);
    std::remove(path.c_str());
}
