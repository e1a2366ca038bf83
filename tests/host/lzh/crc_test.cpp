// The CRC of data and level-2 headers: CRC-16/ARC, byte at a time and eight at a time alike.
#include "lzh/lzh.h"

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
    uint16_t whole = LzhCrc16(0, data.data(), data.size());
    uint16_t split = 0;
    for (size_t at = 0; at < data.size(); at += 13) {
        size_t n = std::min<size_t>(13, data.size() - at);
        split = LzhCrc16(split, data.data() + at, n);
    }
    EXPECT_EQ(whole, split);
}
