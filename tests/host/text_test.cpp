// The Shift-JIS text operations, case by case.
#include "song/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Dropped(std::string s) {
    DropTrailingLeadByte(&s[0]);
    // The callee gets only a char pointer, so it cannot change s.size(); rebuilding from c_str()
    // cuts the result at the new terminator.
    return s.c_str();
}

std::string Collapsed(std::string s) {
    CollapseSpaces(&s[0]);
    return s.c_str();
}

// Pairing runs from the start of the text: in 82 82 82 the first two bytes form a character and
// only the third is dropped, while single-byte A0 and DF stay.
TEST(TextTest, DropTrailingLeadByte) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"abc\x9F", "abc"},
        {"\x82\xA0", "\x82\xA0"},
        {"\x82\xA0\x82", "\x82\xA0"},
        {"\x82\x82\x82", "\x82\x82"},
        {"\x80", ""},
        {"\xE0", ""},
        {"\xFC", ""},
        {"\xFD", ""},
        {"\xFF", ""},
        {"\xA0", "\xA0"},
        {"\xDF", "\xDF"},
        {"", ""},
        {"a\x83\x5C", "a\x83\x5C"},
        {"\xB1\x82", "\xB1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Dropped(c.in), c.out) << c.in;
}

// A space goes when another space or the end follows it, so "   x" keeps one; tabs and the
// double-byte space 81 40 are left alone.
TEST(TextTest, CollapseSpaces) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"a  b   c", "a b c"},
        {"a ", "a"},
        {" ", ""},
        {"  \t", " \t"},
        {"   x", " x"},
        {"\x81\x40 \x81\x40", "\x81\x40 \x81\x40"},
        {"", ""},
        {"a\t \t", "a\t \t"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Collapsed(c.in), c.out) << c.in;
}

TEST(TextTest, CopiesStayWithinTheirDestination) {
    char buffer[8];
    std::memset(buffer, 'q', sizeof buffer);
    CopyText(buffer, 4, "abcdef");
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(buffer[4], 'q');
    // The size is that of the whole buffer, terminator included: after "abc", 6 leaves room for
    // "xy" and the terminator at index 5.
    AppendText(buffer, 6, "xyz");
    EXPECT_STREQ(buffer, "abcxy");
    AppendText(buffer, 6, "more");
    EXPECT_STREQ(buffer, "abcxy");
    EXPECT_EQ(buffer[6], 'q');
}

} // namespace
