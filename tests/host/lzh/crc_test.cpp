// The CRC of data and level-2 headers: CRC-16/ARC, a byte at a time and, in the decoder, sixteen at
// a time alike.
#include "lzh/decode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(LzhCrc, CheckValueOfArcVariant) {
    const char* text = "123456789";
    EXPECT_EQ(LzhCrc16(0, reinterpret_cast<const uint8_t*>(text), std::strlen(text)), 0xBB3D);
}

TEST(LzhCrc, SplitRunsGiveTheSameCrc) {
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 7 + (i >> 3));
    }
    static LzhCrcTables tables;
    LzhMakeCrcTables(&tables);
    uint16_t whole = LzhCrc16Wide(&tables, 0, data.data(), data.size());
    uint16_t split = 0;
    for (size_t at = 0; at < data.size(); at += 13) {
        size_t n = std::min<size_t>(13, data.size() - at);
        split = LzhCrc16(split, data.data() + at, n);
    }
    EXPECT_EQ(whole, split);
}

// Every length around the sixteen-byte steps, from every alignment, against the CRC taken one
// bit at a time.
TEST(LzhCrc, BothWaysMatchBitwiseCrc) {
    static LzhCrcTables tables;
    LzhMakeCrcTables(&tables);
    std::vector<uint8_t> data(80);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 151 + 17);
    }
    for (size_t start = 0; start < 4; ++start) {
        for (size_t n = 0; start + n <= data.size(); ++n) {
            uint16_t expected = 0x1234;
            for (size_t i = start; i < start + n; ++i) {
                expected ^= data[i];
                for (int k = 0; k < 8; ++k) {
                    expected = (expected & 1) ? static_cast<uint16_t>((expected >> 1) ^ 0xA001)
                                              : static_cast<uint16_t>(expected >> 1);
                }
            }
            EXPECT_EQ(LzhCrc16(0x1234, data.data() + start, n), expected) << start << " " << n;
            EXPECT_EQ(LzhCrc16Wide(&tables, 0x1234, data.data() + start, n), expected)
                << start << " " << n;
        }
    }
}
