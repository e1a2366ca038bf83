// Names as the archive library compares them: DOS wildcards and stored paths, counted in CP932
// characters, ASCII letters in any case.
#include "lzh/facade.h"
#include "lzh/facade_internal.h"
#include "lzh/cp932.h"

#include <string.h>

namespace {

// Compares names one character at a time, with a two-byte character counting as a single unit.
// SameUnit decides when two characters are equal, and both the wildcard search and the exact
// comparison rest on it. EntryNameHash folds letters by the same rule, so names that SameEntryName
// calls equal share a hash and FindByName can pass over index entries by hash alone.
uint8_t Fold(uint8_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

int SameUnit(const uint8_t* a, size_t aLength, const uint8_t* b, size_t bLength) {
    if (aLength != bLength)
        return 0;
    // The second byte can fall in the range of ASCII letters, so folding it would make different
    // characters equal.
    if (aLength == 2)
        return a[0] == b[0] && a[1] == b[1];
    return Fold(a[0]) == Fold(b[0]);
}

int MatchFrom(const uint8_t* p, const uint8_t* pEnd, const uint8_t* n, const uint8_t* nEnd) {
    // Backtracking to the last star only: a later star makes earlier choices irrelevant.
    const uint8_t* starP = nullptr;
    const uint8_t* starN = nullptr;
    while (n < nEnd) {
        if (p < pEnd && *p == '*') {
            starP = ++p;
            starN = n;
            continue;
        }
        size_t nl = Cp932CharLength(n, nEnd);
        if (p < pEnd) {
            size_t pl = Cp932CharLength(p, pEnd);
            if ((pl == 1 && *p == '?') || SameUnit(p, pl, n, nl)) {
                p += pl;
                n += nl;
                continue;
            }
        }
        if (starP == nullptr)
            return 0;
        // The last star takes one more character and the rest is tried again: *b on abcb first
        // stops after ab, then the star stretches to abc and the match holds.
        p = starP;
        starN += Cp932CharLength(starN, nEnd);
        n = starN;
    }
    while (p < pEnd && *p == '*')
        ++p;
    return p == pEnd;
}

} // namespace

int MatchDosWildcard(const char* pattern, const char* name, size_t nameLength) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(pattern);
    size_t pLength = strlen(pattern);
    const uint8_t* n = reinterpret_cast<const uint8_t*>(name);
    if (pLength == 0)
        return 1; // no wildcard: every entry
    if (MatchFrom(p, p + pLength, n, n + nameLength))
        return 1;
    // A closing .* also matches a name without a dot: README.* finds README, and so does *.*,
    // tried again as * alone.
    if (pLength >= 2 && p[pLength - 2] == '.' && p[pLength - 1] == '*' &&
        memchr(name, '.', nameLength) == nullptr)
        return MatchFrom(p, p + pLength - 2, n, n + nameLength);
    return 0;
}

int SameEntryName(const char* a, const char* b, size_t bLength) {
    const uint8_t* x = reinterpret_cast<const uint8_t*>(a);
    const uint8_t* xEnd = x + strlen(a);
    const uint8_t* y = reinterpret_cast<const uint8_t*>(b);
    const uint8_t* yEnd = y + bLength;
    while (x < xEnd && y < yEnd) {
        size_t xl = Cp932CharLength(x, xEnd);
        size_t yl = Cp932CharLength(y, yEnd);
        if (!SameUnit(x, xl, y, yl))
            return 0;
        x += xl;
        y += yl;
    }
    // Both must run out together, or AB would equal ABC.
    return x == xEnd && y == yEnd;
}

// FNV-1a over the characters.
uint32_t EntryNameHash(const char* name, size_t length) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(name);
    const uint8_t* end = p + length;
    uint32_t hash = 2166136261u;
    while (p < end) {
        size_t n = Cp932CharLength(p, end);
        hash = (hash ^ (n == 2 ? p[0] : Fold(p[0]))) * 16777619u;
        if (n == 2)
            hash = (hash ^ p[1]) * 16777619u;
        p += n;
    }
    return hash;
}
