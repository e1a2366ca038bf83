// The CRC of data and level-2 headers: CRC-16/ARC, a byte at a time, sixteen bytes at a time
// and, where the processor multiplies without carries, by folding 64 or 128 bytes a step, all
// alike; and the decoder's CRC check
// on either of its routines.
#include "lzh/decode.h"
#include "lzh_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

uint16_t BitwiseCrc(uint16_t crc, const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) {
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<uint16_t>(crc >> 1);
        }
    }
    return crc;
}

std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> data(size);
    uint32_t x = 0x12345678;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = static_cast<uint8_t>(x >> 23);
    }
    return data;
}

// Restores the routine choice however a test ends.
struct PlainOnly {
    explicit PlainOnly(int on) : saved(lzhPlainOnly) {
        lzhPlainOnly = on;
    }
    ~PlainOnly() {
        lzhPlainOnly = saved;
    }
    int saved;
};

} // namespace

TEST(LzhCrc, CheckValueOfArcVariant) {
    const char* text = "123456789";
    EXPECT_EQ(LzhCrc16(0, reinterpret_cast<const uint8_t*>(text), std::strlen(text)), 0xBB3D);
}

TEST(LzhCrc, SplitRunsGiveTheSameCrc) {
    std::vector<uint8_t> data = Pattern(1000);
    static LzhCrcTables tables;
    LzhMakeCrcTables(&tables);
    uint16_t whole = LzhFastestCrc()(&tables, 0, data.data(), data.size());
    uint16_t split = 0;
    for (size_t at = 0; at < data.size(); at += 13) {
        size_t n = std::min<size_t>(13, data.size() - at);
        split = LzhCrc16(split, data.data() + at, n);
    }
    EXPECT_EQ(whole, split);
}

// Where cpuid offers carry-less multiplication the decoders take the folding routine, and the
// switch gives the table routine back, so both are proved on this machine.
TEST(LzhCrc, FastestRoutineFollowsTheProcessor) {
    LzhCrcRoutine fastest = LzhFastestCrc();
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(fastest != LzhCrc16Wide, __builtin_cpu_supports("pclmul") != 0);
#else
    EXPECT_EQ(fastest, LzhCrc16Wide);
#endif
    PlainOnly plain(1);
    EXPECT_EQ(LzhFastestCrc(), LzhCrc16Wide);
}

// Every routine against the CRC taken one bit at a time: each length around the steps of 16, 64
// and 128 bytes and a few long ones, from each alignment within a lane, from several running CRCs.
TEST(LzhCrc, EveryRoutineMatchesBitwiseCrc) {
    static LzhCrcTables tables;
    LzhMakeCrcTables(&tables);
    struct Routine {
        const char* name;
        LzhCrcRoutine crc;
    };
    const Routine routines[] = {
        {"byte", [](const LzhCrcTables*, uint16_t c, const uint8_t* p,
                    size_t n) { return LzhCrc16(c, p, n); }},
        {"wide", LzhCrc16Wide},
        {"fastest", LzhFastestCrc()},
    };
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 200; ++n) {
        lengths.push_back(n);
    }
    for (size_t n : {255u, 256u, 257u, 300u, 383u, 384u, 385u, 511u, 512u, 513u, 1000u, 4095u,
                     4096u, 4097u, 65536u + 63u, 65536u + 127u, 262144u}) {
        lengths.push_back(n);
    }
    const uint16_t starts[] = {0x0000, 0x1234, 0xFFFF};
    std::vector<uint8_t> data = Pattern(262144 + 16);
    for (size_t n : lengths) {
        for (size_t align = 0; align < 16; ++align) {
            for (uint16_t start : starts) {
                const uint8_t* p = data.data() + align;
                uint16_t expected = BitwiseCrc(start, p, n);
                for (const Routine& r : routines) {
                    ASSERT_EQ(r.crc(&tables, start, p, n), expected)
                        << r.name << " length " << n << " align " << align << " from " << start;
                }
            }
        }
    }
}

// The decoder's check of the data CRC, over an entry long enough for several hand-offs, on the
// folding routine and on the fallback: right data passes, one changed bit of the stored CRC
// fails.
TEST(LzhCrc, DecoderChecksTheCrcOnEitherRoutine) {
    std::vector<uint8_t> data = Pattern(3 * 1024 * 1024 + 77);
    std::vector<uint8_t> bytes =
        lzhtest::StoredArchive({{"SONG.MID", std::string(data.begin(), data.end())}});
    const size_t crcAt = bytes[0]; // the CRC closes the level-0 header
    struct Case {
        int plainOnly;
        uint8_t crcFlip;
        int result;
    };
    const Case cases[] = {
        {0, 0x00, LZH_OK},
        {0, 0x01, LZH_ERR_DATA_CRC},
        {1, 0x00, LZH_OK},
        {1, 0x80, LZH_ERR_DATA_CRC},
    };
    for (const Case& c : cases) {
        PlainOnly plain(c.plainOnly);
        std::vector<uint8_t> header(bytes.begin(), bytes.begin() + crcAt + 2);
        header[crcAt + 1] ^= c.crcFlip;
        lzhtest::SealLevel0Header(&header);
        std::vector<uint8_t> archiveBytes = bytes;
        std::copy(header.begin(), header.end(), archiveBytes.begin());
        LzhArchive archive;
        LzhOpenMemory(&archive, archiveBytes.data(), archiveBytes.size());
        LzhEntry entry;
        ASSERT_EQ(LzhReadEntry(&archive, 0, &entry), LZH_OK);
        std::vector<uint8_t> out;
        EXPECT_EQ(lzhtest::Decode(&archive, entry, &out), c.result)
            << "plain " << c.plainOnly << " flip " << int(c.crcFlip);
        EXPECT_EQ(out, data);
        LzhClose(&archive);
    }
}
