// -lzs-: LZSS over a 2 KiB ring of spaces whose writing starts 17 bytes before its end; a flag
// bit 1 gives an 8-bit literal, 0 an 11-bit ring position and a 4-bit length less two.
#include "lzh/decode.h"

namespace {

const uint32_t ringSize = 2048;
const uint32_t ringStart = ringSize - 17;

} // namespace

int LzhDecodeLzs(LzhDecoder* d, const LzhMethod*) {
    LzhBits* b = &d->bits;
    uint8_t spaces[ringSize];
    memset(spaces, ' ', sizeof spaces);
    LzhPresetHistory(d, spaces, ringSize);
    while (!LzhFinished(d)) {
        if (d->error != LZH_OK)
            return d->error;
        LzhRefill(d, b);
        if (LzhTake(b, 1)) {
            if (d->out >= d->outStop && !LzhMakeRoom(d, 1))
                return d->error;
            *d->out++ = static_cast<uint8_t>(LzhTake(b, 8));
            continue;
        }
        uint32_t position = LzhTake(b, 11);
        unsigned length = LzhTake(b, 4) + 2;
        if (!LzhCopyFromRing(d, ringSize, ringStart, position, length))
            return d->error;
    }
    return LZH_OK;
}
