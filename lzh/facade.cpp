// The archive library's working behind its five entry points: archives and searches,
// wildcards, the extraction command and the entry record.
#include "lzh/facade.h"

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
const uint32_t MAX_INDEXED = 65536;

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
const int MAX_OPEN = 32;
FacadeArchive* openArchives[MAX_OPEN];

int IsLead(uint8_t c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

uint8_t Fold(uint8_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

// Length in bytes of the character at p, within end.
size_t Unit(const uint8_t* p, const uint8_t* end) {
    return (IsLead(*p) && p + 1 < end) ? 2 : 1;
}

int SameUnit(const uint8_t* a, size_t aLength, const uint8_t* b, size_t bLength) {
    if (aLength != bLength) {
        return 0;
    }
    if (aLength == 2) {
        return a[0] == b[0] && a[1] == b[1];
    }
    return Fold(a[0]) == Fold(b[0]);
}

int MatchFrom(const uint8_t* p, const uint8_t* pEnd, const uint8_t* n, const uint8_t* nEnd) {
    // Backtracking to the last star only: a later star makes earlier choices irrelevant.
    const uint8_t* starP = nullptr;
    const uint8_t* starN = nullptr;
    while (n < nEnd) {
        if (p < pEnd && *p == '*') {
            starP = ++p;
            starN = n;
            continue;
        }
        size_t nl = Unit(n, nEnd);
        if (p < pEnd) {
            size_t pl = Unit(p, pEnd);
            if ((pl == 1 && *p == '?') || SameUnit(p, pl, n, nl)) {
                p += pl;
                n += nl;
                continue;
            }
        }
        if (starP == nullptr) {
            return 0;
        }
        p = starP;
        starN += Unit(starN, nEnd);
        n = starN;
    }
    while (p < pEnd && *p == '*') {
        ++p;
    }
    return p == pEnd;
}

void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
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

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int32_t DaysFromCivil(int32_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int32_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int32_t>(doe) - 719468;
}

EntryIndex lastIndex; // of the archive last closed or extracted from

// FNV-1a over the name's characters, ASCII letters in upper case: names that SameEntryName
// finds equal hash alike.
uint32_t NameHash(const char* name, size_t length) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(name);
    const uint8_t* end = p + length;
    uint32_t hash = 2166136261u;
    while (p < end) {
        size_t n = Unit(p, end);
        hash = (hash ^ (n == 2 ? p[0] : Fold(p[0]))) * 16777619u;
        if (n == 2) {
            hash = (hash ^ p[1]) * 16777619u;
        }
        p += n;
    }
    return hash;
}

void ForgetIndex(EntryIndex* index) {
    free(index->entries);
    memset(index, 0, sizeof *index);
}

// path may be the index's own.
void StartIndex(EntryIndex* index, const char* path, uint64_t size) {
    char kept[UNLHA_PATH_MAX + 1] = "";
    size_t n = strlen(path);
    if (n <= UNLHA_PATH_MAX) {
        memcpy(kept, path, n + 1);
    }
    ForgetIndex(index);
    memcpy(index->path, kept, sizeof kept);
    index->size = size;
}

// Adds the entry read at offset when it continues the indexed walk; folders take no place,
// as extraction passes them.
void IndexEntry(EntryIndex* index, uint64_t offset, const LzhEntry* entry) {
    if (index->path[0] == '\0' || offset != index->walkedTo) {
        return;
    }
    if (!entry->isFolder) {
        if (index->count == index->capacity) {
            uint32_t capacity = index->capacity == 0 ? 256 : index->capacity * 2;
            void* grown = capacity > MAX_INDEXED
                              ? nullptr
                              : realloc(index->entries, capacity * sizeof(IndexedEntry));
            if (grown == nullptr) {
                return; // the index ends here; extraction walks on from its end
            }
            index->entries = static_cast<IndexedEntry*>(grown);
            index->capacity = capacity;
        }
        index->entries[index->count].offset = offset;
        index->entries[index->count].hash = NameHash(entry->name, entry->nameLength);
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
        if (r != LZH_OK) {
            return r;
        }
        IndexEntry(index, offset, entry);
        offset = entry->nextOffset;
        if (!entry->isFolder && SameEntryName(name, entry->name, entry->nameLength)) {
            return LZH_OK;
        }
    }
}

// The first file entry of that name, as a walk over every header from the first finds it:
// LZH_OK, LZH_END when there is none, or the fault of the header that stopped the walk. The
// index only shortens the way: an entry it names is read again and must bear that name, and
// whatever it cannot account for is looked for by a walk from the start, since the file may
// have changed since it was indexed.
int FindByName(LzhArchive* archive, EntryIndex* index, const char* name, LzhEntry* entry) {
    uint32_t hash = NameHash(name, strlen(name));
    int stale = 0;
    for (uint32_t i = 0; i < index->count && !stale; ++i) {
        if (index->entries[i].hash != hash) {
            continue;
        }
        if (LzhReadEntry(archive, index->entries[i].offset, entry) == LZH_OK && !entry->isFolder &&
            SameEntryName(name, entry->name, entry->nameLength)) {
            return LZH_OK;
        }
        stale = 1; // a name of the same hash, or another archive by now
    }
    if (!stale) {
        int fromStart = index->walkedTo == 0;
        int r = WalkOn(archive, index, name, entry);
        if (r == LZH_OK || fromStart) {
            return r;
        }
    }
    StartIndex(index, index->path, archive->source.size);
    return WalkOn(archive, index, name, entry);
}

// Finds the next file entry from archive->next that the wildcard matches.
int FindMatching(FacadeArchive* archive, uint8_t* info) {
    if (archive->finished) {
        return UNLHA_NO_MORE;
    }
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
        if (e->isFolder) {
            continue;
        }
        if (MatchDosWildcard(archive->wildcard, e->name + e->nameStart,
                             e->nameLength - e->nameStart)) {
            FillIndividualInfo(e, info);
            return UNLHA_OK;
        }
    }
}

} // namespace

