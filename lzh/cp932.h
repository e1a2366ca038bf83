// The one Shift-JIS (CP932) rule the reader and the simulated Windows share.
#pragma once

#include <stdint.h>

// A lead byte (81-9F, E0-FC): the byte after it is the second half of the same character, even
// when it looks like a backslash, a double quote or an ASCII letter.
inline int IsCp932LeadByte(uint8_t c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}
