// libFuzzer target over the LZH reader: every header of the input, which must lead forward;
// every entry decoded through the sink and into a buffer of exactly its size, with the same
// result and bytes both ways; each decoded once more after another entry, so a decoder that
// keeps state from one entry into the next is caught; and the DLL's command and wildcard
// reading over the same bytes.
#include "lzh/facade.h"
#include "lzh/lzh.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

namespace {

// A hostile entry may describe gigabytes of output from a few bytes. Entries up to this size
// are decoded whole (enough for the -lh1- tree to be rebuilt); larger ones only up to it.
const size_t kWholeEntry = 256u * 1024u;
// All decoding of one input together, so each input stays quick.
const size_t kInputBudget = 2u * 1024u * 1024u;
const int kMostEntries = 32;

struct Collected {
    std::vector<uint8_t> bytes;
    size_t limit;
};

// Stopping is the sink's right and ends the decode with LZH_ERR_SINK.
int CollectSink(void* context, const uint8_t* data, size_t size) {
    Collected* c = static_cast<Collected*>(context);
    if (size > c->limit - c->bytes.size()) {
        return 1;
    }
    c->bytes.insert(c->bytes.end(), data, data + size);
    return 0;
}

struct Decoded {
    int result;
    std::vector<uint8_t> bytes;
};

Decoded DecodeThroughSink(LzhArchive* archive, const LzhEntry* entry, size_t limit) {
    Collected c;
    c.limit = limit;
    int r = LzhDecodeEntry(archive, entry, CollectSink, &c);
    return Decoded{r, c.bytes};
}

void Check(bool ok) {
    if (!ok) {
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LzhArchive archive;
    LzhOpenMemory(&archive, data, size);
    std::vector<LzhEntry> entries;
    std::vector<Decoded> first;
    size_t budget = kInputBudget;
    uint64_t offset = 0;
    for (int k = 0; k < kMostEntries; ++k) {
        LzhEntry entry;
        int r = LzhReadEntry(&archive, offset, &entry);
        if (r != LZH_OK) {
            break;
        }
        Check(entry.nameLength <= LZH_NAME_MAX && entry.nameStart <= entry.nameLength &&
              entry.name[entry.nameLength] == '\0');
        // Every header leads forward and stays within the input, so a walk always ends.
        Check(entry.headerOffset == offset && entry.dataOffset > offset &&
              entry.nextOffset >= entry.dataOffset && entry.nextOffset <= size &&
              entry.nextOffset - entry.dataOffset == entry.packedSize);
        uint8_t info[UNLHA_INFO_SIZE];
        FillIndividualInfo(&entry, info);
        offset = entry.nextOffset;

        const size_t limit = kWholeEntry < budget ? kWholeEntry : budget;
        Decoded sink = DecodeThroughSink(&archive, &entry, limit);
        budget -= sink.bytes.size();
        Check(sink.result != LZH_OK || sink.bytes.size() == entry.originalSize);
        if (entry.originalSize <= limit) {
            // Exactly the declared size, so the sanitizer sees any write past it.
            size_t n = static_cast<size_t>(entry.originalSize);
            std::vector<uint8_t> buffer(n);
            size_t written = 0;
            r = LzhExtractToBuffer(&archive, &entry, buffer.data(), n, &written);
            // The sink had room for the whole entry: both roads fail or succeed alike,
            // having handed on the same bytes.
            Check(r == sink.result && written == sink.bytes.size() &&
                  (written == 0 || memcmp(buffer.data(), sink.bytes.data(), written) == 0));
            budget -= written;
            entries.push_back(entry);
            first.push_back(sink);
        }
    }
    // Again, each after another entry than before (in reverse order), with the same decoder.
    for (size_t i = entries.size(); i-- > 0;) {
        const size_t n = static_cast<size_t>(entries[i].originalSize);
        if (n > budget) {
            break;
        }
        Decoded again = DecodeThroughSink(&archive, &entries[i], n);
        budget -= again.bytes.size();
        Check(again.result == first[i].result && again.bytes == first[i].bytes);
    }
    LzhClose(&archive);

    // The same bytes as command text and as a wildcard over a name.
    char* text = static_cast<char*>(malloc(size + 1));
    memcpy(text, data, size);
    text[size] = '\0';
    ExtractCommand command;
    if (ParseExtractCommand(text, &command)) {
        Check(strlen(command.archive) <= UNLHA_PATH_MAX && strlen(command.entry) <= LZH_NAME_MAX);
    }
    size_t half = strlen(text) / 2;
    const char* name = text + half;
    char pattern[64];
    size_t p = half < sizeof pattern - 1 ? half : sizeof pattern - 1;
    memcpy(pattern, text, p);
    pattern[p] = '\0';
    MatchDosWildcard(pattern, name, strlen(name));
    free(text);
    return 0;
}