int MatchDosWildcard(const char* pattern, const char* name, size_t nameLength) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(pattern);
    size_t pLength = strlen(pattern);
    const uint8_t* n = reinterpret_cast<const uint8_t*>(name);
    if (pLength == 0) {
        return 1; // no wildcard: every entry
    }
    if (MatchFrom(p, p + pLength, n, n + nameLength)) {
        return 1;
    }
    if (pLength >= 2 && p[pLength - 2] == '.' && p[pLength - 1] == '*' &&
        memchr(name, '.', nameLength) == nullptr) {
        return MatchFrom(p, p + pLength - 2, n, n + nameLength);
    }
    return 0;
}

int ParseExtractCommand(const char* text, ExtractCommand* command) {
    const char* p = text;
    for (;;) {
        while (*p == ' ') {
            ++p;
        }
        if (*p != '-') {
            break;
        }
        ++p;
        if (*p == ' ' || *p == '\0') {
            return 0;
        }
        for (; *p != ' ' && *p != '\0'; ++p) {
            char c = *p;
            int plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '+' || c == '-';
            if (!plain) {
                return 0;
            }
        }
    }
    char* targets[2] = {command->archive, command->entry};
    const size_t limits[2] = {UNLHA_PATH_MAX, LZH_NAME_MAX};
    for (int k = 0; k < 2; ++k) {
        if (k == 1) {
            if (*p != ' ') {
                return 0;
            }
            while (*p == ' ') {
                ++p;
            }
        }
        if (*p != '"') {
            return 0;
        }
        ++p;
        // A double quote is never the second byte of a Shift-JIS character, so the first one
        // ends the name.
        const char* close = strchr(p, '"');
        if (close == nullptr || close == p || static_cast<size_t>(close - p) > limits[k]) {
            return 0;
        }
        memcpy(targets[k], p, static_cast<size_t>(close - p));
        targets[k][close - p] = '\0';
        p = close + 1;
    }
    while (*p == ' ') {
        ++p;
    }
    return *p == '\0';
}

