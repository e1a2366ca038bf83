// libFuzzer target over the LZH reader: every header of the input, every entry decoded through
// the sink and into a buffer of exactly its size, and the DLL's command and wildcard reading.
#include "lzh/facade.h"
#include "lzh/lzh.h"

#include <stdlib.h>
#include <string.h>

namespace {

// A hostile entry may describe gigabytes of output from a few bytes; stop early so each input
// stays quick. Stopping is the sink's right and ends the decode with LZH_ERR_SINK.
struct Budget {
    size_t left;
};

int CappedSink(void* context, const uint8_t*, size_t size) {
    Budget* budget = static_cast<Budget*>(context);
    if (size > budget->left) {
        return 1;
    }
    budget->left -= size;
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LzhArchive archive;
    LzhOpenMemory(&archive, data, size);
    uint64_t offset = 0;
    for (int k = 0; k < 32; ++k) {
        LzhEntry entry;
        int r = LzhReadEntry(&archive, offset, &entry);
        if (r != LZH_OK) {
            break;
        }
        if (entry.nameLength > LZH_NAME_MAX || entry.nameStart > entry.nameLength ||
            entry.nextOffset > size || entry.name[entry.nameLength] != '\0') {
            abort();
        }
        Budget budget = {1u << 20};
        LzhDecodeEntry(&archive, &entry, CappedSink, &budget);
        if (entry.originalSize <= 65536) {
            // Exactly the declared size, so the sanitizer sees any write past it.
            size_t n = static_cast<size_t>(entry.originalSize);
            uint8_t* buffer = static_cast<uint8_t*>(malloc(n == 0 ? 1 : n));
            size_t written = 0;
            r = LzhExtractToBuffer(&archive, &entry, buffer, n, &written);
            if (written > n || (r == LZH_OK && written != n)) {
                abort();
            }
            free(buffer);
        }
        uint8_t info[UNLHA_INFO_SIZE];
        FillIndividualInfo(&entry, info);
        offset = entry.nextOffset;
    }
    LzhClose(&archive);

    // The same bytes as command text and as a wildcard over a name.
    char* text = static_cast<char*>(malloc(size + 1));
    memcpy(text, data, size);
    text[size] = '\0';
    ExtractCommand command;
    if (ParseExtractCommand(text, &command) &&
        (strlen(command.archive) > UNLHA_PATH_MAX || strlen(command.entry) > LZH_NAME_MAX)) {
        abort();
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
