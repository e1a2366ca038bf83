// -lz5-: LZSS over a 4 KiB ring preset with a fixed pattern, writing from 18 bytes before its
// end; a flag byte, lowest bit first, tells literals from two-byte position and length pairs.
#include "lzh/decode.h"

namespace {

const uint32_t ringSize = 4096;
const uint32_t ringStart = ringSize - 18;

// The preset ring: 13 copies of each byte value, the values rising, the values falling, 128
// zeros, 110 spaces and 18 zeros.
void MakePresetRing(uint8_t* ring) {
    uint32_t p = 0;
    for (unsigned v = 0; v < 256; ++v)
        for (unsigned k = 0; k < 13; ++k)
            ring[p++] = static_cast<uint8_t>(v);
    for (unsigned v = 0; v < 256; ++v)
        ring[p++] = static_cast<uint8_t>(v);
    for (unsigned v = 0; v < 256; ++v)
        ring[p++] = static_cast<uint8_t>(255 - v);
    memset(ring + p, 0, 128);
    p += 128;
    memset(ring + p, ' ', 110);
    p += 110;
    memset(ring + p, 0, 18);
}

} // namespace

int LzhDecodeLz5(LzhDecoder* d, const LzhMethod*) {
    LzhBits* b = &d->bits;
    uint8_t ring[ringSize];
    MakePresetRing(ring);
    // The history holds the ring oldest first, as seen from the first writing position.
    uint8_t history[ringSize];
    for (uint32_t k = 0; k < ringSize; ++k)
        history[k] = ring[(ringStart + k) & (ringSize - 1)];
    LzhPresetHistory(d, history, ringSize);
    unsigned flags = 0;
    unsigned flagsLeft = 0;
    while (!LzhFinished(d)) {
        if (d->error != LZH_OK)
            return d->error;
        LzhRefill(d, b);
        if (flagsLeft == 0) {
            flags = LzhTake(b, 8);
            flagsLeft = 8;
        }
        unsigned literal = flags & 1;
        flags >>= 1;
        --flagsLeft;
        if (literal) {
            if (d->out >= d->outStop && !LzhMakeRoom(d, 1))
                return d->error;
            *d->out++ = static_cast<uint8_t>(LzhTake(b, 8));
            continue;
        }
        uint32_t low = LzhTake(b, 8);
        uint32_t high = LzhTake(b, 8);
        uint32_t position = low | ((high & 0xF0) << 4);
        unsigned length = (high & 0x0F) + 3;
        if (!LzhCopyFromRing(d, ringSize, ringStart, position, length))
            return d->error;
    }
    return LZH_OK;
}