int SameEntryName(const char* a, const char* b, size_t bLength) {
    const uint8_t* x = reinterpret_cast<const uint8_t*>(a);
    const uint8_t* xEnd = x + strlen(a);
    const uint8_t* y = reinterpret_cast<const uint8_t*>(b);
    const uint8_t* yEnd = y + bLength;
    while (x < xEnd && y < yEnd) {
        size_t xl = Unit(x, xEnd);
        size_t yl = Unit(y, yEnd);
        if (!SameUnit(x, xl, y, yl)) {
            return 0;
        }
        x += xl;
        y += yl;
    }
    return x == xEnd && y == yEnd;
}

uint32_t UnixToDosTime(uint32_t seconds) {
    uint32_t days = seconds / 86400;
    uint32_t rest = seconds % 86400;
    // Civil date from days since 1970 (proleptic Gregorian).
    int32_t z = static_cast<int32_t>(days) + 719468;
    int32_t era = z / 146097;
    unsigned doe = static_cast<unsigned>(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int32_t year = static_cast<int32_t>(yoe) + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    unsigned day = doy - (153 * mp + 2) / 5 + 1;
    unsigned month = mp < 10 ? mp + 3 : mp - 9;
    year += month <= 2;
    if (year < 1980) {
        return (1u << 21) | (1u << 16); // MS-DOS dates begin in 1980
    }
    if (year > 2107) {
        year = 2107;
    }
    uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) | (month << 5) | day;
    uint32_t time = ((rest / 3600) << 11) | (((rest / 60) % 60) << 5) | ((rest % 60) / 2);
    return (date << 16) | time;
}

uint32_t DosToUnixTime(uint32_t dos) {
    unsigned date = dos >> 16;
    unsigned time = dos & 0xFFFF;
    unsigned month = (date >> 5) & 15;
    unsigned day = date & 31;
    if (month < 1 || month > 12 || day < 1) {
        return 0;
    }
    int32_t days = DaysFromCivil(1980 + static_cast<int32_t>(date >> 9), month, day);
    return static_cast<uint32_t>(days) * 86400u + (time >> 11) * 3600u + ((time >> 5) & 63) * 60u +
           (time & 31) * 2u;
}

void FillIndividualInfo(const LzhEntry* entry, uint8_t* info) {
    memset(info, 0, UNLHA_INFO_SIZE);
    const uint64_t big = 0xFFFFFFFFu;
    uint64_t original = entry->originalSize;
    uint64_t packed = entry->packedSize;
    Put32(info + UNLHA_INFO_ORIGINAL, static_cast<uint32_t>(original < big ? original : big));
    Put32(info + UNLHA_INFO_PACKED, static_cast<uint32_t>(packed < big ? packed : big));
    Put32(info + UNLHA_INFO_CRC, entry->crc);
    Put32(info + UNLHA_INFO_OS, entry->osId);
    // Packed size per mille of the original size.
    uint32_t ratio = original == 0 ? 0 : static_cast<uint32_t>((packed * 1000) / original);
    Put16(info + UNLHA_INFO_RATIO, ratio > 0xFFFF ? 0xFFFF : ratio);
    uint32_t dos = entry->hasDosTime ? entry->dosTime : UnixToDosTime(entry->unixTime);
    Put16(info + UNLHA_INFO_DATE, dos >> 16);
    Put16(info + UNLHA_INFO_TIME, dos & 0xFFFF);
    size_t n = entry->nameLength < UNLHA_INFO_NAME_BYTES - 1 ? entry->nameLength
                                                             : UNLHA_INFO_NAME_BYTES - 1;
    memcpy(info + UNLHA_INFO_NAME, entry->name, n);
    // Attribute letters: read-only, hidden, system, archive.
    static const char letters[4] = {'R', 'H', 'S', 'A'};
    static const uint8_t bits[4] = {0x01, 0x02, 0x04, 0x20};
    for (int i = 0; i < 4; ++i) {
        info[UNLHA_INFO_ATTRIBUTE + i] =
            static_cast<uint8_t>((entry->attribute & bits[i]) ? letters[i] : '-');
    }
    memcpy(info + UNLHA_INFO_METHOD, entry->method, 5);
}

