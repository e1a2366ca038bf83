// The archive library's open archives: the table of handles, searches by wildcard and
// extraction into memory, with the index of header offsets that a search leaves behind.
#include "lzh/facade.h"
#include "lzh/facade_internal.h"

#include <stdlib.h>
#include <string.h>

namespace {

struct IndexedEntry {
    uint64_t offset; // where its header starts
    uint32_t hash;   // of its name, as extraction compares names
};

// Where the file entries of an archive stand, in order, from the first header up to walkedTo:
// an extraction after a listing goes straight to its entry instead of reading every header
// before it. Kept for the archive last searched or extracted, while its size is the same.
struct EntryIndex {
    char path[UNLHA_PATH_MAX + 1];
    uint64_t size;
    uint64_t walkedTo; // every header before this offset is indexed
    uint32_t count;
    uint32_t capacity;
    IndexedEntry* entries;
};

// Past this many file entries an extraction walks on from the last one indexed.
const uint32_t maxIndexed = 65536;

} // namespace

struct FacadeArchive {
    LzhArchive lzh;
    int searching; // FindFirst ran; FindNext goes on from next
    uint64_t next; // offset of the next header to look at
    int finished;  // the search has reached the end or a damaged header
    char wildcard[UNLHA_WILDCARD_MAX + 1];
    LzhEntry entry;
    EntryIndex index; // what the search has walked
};

