// What the method decoders share: the bit input over an entry's packed data, the output
// window that holds the dictionary and the bytes not yet handed on, and the method table.
#pragma once

#include "lzh/lzh.h"

#include <string.h>

// The window keeps the largest dictionary (-lh7-, 64 KiB) of history before the bytes being
// decoded, so every copy reads one flat array; the slack lets copies run in word steps.
// Decoded bytes go to the sink a chunk at a time, while the CRC still finds them in the cache;
// the history moves back to the front only when the span after it is full.
const unsigned historyBytes = 65536u;
const unsigned chunkBytes = 256u * 1024u;
const unsigned spanBytes = 1024u * 1024u;
const unsigned slackBytes = 512u;
const unsigned windowBytes = historyBytes + spanBytes + slackBytes;
const unsigned inputBytes = 65536u;
// Zero bytes read past the packed data before it counts as truncated for certain.
const unsigned overrunBytes = 16u;
// Room for each method's own tables and state.
const unsigned methodStateBytes = 32768u;

// Bits are taken from the top of buffer; count of them are valid. While next + 8 <= limit a
// refill loads eight bytes at once.
struct LzhBits {
    uint64_t buffer;
    unsigned count;
    const uint8_t* next;
    const uint8_t* limit;
};

struct LzhDecoder;

// The tables of the sixteen-byte CRC step: t[k][i] is the CRC of byte i and k zero bytes.
struct LzhCrcTables {
    uint16_t t[16][256];
};

void LzhMakeCrcTables(LzhCrcTables* tables);
// The same CRC as LzhCrc16, sixteen bytes a step.
uint16_t LzhCrc16Wide(const LzhCrcTables* tables, uint16_t crc, const uint8_t* data, size_t size);

typedef uint16_t (*LzhCrcRoutine)(const LzhCrcTables* tables, uint16_t crc, const uint8_t* data,
                                  size_t size);
// The fastest routine of the data CRC that this processor runs; LzhCrc16Wide where it has no
// other, or while lzhPlainOnly is set (so that tests try the fallback on any machine).
LzhCrcRoutine LzhFastestCrc();
extern int lzhPlainOnly;

struct LzhMethod {
    char id[6];
    uint32_t dictionarySize;
    int (*decode)(LzhDecoder* d, const LzhMethod* method);
    unsigned positionCodes; // static Huffman methods: NP
    unsigned positionBits;  // and PBIT
};

struct LzhDecoder {
    LzhArchive* archive;
    // Input: packed bytes are fetched into input[] as the bits need them.
    uint64_t inOffset; // file offset of the next byte to fetch
    uint64_t inLeft;   // packed bytes not fetched yet
    uint64_t inBase;   // packed bytes that came before input[0]
    uint8_t* inEnd;    // end of the fetched bytes in input[]
    uint64_t padBytes; // zero bytes supplied after the packed data ran out
    LzhBits bits;
    // Output: bytes from flushFrom to out are decoded but not yet handed to the sink.
    uint8_t* out;
    uint8_t* outStop; // fast paths may write up to here without asking for room
    uint8_t* flushFrom;
    uint8_t* validStart; // the oldest byte a match may copy from
    uint64_t emitted;
    uint64_t total; // the entry's declared original size
    uint32_t dictionarySize;
    uint16_t crc;
    LzhSink sink;
    void* sinkContext;
    int error;
    LzhCrcRoutine crcRoutine; // chosen once, when the decoder is made
    LzhCrcTables crcTables;
    alignas(8) uint8_t methodState[methodStateBytes];
    uint8_t input[inputBytes + 16];
    uint8_t window[windowBytes];
};

const LzhMethod* LzhFindMethod(const char* id);
void LzhFreeDecoder(LzhDecoder* d);
// Hands what was decoded since the last hand-off to the sink, with its CRC.
void LzhHandOff(LzhDecoder* d);
// Sets the output's stop: the declared end, the chunk's end or the span's end.
void LzhSetStop(LzhDecoder* d);

