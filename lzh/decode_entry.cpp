// Decoding one entry: the decoder set up for the entry's method, and the checks
// of its end, its packed size and its CRC once the method has run.
#include "lzh/decode.h"

#include <stdlib.h>

int LzhDecodeEntry(LzhArchive* archive, const LzhEntry* entry, LzhSink sink, void* context) {
    if (entry->isFolder)
        return LZH_ERR_FOLDER;
    const LzhMethod* method = LzhFindMethod(entry->method);
    if (method == nullptr || entry->isLharkMethod)
        return LZH_ERR_UNKNOWN_METHOD;
    if (archive->decoder == nullptr) {
        archive->decoder = static_cast<LzhDecoder*>(malloc(sizeof(LzhDecoder)));
        if (archive->decoder == nullptr)
            return LZH_ERR_NO_MEMORY;
        LzhMakeCrcTables(&archive->decoder->crcTables);
        archive->decoder->crcRoutine = LzhFastestCrc();
    }
    LzhDecoder* d = archive->decoder;
    d->archive = archive;
    d->inOffset = entry->dataOffset;
    d->inLeft = entry->packedSize;
    d->inBase = 0;
    d->inEnd = d->input;
    d->padBytes = 0;
    d->bits.buffer = 0;
    d->bits.count = 0;
    d->bits.next = d->input;
    d->bits.limit = d->input;
    d->flushFrom = d->out = d->validStart = d->window + historyBytes;
    d->emitted = 0;
    d->total = entry->originalSize;
    d->dictionarySize = method->dictionarySize;
    d->crc = 0;
    d->sink = sink;
    d->sinkContext = context;
    d->error = LZH_OK;
    LzhSetStop(d);

    int r = method->decode(d, method);
    if (r == LZH_OK)
        r = d->error;
    if (r == LZH_OK && !LzhFinished(d))
        r = LZH_ERR_TRUNCATED_DATA;
    if (r == LZH_OK) {
        LzhHandOff(d);
        r = d->error;
    }
    // Bits taken past the packed data mean the data was cut short, even when the zeros that
    // stood in for them happened to decode, and whatever fault those zeros then caused.
    uint64_t used = (d->inBase + static_cast<uint64_t>(d->bits.next - d->input) + d->padBytes) * 8 -
                    d->bits.count;
    if (used > entry->packedSize * 8 && r != LZH_ERR_IO && r != LZH_ERR_SINK)
        r = LZH_ERR_TRUNCATED_DATA;
    if (r == LZH_OK && !entry->noCrc && d->crc != entry->crc)
        r = LZH_ERR_DATA_CRC;
    return r;
}

namespace {

struct BufferTarget {
    uint8_t* buffer;
    size_t size;
    size_t written;
};

int WriteToBuffer(void* context, const uint8_t* data, size_t size) {
    BufferTarget* target = static_cast<BufferTarget*>(context);
    if (size > target->size - target->written)
        return 1;
    memcpy(target->buffer + target->written, data, size);
    target->written += size;
    return 0;
}

} // namespace

int LzhExtractToBuffer(LzhArchive* archive, const LzhEntry* entry, uint8_t* buffer, size_t size,
                       size_t* written) {
    if (written != nullptr)
        *written = 0;
    if (entry->isFolder)
        return LZH_ERR_FOLDER;
    if (entry->originalSize > size)
        return LZH_ERR_BUFFER_TOO_SMALL;
    BufferTarget target = {buffer, size, 0};
    int r = LzhDecodeEntry(archive, entry, WriteToBuffer, &target);
    if (written != nullptr)
        *written = target.written;
    return r;
}
