// Shift-JIS text operations and bounded copies of zero-terminated texts.
#include "song/text.h"

static bool IsLeadByte(unsigned char b) {
    return (b >= 0x80 && b <= 0x9F) || b >= 0xE0;
}

void DropTrailingLeadByte(char* text) {
    unsigned char* p = reinterpret_cast<unsigned char*>(text);
    // Only a walk from the start tells a lead byte from a second byte of the same value: 83 83 is
    // one character and stays, 41 83 loses its 83.
    while (*p) {
        if (IsLeadByte(*p)) {
            if (p[1] == 0) {
                *p = 0;
                return;
            }
            p += 2;
        } else {
            p++;
        }
    }
}

void CollapseSpaces(char* text) {
    // Reading ahead in the source is safe: the write position never passes it.
    char* out = text;
    // The last space of a run is kept unless the text ends there: "a  b " becomes "a b".
    for (const char* in = text; *in; in++) {
        if (*in == ' ' && (in[1] == ' ' || in[1] == 0))
            continue;
        *out++ = *in;
    }
    *out = 0;
}

unsigned TextLength(const char* text) {
    unsigned n = 0;
    while (text[n])
        n++;
    return n;
}

void CopyText(char* destination, unsigned size, const char* source) {
    if (size == 0)
        return;
    unsigned i = 0;
    // Stops one byte short for the terminator, so size 4 takes "abc" of "abcde"; the cut can halve
    // a two-byte character.
    for (; i + 1 < size && source[i]; i++)
        destination[i] = source[i];
    destination[i] = 0;
}

void AppendText(char* destination, unsigned size, const char* source) {
    unsigned used = 0;
    while (used < size && destination[used])
        used++;
    // Without a terminator within size bytes, used equals size and nothing is written.
    if (used < size)
        CopyText(destination + used, size - used, source);
}
