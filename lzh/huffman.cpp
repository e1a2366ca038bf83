// Building and searching the canonical Huffman tables of the static-Huffman methods.
#include "lzh/huffman.h"

int LzhBuildHuffman(LzhHuffman* h, const uint8_t* lengths, unsigned n, unsigned rootBits) {
    h->rootBits = rootBits;
    h->empty = 0;
    for (unsigned len = 0; len <= huffMaxLength; ++len)
        h->count[len] = 0;
    for (unsigned i = 0; i < n; ++i) {
        if (lengths[i] > huffMaxLength)
            return LZH_ERR_BAD_TABLE;
        h->count[lengths[i]]++;
    }
    // Kraft sum in units of 2^-16: a complete code fills exactly 65536.
    uint32_t filled = 0;
    for (unsigned len = 1; len <= huffMaxLength; ++len)
        filled += static_cast<uint32_t>(h->count[len]) << (huffMaxLength - len);
    const unsigned rootSize = 1u << rootBits;
    if (filled == 0) {
        h->empty = 1;
        for (unsigned i = 0; i < rootSize; ++i)
            h->root[i] = huffLong;
        return LZH_OK;
    }
    if (filled != 65536)
        return LZH_ERR_BAD_TABLE;
    unsigned index = 0;
    for (unsigned len = 1; len <= huffMaxLength; ++len) {
        h->firstIndex[len] = static_cast<uint16_t>(index);
        index += h->count[len];
    }
    uint16_t next[huffMaxLength + 1];
    for (unsigned len = 1; len <= huffMaxLength; ++len)
        next[len] = h->firstIndex[len];
    for (unsigned i = 0; i < n; ++i)
        if (lengths[i] != 0)
            h->sorted[next[lengths[i]]++] = static_cast<uint16_t>(i);
    // Canonical codes grow with the length, so the short codes fill the root from its start
    // and the prefixes of the long ones take the rest.
    unsigned slot = 0;
    for (unsigned len = 1; len <= rootBits; ++len) {
        unsigned span = 1u << (rootBits - len);
        for (unsigned k = 0; k < h->count[len]; ++k) {
            uint16_t e =
                static_cast<uint16_t>(h->sorted[h->firstIndex[len] + k] << huffLengthBits | len);
            if (span >= 4) {
                // Four entries a store: the table is rebuilt for every block.
                uint64_t four = e * 0x0001000100010001ull;
                for (unsigned j = 0; j < span; j += 4)
                    memcpy(&h->root[slot + j], &four, sizeof four);
            } else {
                for (unsigned j = 0; j < span; ++j)
                    h->root[slot + j] = e;
            }
            slot += span;
        }
    }
    while (slot < rootSize)
        h->root[slot++] = huffLong;
    return LZH_OK;
}

void LzhSingleHuffman(LzhHuffman* h, unsigned symbol, unsigned rootBits) {
    h->rootBits = rootBits;
    h->empty = 0;
    for (unsigned len = 0; len <= huffMaxLength; ++len)
        h->count[len] = 0;
    const unsigned rootSize = 1u << rootBits;
    for (unsigned i = 0; i < rootSize; ++i)
        h->root[i] = static_cast<uint16_t>(symbol << huffLengthBits);
}

int LzhDecodeLong(const LzhHuffman* h, uint64_t bits) {
    if (h->empty)
        return -1;
    // code is the value of the first len bits; first the first code of that length.
    unsigned first = 0;
    unsigned index = 0;
    for (unsigned len = 1; len <= huffMaxLength; ++len) {
        unsigned code = static_cast<unsigned>(bits >> (64 - len));
        unsigned count = h->count[len];
        if (code - first < count)
            return static_cast<int>(h->sorted[index + (code - first)] << huffLengthBits | len);
        index += count;
        first = (first + count) << 1;
    }
    return -1;
}
