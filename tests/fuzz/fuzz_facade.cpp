// libFuzzer target over the archive library's five entry points, driven as the player drives
// them (open, find first, find next, extract each found entry by name into a buffer of its
// listed size, close) and as no caller should: stale and made-up handles, find-next without
// find-first, over-long wildcards, extraction commands of any shape. What the library reports
// is compared with the reader's own walk and decoding of the same bytes.
//
// Input: a flags byte, a wildcard byte, a byte of the command's length (low 6 bits) and the
// source (top two bits set: a real file, read ahead as the DLL reads it, else memory), then
// the archive's bytes; the command text (when asked for) is the archive's first bytes.
#include "lzh/facade.h"
#include "lzh/lzh.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

const char kPath[] = "ARC.LZH";
const uint8_t* archiveBytes;
size_t archiveSize;
char filePath[64]; // the archive's bytes as a file, one per process

// Only kPath opens, over the fuzzer's bytes in memory or in the file.
int OpenInMemory(LzhArchive* archive, const char* path) {
    if (strcmp(path, kPath) != 0) {
        return LZH_ERR_IO;
    }
    LzhOpenMemory(archive, archiveBytes, archiveSize);
    return LZH_OK;
}
int OpenFile(LzhArchive* archive, const char* path) {
    if (strcmp(path, kPath) != 0) {
        return LZH_ERR_IO;
    }
    return LzhOpenFile(archive, filePath);
}
const FacadeFiles kMemoryFiles = {OpenInMemory, LzhClose};
const FacadeFiles kFileFiles = {OpenFile, LzhClose};

void RemoveArchiveFile() {
    remove(filePath);
}

bool WriteArchiveFile() {
    if (filePath[0] == '\0') {
        const char* dir = getenv("TMPDIR");
        snprintf(filePath, sizeof filePath, "%.32s/fuzz_facade_%d.lzh", dir ? dir : "/tmp",
                 static_cast<int>(getpid()));
        atexit(RemoveArchiveFile);
    }
    FILE* file = fopen(filePath, "wb");
    if (file == nullptr) {
        return false;
    }
    bool ok = fwrite(archiveBytes, 1, archiveSize, file) == archiveSize;
    return fclose(file) == 0 && ok;
}

const int kMostFound = 64;
const int kMostExtracted = 16;
const size_t kMostEntryBytes = 256u * 1024u;

void Check(bool ok) {
    if (!ok) {
        abort();
    }
}

uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

std::string Wildcard(uint8_t choice) {
    static const char* const wildcards[] = {"*.MID", "*.mid", "*", "*.*", "?.MID", "", "A*"};
    const size_t count = sizeof wildcards / sizeof wildcards[0];
    if (choice < 0xF0) {
        return wildcards[choice % count];
    }
    // Around the length limit: 260 is the longest accepted.
    return std::string(UNLHA_WILDCARD_MAX - 1 + (choice & 3), '*');
}

// The entry that extraction by this name must give: the first file entry of that name.
int FirstByName(LzhArchive* reader, const char* name, LzhEntry* entry) {
    uint64_t offset = 0;
    for (;;) {
        int r = LzhReadEntry(reader, offset, entry);
        if (r != LZH_OK) {
            return 0;
        }
        if (!entry->isFolder && SameEntryName(name, entry->name, entry->nameLength)) {
            return 1;
        }
        offset = entry->nextOffset;
    }
}

