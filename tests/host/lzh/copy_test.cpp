// Match copies: every short distance and a spread of lengths give what a byte-by-byte copy
// gives, and write nothing before the match or more than 15 bytes past it.
#include "lzh/decode.h"

#include <gtest/gtest.h>

#include <vector>

TEST(LzhCopyMatch, EqualsByteCopyWithinItsOvershoot) {
    const size_t history = 64;
    const size_t tail = 16;
    for (uint32_t distance = 1; distance <= 24; ++distance) {
        for (unsigned length = 3; length <= 256; length += (length < 40 ? 1 : 37)) {
            std::vector<uint8_t> window(history + length + 32, 0xEE);
            for (size_t i = 0; i < history; ++i) {
                window[i] = static_cast<uint8_t>(i * 37 + 11);
            }
            std::vector<uint8_t> expected = window;
            for (size_t i = 0; i < length; ++i) {
                expected[history + i] = expected[history + i - distance];
            }
            LzhCopyMatch(window.data() + history, distance, length);
            for (size_t i = 0; i < history + length; ++i) {
                ASSERT_EQ(window[i], expected[i]) << distance << " " << length << " at " << i;
            }
            for (size_t i = history + length + tail - 1; i < window.size(); ++i) {
                ASSERT_EQ(window[i], 0xEE) << distance << " " << length << " past at " << i;
            }
        }
    }
}
