// Canonical Huffman tables of the static-Huffman methods: a lookup of the first rootBits bits
// that resolves most codes at once, and a canonical search for the few longer ones.
#pragma once

#include "lzh/decode.h"

const unsigned huffMaxSymbols = 512u;
const unsigned huffMaxRoot = 12u;
const unsigned huffMaxLength = 16u;
// A root entry is symbol << 6 | length, so that the length is what a 64-bit shift takes of
// it; this marks a prefix of a longer code.
const unsigned huffLengthBits = 6u;
const unsigned huffLengthMask = 63u;
const unsigned huffLong = 0xFFFFu;

struct LzhHuffman {
    unsigned rootBits;
    int empty; // no code at all: any use of the table is damage
    uint16_t count[huffMaxLength + 1];
    uint16_t firstIndex[huffMaxLength + 1]; // where each length's symbols start in sorted
    uint16_t sorted[huffMaxSymbols];        // symbols by length, then by value
    uint16_t root[1u << huffMaxRoot];
};

// Builds the table of n code lengths (0: unused, at most 16). An empty set of codes gives an
// empty table; anything else must be a complete prefix code, or the result is
// LZH_ERR_BAD_TABLE.
int LzhBuildHuffman(LzhHuffman* h, const uint8_t* lengths, unsigned n, unsigned rootBits);

// A table of one symbol whose code has no bits, as the methods store a single-code table.
void LzhSingleHuffman(LzhHuffman* h, unsigned symbol, unsigned rootBits);

// Finds the code longer than rootBits at the top of the bits: symbol << 6 | length, or -1
// when none matches.
int LzhDecodeLong(const LzhHuffman* h, uint64_t bits);

// Needs 16 bits available.
inline int LzhDecodeSymbol(const LzhHuffman* h, LzhBits* b) {
    int e = h->root[LzhPeek(b, h->rootBits)];
    if (e == huffLong) {
        e = LzhDecodeLong(h, b->buffer);
        if (e < 0)
            return -1;
    }
    LzhConsume(b, static_cast<unsigned>(e) & huffLengthMask);
    return e >> huffLengthBits;
}