// Extracts by command into a buffer of size bytes and compares with the reader's own decoding.
int ExtractAndCompare(LzhArchive* reader, LzhEntry* entry, const char* command, uint32_t size) {
    std::vector<uint8_t> buffer(size);
    uint32_t written = 0xDEADBEEF;
    uint32_t time = 0;
    uint16_t attribute = 0;
    int r = FacadeExtractMem(command, size ? buffer.data() : nullptr, size, &time, &attribute,
                             &written);
    Check(written <= size);
    ExtractCommand parsed;
    if (!ParseExtractCommand(command, &parsed)) {
        Check(r == UNLHA_ERR_COMMAND && written == 0);
        return r;
    }
    if (strcmp(parsed.archive, kPath) != 0) {
        Check(r == UNLHA_ERR_OPEN);
        return r;
    }
    if (!FirstByName(reader, parsed.entry, entry)) {
        // No such entry before the end or the first damaged header.
        Check(r != UNLHA_OK && written == 0);
        return r;
    }
    std::vector<uint8_t> own(size);
    size_t ownWritten = 0;
    int ownResult = LzhExtractToBuffer(reader, entry, own.data(), size, &ownWritten);
    Check((r == UNLHA_OK) == (ownResult == LZH_OK));
    if (r == UNLHA_OK) {
        Check(written == entry->originalSize && written == ownWritten &&
              (written == 0 || memcmp(buffer.data(), own.data(), written) == 0));
        Check(attribute == entry->attribute);
    }
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    const uint8_t flags = data[0];
    const std::string wildcard = Wildcard(data[1]);
    const size_t commandLength = data[2] & 0x3F;
    archiveBytes = data + 3;
    archiveSize = size - 3;
    if ((data[2] & 0xC0) == 0xC0 && WriteArchiveFile()) {
        FacadeUseFiles(&kFileFiles);
    } else {
        FacadeUseFiles(&kMemoryFiles);
    }
    LzhArchive reader;
    LzhOpenMemory(&reader, archiveBytes, archiveSize);
    LzhEntry* entry = static_cast<LzhEntry*>(malloc(sizeof(LzhEntry)));
    uint8_t info[UNLHA_INFO_SIZE + 2];

    // Handles that were never given out.
    FacadeArchive* madeUp =
        reinterpret_cast<FacadeArchive*>(static_cast<uintptr_t>(0x1000) + flags);
    Check(FacadeFindFirst(nullptr, "*", info) == UNLHA_ERR_HANDLE);
    Check(FacadeFindNext(madeUp, info) == UNLHA_ERR_HANDLE);
    Check(FacadeCloseArchive(madeUp) == UNLHA_ERR_HANDLE);
    Check(FacadeOpenArchive("OTHER.LZH") == nullptr && FacadeOpenArchive(nullptr) == nullptr);

    FacadeArchive* archive = FacadeOpenArchive(kPath);
    // It opens when its first header reads, or when it holds only the end mark.
    int firstHeader = LzhReadEntry(&reader, 0, entry);
    Check((archive != nullptr) ==
          (firstHeader == LZH_OK || (firstHeader == LZH_END && archiveSize > 0)));
    if (archive == nullptr) {
        free(entry);
        FacadeUseFiles(nullptr);
        return 0;
    }
    if (flags & 1) {
        Check(FacadeFindNext(archive, info) == UNLHA_ERR_NOT_SEARCHING);
    }
    if (wildcard.size() > UNLHA_WILDCARD_MAX) {
        Check(FacadeFindFirst(archive, wildcard.c_str(), info) == UNLHA_ERR_COMMAND);
        Check(FacadeFindNext(archive, info) == UNLHA_ERR_NOT_SEARCHING);
        Check(FacadeCloseArchive(archive) == UNLHA_OK);
        free(entry);
        FacadeUseFiles(nullptr);
        return 0;
    }

    // The search, step by step beside the reader's own walk: the same entries in the same
    // order, and at the end -1 for the end of the archive or an error for a damaged header.
    struct Found {
        std::string name;
        uint32_t size;
        uint64_t header;
        bool whole; // the record holds the whole stored path
    };
    std::vector<Found> found;
    uint64_t offset = 0;
    memset(info, 0xA5, sizeof info);
    int r = FacadeFindFirst(archive, wildcard.c_str(), info);
    for (;;) {
        int own;
        for (;;) {
            own = LzhReadEntry(&reader, offset, entry);
            if (own != LZH_OK) {
                break;
            }
            offset = entry->nextOffset;
            if (!entry->isFolder &&
                MatchDosWildcard(wildcard.c_str(), entry->name + entry->nameStart,
                                 entry->nameLength - entry->nameStart)) {
                break;
            }
        }
        if (own != LZH_OK) {
            Check(own == LZH_END ? r == UNLHA_NO_MORE : r >= 0x8000);
            break;
        }
        Check(r == UNLHA_OK);
        // The record is 558 bytes: the two beyond it are untouched.
        Check(info[UNLHA_INFO_SIZE] == 0xA5 && info[UNLHA_INFO_SIZE + 1] == 0xA5);
        const char* name = reinterpret_cast<const char*>(info + UNLHA_INFO_NAME);
        Check(memchr(name, 0, UNLHA_INFO_NAME_BYTES) != nullptr);
        Check(strncmp(name, entry->name, UNLHA_INFO_NAME_BYTES - 1) == 0);
        uint32_t listed = Get32(info + UNLHA_INFO_ORIGINAL);
        Check(listed == (entry->originalSize < 0xFFFFFFFFu ? entry->originalSize : 0xFFFFFFFFu));
        found.push_back(
            Found{name, listed, entry->headerOffset, strlen(name) == entry->nameLength});
        if (found.size() == kMostFound) {
            break;
        }
        r = FacadeFindNext(archive, info);
    }
    if (flags & 2) {
        // Closed before the extractions, as the player does.
        Check(FacadeCloseArchive(archive) == UNLHA_OK);
        Check(FacadeFindNext(archive, info) == UNLHA_ERR_HANDLE);
        Check(FacadeCloseArchive(archive) == UNLHA_ERR_HANDLE);
        archive = nullptr;
    }

    // Each found entry by name into a buffer of its listed size (or one more, as the player
    // asks). Success gives that entry's bytes, all of them, unless an earlier entry of the same
    // name stands before it: extraction by name can only ever reach the first.
    int extracted = 0;
    size_t bytesLeft = 1u << 20;
    for (size_t i = 0; i < found.size() && extracted < kMostExtracted; ++i) {
        const Found& f = found[i];
        if (f.size > kMostEntryBytes || f.size > bytesLeft) {
            continue;
        }
        bytesLeft -= f.size;
        ++extracted;
        std::string command = "-n \"" + std::string(kPath) + "\" \"" + f.name + "\"";
        uint32_t bufferSize = f.size + ((flags & 4) ? 1 : 0);
        r = ExtractAndCompare(&reader, entry, command.c_str(), bufferSize);
        if (f.name.find('"') != std::string::npos || f.name.empty()) {
            Check(r == UNLHA_ERR_COMMAND);
            continue;
        }
        int shadowed = 0;
        for (size_t j = 0; j < i; ++j) {
            shadowed |= SameEntryName(found[j].name.c_str(), f.name.data(), f.name.size());
        }
        if (!shadowed && f.whole && r == UNLHA_OK) {
            Check(entry->headerOffset == f.header);
        }
    }

    // A command of any shape, from the archive's own first bytes.
    if (flags & 8) {
        size_t n = commandLength < archiveSize ? commandLength : archiveSize;
        std::string command(reinterpret_cast<const char*>(archiveBytes), n);
        command = command.c_str(); // up to the first zero byte
        ExtractAndCompare(&reader, entry, command.c_str(), (flags >> 4) * 64);
        // And the fixed switches and names around any entry name from those bytes.
        std::string named = "-n \"" + std::string(kPath) + "\" \"" + command + "\"";
        ExtractAndCompare(&reader, entry, named.c_str(), (flags >> 4) * 4096);
    }
    Check(FacadeExtractMem(nullptr, nullptr, 0, nullptr, nullptr, nullptr) == UNLHA_ERR_COMMAND);
    Check(FacadeExtractMem("\"ARC.LZH\" \"A\"", nullptr, 1, nullptr, nullptr, nullptr) ==
          UNLHA_ERR_BUFFER);
    if (archive != nullptr) {
        Check(FacadeCloseArchive(archive) == UNLHA_OK);
    }
    LzhClose(&reader);
    free(entry);
    FacadeUseFiles(nullptr);
    return 0;
}