namespace {

// Few archives are open at once; the table tells real handles from stale ones.
const int maxOpen = 32;
FacadeArchive* openArchives[maxOpen];

// 1 when archive is in the table: a search refuses a stale or made-up handle.
int FacadeIsOpen(const FacadeArchive* archive) {
    if (archive == nullptr)
        return 0;
    for (int i = 0; i < maxOpen; ++i)
        if (openArchives[i] == archive)
            return 1;
    return 0;
}

int ResultForLzh(int r) {
    switch (r) {
    case LZH_OK: return UNLHA_OK;
    case LZH_ERR_IO: return UNLHA_ERR_OPEN;
    case LZH_ERR_HEADER_CHECKSUM:
    case LZH_ERR_HEADER_CRC: return UNLHA_ERR_HEADER_CRC;
    case LZH_ERR_DATA_CRC: return UNLHA_ERR_DATA_CRC;
    case LZH_ERR_UNKNOWN_METHOD: return UNLHA_ERR_METHOD;
    case LZH_ERR_BUFFER_TOO_SMALL: return UNLHA_ERR_BUFFER;
    case LZH_ERR_NO_MEMORY: return UNLHA_ERR_MEMORY;
    default: return UNLHA_ERR_BROKEN;
    }
}

EntryIndex lastIndex; // of the archive last closed or extracted from

void ForgetIndex(EntryIndex* index) {
    free(index->entries);
    memset(index, 0, sizeof *index);
}

// path may be the index's own.
void StartIndex(EntryIndex* index, const char* path, uint64_t size) {
    char kept[UNLHA_PATH_MAX + 1] = "";
    size_t n = strlen(path);
    if (n <= UNLHA_PATH_MAX)
        memcpy(kept, path, n + 1);
    ForgetIndex(index);
    memcpy(index->path, kept, sizeof kept);
    index->size = size;
}

// Adds the entry read at offset when it continues the indexed walk; folders take no place,
// as extraction passes them.
void IndexEntry(EntryIndex* index, uint64_t offset, const LzhEntry* entry) {
    if (index->path[0] == '\0' || offset != index->walkedTo)
        return;
    if (!entry->isFolder) {
        if (index->count == index->capacity) {
            uint32_t capacity = index->capacity == 0 ? 256 : index->capacity * 2;
            void* grown = capacity > maxIndexed
                              ? nullptr
                              : realloc(index->entries, capacity * sizeof(IndexedEntry));
            if (grown == nullptr)
                return; // the index ends here; extraction walks on from its end
            index->entries = static_cast<IndexedEntry*>(grown);
            index->capacity = capacity;
        }
        index->entries[index->count].offset = offset;
        index->entries[index->count].hash = EntryNameHash(entry->name, entry->nameLength);
        index->count++;
    }
    index->walkedTo = entry->nextOffset;
}

// Walks on from where the index ends, adding every header read, to the first file entry of
// that name.
int WalkOn(LzhArchive* archive, EntryIndex* index, const char* name, LzhEntry* entry) {
    uint64_t offset = index->walkedTo;
    for (;;) {
        int r = LzhReadEntry(archive, offset, entry);
        if (r != LZH_OK)
            return r;
        IndexEntry(index, offset, entry);
        offset = entry->nextOffset;
        if (!entry->isFolder && SameEntryName(name, entry->name, entry->nameLength))
            return LZH_OK;
    }
}

// The first file entry of that name, as a walk over every header from the first finds it:
// LZH_OK, LZH_END when there is none, or the fault of the header that stopped the walk. The
// index only shortens the way: an entry it names is read again and must bear that name, and
// whatever it cannot account for is looked for by a walk from the start, since the file may
// have changed since it was indexed.
int FindByName(LzhArchive* archive, EntryIndex* index, const char* name, LzhEntry* entry) {
    uint32_t hash = EntryNameHash(name, strlen(name));
    int stale = 0;
    for (uint32_t i = 0; i < index->count && !stale; ++i) {
        if (index->entries[i].hash != hash)
            continue;
        if (LzhReadEntry(archive, index->entries[i].offset, entry) == LZH_OK && !entry->isFolder &&
            SameEntryName(name, entry->name, entry->nameLength))
            return LZH_OK;
        stale = 1; // a name of the same hash, or another archive by now
    }
    if (!stale) {
        int fromStart = index->walkedTo == 0;
        int r = WalkOn(archive, index, name, entry);
        if (r == LZH_OK || fromStart)
            return r;
    }
    StartIndex(index, index->path, archive->source.size);
    return WalkOn(archive, index, name, entry);
}

// Finds the next file entry from archive->next that the wildcard matches.
int FindMatching(FacadeArchive* archive, uint8_t* info) {
    if (archive->finished)
        return UNLHA_NO_MORE;
    for (;;) {
        int r = LzhReadEntry(&archive->lzh, archive->next, &archive->entry);
        if (r == LZH_END) {
            archive->finished = 1;
            return UNLHA_NO_MORE;
        }
        if (r != LZH_OK) {
            archive->finished = 1;
            return ResultForLzh(r);
        }
        IndexEntry(&archive->index, archive->next, &archive->entry);
        archive->next = archive->entry.nextOffset;
        const LzhEntry* e = &archive->entry;
        if (e->isFolder)
            continue;
        if (MatchDosWildcard(archive->wildcard, e->name + e->nameStart,
                             e->nameLength - e->nameStart)) {
            FillIndividualInfo(e, info);
            return UNLHA_OK;
        }
    }
}

} // namespace

static const FacadeFiles fileSystem = {LzhOpenFile, LzhClose};
static const FacadeFiles* files = &fileSystem;

void FacadeUseFiles(const FacadeFiles* use) {
    const FacadeFiles* now = use != nullptr ? use : &fileSystem;
    if (now != files)
        ForgetIndex(&lastIndex); // its paths named other files
    files = now;
}