// Slow paths, kept out of line. The bit state goes by value, so a decoder can keep its own
// copy in registers: byte stores to the output could alias it if its address escaped.
LzhBits LzhRefillSlow(LzhDecoder* d, LzhBits bits);
int LzhMakeRoom(LzhDecoder* d, unsigned need);
// Fills the history before the first output byte, for methods whose window starts preset.
void LzhPresetHistory(LzhDecoder* d, const uint8_t* bytes, uint32_t size);
// Stored methods: copies packed bytes to the output unchanged.
int LzhCopyStored(LzhDecoder* d);
// Ring methods (-lzs-, -lz5-): copies length bytes from position, absolute in a ring of
// ringSize bytes (a power of two) whose writing began at ringStart. 0 when the output has no
// room (d->error says why).
int LzhCopyFromRing(LzhDecoder* d, uint32_t ringSize, uint32_t ringStart, uint32_t position,
                    unsigned length);

inline uint64_t LzhLoadBig64(const uint8_t* p) {
    uint64_t v;
    memcpy(&v, p, 8);
#if defined(__GNUC__)
    return __builtin_bswap64(v);
#else
    return ((v & 0xFF) << 56) | ((v & 0xFF00) << 40) | ((v & 0xFF0000) << 24) |
           ((v & 0xFF000000) << 8) | ((v >> 8) & 0xFF000000) | ((v >> 24) & 0xFF0000) |
           ((v >> 40) & 0xFF00) | (v >> 56);
#endif
}

// Makes at least 56 bits available.
inline void LzhRefill(LzhDecoder* d, LzhBits* b) {
    if (b->next + 8 <= b->limit) {
        b->buffer |= LzhLoadBig64(b->next) >> b->count;
        b->next += (63 - b->count) >> 3;
        b->count |= 56;
    } else {
        *b = LzhRefillSlow(d, *b);
    }
}

inline unsigned LzhPeek(const LzhBits* b, unsigned n) {
    return static_cast<unsigned>(b->buffer >> (64 - n));
}

inline void LzhConsume(LzhBits* b, unsigned n) {
    b->buffer <<= n;
    b->count -= n;
}

// Takes n bits (1 to 24); needs them available.
inline unsigned LzhTake(LzhBits* b, unsigned n) {
    unsigned v = LzhPeek(b, n);
    LzhConsume(b, n);
    return v;
}

// True once the declared size has been produced.
inline int LzhFinished(const LzhDecoder* d) {
    return d->emitted + static_cast<uint64_t>(d->out - d->flushFrom) == d->total;
}

// A match may copy only from bytes already in the window and within the dictionary.
inline int LzhDistanceValid(const LzhDecoder* d, const uint8_t* out, uint32_t distance) {
    return distance <= static_cast<size_t>(out - d->validStart) && distance <= d->dictionarySize;
}

// Copies length bytes from distance back. Most matches are short, so two words go first
// without a test; copies may write up to 15 bytes past the end, into the window's slack or
// bytes that are decoded later anyway.
inline void LzhCopyWord(uint8_t* to, const uint8_t* from) {
    uint64_t word;
    memcpy(&word, from, 8);
    memcpy(to, &word, 8);
}

inline void LzhCopyMatch(uint8_t* out, uint32_t distance, unsigned length) {
    const uint8_t* src = out - distance;
    uint8_t* end = out + length;
    if (distance >= 8) {
        LzhCopyWord(out, src);
        LzhCopyWord(out + 8, src + 8);
        out += 16;
        src += 16;
        while (out < end) {
            LzhCopyWord(out, src);
            out += 8;
            src += 8;
        }
    } else if (distance == 1) {
        uint64_t run = src[0] * 0x0101010101010101ull;
        do {
            memcpy(out, &run, 8);
            out += 8;
        } while (out < end);
    } else {
        // The first eight bytes one by one; after them, words from the nearest multiple of the
        // distance at least eight back, which hold the same repeating pattern.
        for (unsigned i = 0; i < 8; ++i)
            out[i] = src[i];
        const unsigned step = distance * ((8 + distance - 1) / distance);
        for (out += 8; out < end; out += 8)
            LzhCopyWord(out, out - step);
    }
}

// The decoders, one file each; lzh/methods.cpp ties method texts to them.
int LzhDecodeStored(LzhDecoder* d, const LzhMethod* method);
int LzhDecodeStaticHuffman(LzhDecoder* d, const LzhMethod* method);
int LzhDecodeLh1(LzhDecoder* d, const LzhMethod* method);
int LzhDecodeLzs(LzhDecoder* d, const LzhMethod* method);
int LzhDecodeLz5(LzhDecoder* d, const LzhMethod* method);
