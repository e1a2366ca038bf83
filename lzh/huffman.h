// Canonical Huffman tables of the static-Huffman methods: a lookup of the first rootBits bits
// that resolves most codes at once, and a canonical search for the few longer ones.
#pragma once

#include "lzh/decode.h"

#define LZH_HUFF_MAX_SYMBOLS 512u
#define LZH_HUFF_MAX_ROOT 12u
#define LZH_HUFF_MAX_LENGTH 16u
// A root entry is symbol << 6 | length, so that the length is what a 64-bit shift takes of
// it; this marks a prefix of a longer code.
#define LZH_HUFF_LENGTH_BITS 6u
#define LZH_HUFF_LENGTH_MASK 63u
#define LZH_HUFF_LONG 0xFFFFu

struct LzhHuffman {
    unsigned rootBits;
    int empty; // no code at all: any use of the table is damage
    uint16_t count[LZH_HUFF_MAX_LENGTH + 1];
    uint16_t firstIndex[LZH_HUFF_MAX_LENGTH + 1]; // where each length's symbols start in sorted
    uint16_t sorted[LZH_HUFF_MAX_SYMBOLS];        // symbols by length, then by value
    uint16_t root[1u << LZH_HUFF_MAX_ROOT];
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
    if (e == LZH_HUFF_LONG) {
        e = LzhDecodeLong(h, b->buffer);
        if (e < 0) {
            return -1;
        }
    }
    LzhConsume(b, static_cast<unsigned>(e) & LZH_HUFF_LENGTH_MASK);
    return e >> LZH_HUFF_LENGTH_BITS;
}
