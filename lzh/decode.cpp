// The stream under every method: input fetching, output flushing with the CRC,
// the window's history and the copies that the methods share.
#include "lzh/decode.h"

#include <stdlib.h>

void LzhFreeDecoder(LzhDecoder* d) {
    free(d);
}

namespace {

// The first fault is the one reported: what follows it is its consequence.
void Fail(LzhDecoder* d, int error) {
    if (d->error == LZH_OK)
        d->error = error;
}

// Moves the unread bytes to the front of input[] and fetches more of the packed data.
void FetchInput(LzhDecoder* d, LzhBits* b) {
    size_t unread = static_cast<size_t>(d->inEnd - b->next);
    d->inBase += static_cast<uint64_t>(b->next - d->input);
    memmove(d->input, b->next, unread);
    uint32_t room = static_cast<uint32_t>(inputBytes - unread);
    uint32_t want = d->inLeft < room ? static_cast<uint32_t>(d->inLeft) : room;
    long got = 0;
    if (want > 0) {
        const LzhSource* source = &d->archive->source;
        got = source->read(source->context, d->inOffset, d->input + unread, want);
        if (got < 0) {
            Fail(d, LZH_ERR_IO);
            got = 0;
        } else if (static_cast<uint32_t>(got) < want) {
            // The file shrank under us; what is missing counts as truncation.
            d->inLeft = static_cast<uint32_t>(got);
        }
    }
    d->inOffset += static_cast<uint64_t>(got);
    d->inLeft -= static_cast<uint64_t>(got);
    b->next = d->input;
    d->inEnd = d->input + unread + got;
    b->limit = d->inEnd;
}

} // namespace

// Hands the bytes decoded since the last hand-off to the sink, with their CRC.
void LzhHandOff(LzhDecoder* d) {
    size_t n = static_cast<size_t>(d->out - d->flushFrom);
    if (n > 0) {
        d->crc = d->crcRoutine(&d->crcTables, d->crc, d->flushFrom, n);
        if (d->sink(d->sinkContext, d->flushFrom, n) != 0)
            Fail(d, LZH_ERR_SINK);
        d->emitted += n;
    }
    d->flushFrom = d->out;
}

namespace {

// Moves the history back to the front of the window, once everything is handed off.
void MoveHistory(LzhDecoder* d) {
    size_t keep = static_cast<size_t>(d->out - d->validStart);
    if (keep > historyBytes)
        keep = historyBytes;
    uint8_t* base = d->window + historyBytes;
    memmove(base - keep, d->out - keep, keep);
    d->validStart = base - keep;
    d->out = d->flushFrom = base;
}

} // namespace

// The stop is the nearest of the declared end, the end of the chunk and the end of the span.
void LzhSetStop(LzhDecoder* d) {
    uint64_t remaining = d->total - d->emitted - static_cast<uint64_t>(d->out - d->flushFrom);
    size_t room = static_cast<size_t>(d->window + historyBytes + spanBytes - d->out);
    size_t chunk = static_cast<size_t>(d->flushFrom + chunkBytes - d->out);
    if (chunk < room)
        room = chunk;
    d->outStop = d->out + (remaining < room ? static_cast<size_t>(remaining) : room);
}

LzhBits LzhRefillSlow(LzhDecoder* d, LzhBits bits) {
    LzhBits* b = &bits;
    while (b->count <= 56) {
        if (b->next == d->inEnd)
            FetchInput(d, b);
        if (b->next < d->inEnd) {
            b->buffer |= static_cast<uint64_t>(*b->next++) << (56 - b->count);
        } else {
            // Past the packed data: zeros, so a decoder can finish its last symbol; the final
            // check tells whether any of them were used. Far past it, the entry is truncated.
            if (++d->padBytes > overrunBytes)
                Fail(d, LZH_ERR_TRUNCATED_DATA);
        }
        b->count += 8;
    }
    return bits;
}

int LzhMakeRoom(LzhDecoder* d, unsigned need) {
    uint64_t remaining = d->total - d->emitted - static_cast<uint64_t>(d->out - d->flushFrom);
    if (need > remaining) {
        Fail(d, LZH_ERR_OUTPUT_OVERRUN);
        return 0;
    }
    if (d->out + need > d->window + historyBytes + spanBytes) {
        LzhHandOff(d);
        MoveHistory(d);
    } else if (d->out + need > d->flushFrom + chunkBytes) {
        LzhHandOff(d);
    }
    LzhSetStop(d);
    return d->error == LZH_OK;
}

void LzhPresetHistory(LzhDecoder* d, const uint8_t* bytes, uint32_t size) {
    memcpy(d->flushFrom - size, bytes, size);
    d->validStart = d->flushFrom - size;
}

int LzhCopyStored(LzhDecoder* d) {
    while (!LzhFinished(d)) {
        if (!LzhMakeRoom(d, 1))
            return d->error;
        if (d->inLeft == 0)
            return LZH_ERR_TRUNCATED_DATA;
        size_t room = static_cast<size_t>(d->outStop - d->out);
        uint32_t want =
            room < d->inLeft ? static_cast<uint32_t>(room) : static_cast<uint32_t>(d->inLeft);
        const LzhSource* source = &d->archive->source;
        long got = source->read(source->context, d->inOffset, d->out, want);
        if (got < 0)
            return LZH_ERR_IO;
        if (got == 0)
            return LZH_ERR_TRUNCATED_DATA;
        d->inOffset += static_cast<uint64_t>(got);
        d->inLeft -= static_cast<uint64_t>(got);
        d->inBase += static_cast<uint64_t>(got);
        d->out += got;
    }
    return LZH_OK;
}

int LzhCopyFromRing(LzhDecoder* d, uint32_t ringSize, uint32_t ringStart, uint32_t position,
                    unsigned length) {
    uint64_t produced = d->emitted + static_cast<uint64_t>(d->out - d->flushFrom);
    uint32_t here = static_cast<uint32_t>((ringStart + produced) & (ringSize - 1));
    // The byte last written at position, or the preset one: the history holds the whole ring.
    uint32_t distance = ((here - position - 1) & (ringSize - 1)) + 1;
    if (length > static_cast<size_t>(d->outStop - d->out) && !LzhMakeRoom(d, length))
        return 0;
    LzhCopyMatch(d->out, distance, length);
    d->out += length;
    return 1;
}

const char* LzhResultText(int result) {
    static const char* const texts[LZH_RESULT_COUNT] = {
        "ok",
        "no more entries",
        "cannot read the archive",
        "truncated header",
        "bad header checksum",
        "bad header CRC",
        "malformed header",
        "header claims more data than the file holds",
        "name too long",
        "unsupported method",
        "folder entry has no data",
        "truncated data",
        "bad Huffman table",
        "match distance out of range",
        "data decodes past the declared size",
        "data CRC mismatch",
        "buffer too small",
        "out of memory",
        "output refused",
        "not an LZH archive",
    };
    if (result < 0 || result >= LZH_RESULT_COUNT)
        return "unknown error";
    return texts[result];
}