static const FacadeFiles fileSystem = {LzhOpenFile, LzhClose};
static const FacadeFiles* files = &fileSystem;

void FacadeUseFiles(const FacadeFiles* use) {
    const FacadeFiles* now = use != nullptr ? use : &fileSystem;
    if (now != files) {
        ForgetIndex(&lastIndex); // its paths named other files
    }
    files = now;
}

FacadeArchive* FacadeOpenArchive(const char* path) {
    if (path == nullptr) {
        return nullptr;
    }
    int slot = 0;
    while (slot < MAX_OPEN && openArchives[slot] != nullptr) {
        ++slot;
    }
    if (slot == MAX_OPEN) {
        return nullptr;
    }
    FacadeArchive* archive = static_cast<FacadeArchive*>(malloc(sizeof(FacadeArchive)));
    if (archive == nullptr) {
        return nullptr;
    }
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

int FacadeIsOpen(const FacadeArchive* archive) {
    if (archive == nullptr) {
        return 0;
    }
    for (int i = 0; i < MAX_OPEN; ++i) {
        if (openArchives[i] == archive) {
            return 1;
        }
    }
    return 0;
}

int FacadeCloseArchive(FacadeArchive* archive) {
    for (int i = 0; i < MAX_OPEN; ++i) {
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
    if (!FacadeIsOpen(archive)) {
        return UNLHA_ERR_HANDLE;
    }
    const char* w = wildcard == nullptr ? "" : wildcard;
    size_t n = strlen(w);
    if (n > UNLHA_WILDCARD_MAX) {
        return UNLHA_ERR_COMMAND;
    }
    memcpy(archive->wildcard, w, n + 1);
    archive->searching = 1;
    archive->finished = 0;
    archive->next = 0;
    StartIndex(&archive->index, archive->index.path, archive->lzh.source.size);
    return FindMatching(archive, info);
}

int FacadeFindNext(FacadeArchive* archive, uint8_t* info) {
    if (!FacadeIsOpen(archive)) {
        return UNLHA_ERR_HANDLE;
    }
    if (!archive->searching) {
        return UNLHA_ERR_NOT_SEARCHING;
    }
    return FindMatching(archive, info);
}

int FacadeExtractMem(const char* command, uint8_t* buffer, uint32_t size, uint32_t* time,
                     uint16_t* attribute, uint32_t* written) {
    if (written != nullptr) {
        *written = 0;
    }
    ExtractCommand parsed;
    if (command == nullptr || !ParseExtractCommand(command, &parsed)) {
        return UNLHA_ERR_COMMAND;
    }
    if (buffer == nullptr && size > 0) {
        return UNLHA_ERR_BUFFER;
    }
    LzhArchive archive;
    if (files->open(&archive, parsed.archive) != LZH_OK) {
        return UNLHA_ERR_OPEN;
    }
    LzhEntry* entry = static_cast<LzhEntry*>(malloc(sizeof(LzhEntry)));
    if (entry == nullptr) {
        files->close(&archive);
        return UNLHA_ERR_MEMORY;
    }
    EntryIndex* index = &lastIndex;
    if (strcmp(index->path, parsed.archive) != 0 || index->size != archive.source.size) {
        StartIndex(index, parsed.archive, archive.source.size);
    }
    int result = UNLHA_ERR_NOT_FOUND;
    int r = FindByName(&archive, index, parsed.entry, entry);
    if (r == LZH_OK) {
        size_t got = 0;
        r = LzhExtractToBuffer(&archive, entry, buffer, size, &got);
        result = ResultForLzh(r);
        if (written != nullptr) {
            *written = static_cast<uint32_t>(got);
        }
        if (result == UNLHA_OK) {
            if (time != nullptr) {
                *time = entry->hasUnixTime ? entry->unixTime : DosToUnixTime(entry->dosTime);
            }
            if (attribute != nullptr) {
                *attribute = entry->attribute;
            }
        }
    } else if (r != LZH_END) {
        result = ResultForLzh(r);
    }
    free(entry);
    files->close(&archive);
    return result;
}
