// The Shift-JIS (CP932) byte classes that the reader and the simulated Windows share, and the
// reader's own rule for the characters of a stored name.
#pragma once

#include <stddef.h>
#include <stdint.h>

// A lead byte (81-9F, E0-FC): the byte after it is the second half of the same character, even
// when it looks like a backslash, a double quote or an ASCII letter.
inline int IsCp932LeadByte(uint8_t c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// A byte that can be the second half of a character (40-7E, 80-FC).
inline int IsCp932TrailByte(uint8_t c) {
    return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

// Bytes of the character at p, before end, in a name stored in an archive. Other code pages
// (GBK, UTF-8) write names too, so a lead byte pairs only with a trail byte: otherwise it
// stands alone, and the ".", separator or letter after it keeps its meaning.
inline size_t Cp932CharLength(const uint8_t* p, const uint8_t* end) {
    return IsCp932LeadByte(p[0]) && end - p > 1 && IsCp932TrailByte(p[1]) ? 2 : 1;
}