FacadeArchive* FacadeOpenArchive(const char* path) {
    if (path == nullptr)
        return nullptr;
    int slot = 0;
    while (slot < maxOpen && openArchives[slot] != nullptr)
        ++slot;
    if (slot == maxOpen)
        return nullptr;
    FacadeArchive* archive = static_cast<FacadeArchive*>(malloc(sizeof(FacadeArchive)));
    if (archive == nullptr)
        return nullptr;
    if (files->open(&archive->lzh, path) != LZH_OK) {
        free(archive);
        return nullptr;
    }
    // Only an archive whose first header reads (or that holds just its end mark) opens.
    int r = LzhReadEntry(&archive->lzh, 0, &archive->entry);
    if (r != LZH_OK && !(r == LZH_END && archive->lzh.source.size > 0)) {
        files->close(&archive->lzh);
        free(archive);
        return nullptr;
    }
    archive->searching = 0;
    archive->finished = 0;
    archive->next = 0;
    archive->wildcard[0] = '\0';
    memset(&archive->index, 0, sizeof archive->index);
    StartIndex(&archive->index, path, archive->lzh.source.size);
    openArchives[slot] = archive;
    return archive;
}

int FacadeCloseArchive(FacadeArchive* archive) {
    for (int i = 0; i < maxOpen; ++i) {
        if (archive != nullptr && openArchives[i] == archive) {
            openArchives[i] = nullptr;
            files->close(&archive->lzh);
            // The player extracts after it has closed its listing.
            if (archive->index.count > 0) {
                ForgetIndex(&lastIndex);
                lastIndex = archive->index;
            } else {
                ForgetIndex(&archive->index);
            }
            free(archive);
            return UNLHA_OK;
        }
    }
    return UNLHA_ERR_HANDLE;
}

int FacadeFindFirst(FacadeArchive* archive, const char* wildcard, uint8_t* info) {
    if (!FacadeIsOpen(archive))
        return UNLHA_ERR_HANDLE;
    const char* w = wildcard == nullptr ? "" : wildcard;
    size_t n = strlen(w);
    if (n > UNLHA_WILDCARD_MAX)
        return UNLHA_ERR_COMMAND;
    memcpy(archive->wildcard, w, n + 1);
    archive->searching = 1;
    archive->finished = 0;
    archive->next = 0;
    StartIndex(&archive->index, archive->index.path, archive->lzh.source.size);
    return FindMatching(archive, info);
}

int FacadeFindNext(FacadeArchive* archive, uint8_t* info) {
    if (!FacadeIsOpen(archive))
        return UNLHA_ERR_HANDLE;
    if (!archive->searching)
        return UNLHA_ERR_NOT_SEARCHING;
    return FindMatching(archive, info);
}

int FacadeExtractMem(const char* command, uint8_t* buffer, uint32_t size, uint32_t* time,
                     uint16_t* attribute, uint32_t* written) {
    if (written != nullptr)
        *written = 0;
    ExtractCommand parsed;
    if (command == nullptr || !ParseExtractCommand(command, &parsed))
        return UNLHA_ERR_COMMAND;
    if (buffer == nullptr && size > 0)
        return UNLHA_ERR_BUFFER;
    LzhArchive archive;
    if (files->open(&archive, parsed.archive) != LZH_OK)
        return UNLHA_ERR_OPEN;
    LzhEntry* entry = static_cast<LzhEntry*>(malloc(sizeof(LzhEntry)));
    if (entry == nullptr) {
        files->close(&archive);
        return UNLHA_ERR_MEMORY;
    }
    EntryIndex* index = &lastIndex;
    if (strcmp(index->path, parsed.archive) != 0 || index->size != archive.source.size)
        StartIndex(index, parsed.archive, archive.source.size);
    int result = UNLHA_ERR_NOT_FOUND;
    int r = FindByName(&archive, index, parsed.entry, entry);
    if (r == LZH_OK) {
        size_t got = 0;
        r = LzhExtractToBuffer(&archive, entry, buffer, size, &got);
        result = ResultForLzh(r);
        if (written != nullptr)
            *written = static_cast<uint32_t>(got);
        if (result == UNLHA_OK) {
            if (time != nullptr)
                *time = entry->hasUnixTime ? entry->unixTime : DosToUnixTime(entry->dosTime);
            if (attribute != nullptr)
                *attribute = entry->attribute;
        }
    } else if (r != LZH_END) {
        result = ResultForLzh(r);
    }
    free(entry);
    files->close(&archive);
    return result;
}
