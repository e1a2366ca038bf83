// Opening an archive over a file or a memory block, and reading entry headers of levels 0 to 3
// with their checksums, CRCs and extended headers.
#include "lzh/lzh.h"
#include "lzh/decode.h"
#include "lzh/cp932.h"

#include <limits.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// A file is read ahead in blocks of this size, so the many small reads of a walk over the
// headers cost one system read per block, not a seek and a read each.
const unsigned readAheadBytes = 65536u;

long ReadFileAt(LzhArchive* archive, uint64_t offset, void* buffer, uint32_t size) {
    FILE* file = static_cast<FILE*>(archive->file);
    // The offset fits a long: LzhOpenFile refuses files whose size does not.
    if (offset != archive->filePosition) {
        if (fseek(file, static_cast<long>(offset), SEEK_SET) != 0) {
            archive->filePosition = UINT64_MAX;
            return -1;
        }
        archive->filePosition = offset;
    }
    size_t got = fread(buffer, 1, size, file);
    archive->filePosition += got;
    if (got < size && ferror(file)) {
        archive->filePosition = UINT64_MAX;
        return -1;
    }
    return static_cast<long>(got);
}

// Small reads come from the read-ahead block, refilled from the first byte asked for;
// large ones (the decoder's input of a large entry) go to the file directly, uncopied.
long ReadFileSource(void* context, uint64_t offset, void* buffer, uint32_t size) {
    LzhArchive* archive = static_cast<LzhArchive*>(context);
    if (archive->ahead == nullptr || size >= readAheadBytes / 2)
        return ReadFileAt(archive, offset, buffer, size);
    if (offset < archive->aheadOffset ||
        offset - archive->aheadOffset + size > archive->aheadLength) {
        long got = ReadFileAt(archive, offset, archive->ahead, readAheadBytes);
        archive->aheadLength = got < 0 ? 0 : static_cast<uint32_t>(got);
        archive->aheadOffset = offset;
        if (got < 0)
            return -1;
        if (static_cast<uint32_t>(got) < size)
            size = static_cast<uint32_t>(got);
    }
    memcpy(buffer, archive->ahead + (offset - archive->aheadOffset), size);
    return static_cast<long>(size);
}

long ReadMemorySource(void* context, uint64_t offset, void* buffer, uint32_t size) {
    const LzhArchive* archive = static_cast<const LzhArchive*>(context);
    if (offset >= archive->source.size)
        return 0;
    uint64_t left = archive->source.size - offset;
    uint32_t n = left < size ? static_cast<uint32_t>(left) : size;
    memcpy(buffer, archive->memory + offset, n);
    return static_cast<long>(n);
}

uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t Get64(const uint8_t* p) {
    return static_cast<uint64_t>(Get32(p)) | (static_cast<uint64_t>(Get32(p + 4)) << 32);
}

// Reads header bytes in order and keeps the running header CRC.
struct HeaderCursor {
    LzhArchive* archive;
    uint64_t offset;
    uint16_t crc;
};

int CursorRead(HeaderCursor* cursor, uint8_t* buffer, uint32_t size) {
    const LzhSource* source = &cursor->archive->source;
    if (cursor->offset > source->size || size > source->size - cursor->offset)
        return LZH_ERR_TRUNCATED_HEADER;
    long got = source->read(source->context, cursor->offset, buffer, size);
    if (got < 0)
        return LZH_ERR_IO;
    if (static_cast<uint32_t>(got) != size)
        return LZH_ERR_TRUNCATED_HEADER;
    cursor->crc = LzhCrc16(cursor->crc, buffer, size);
    cursor->offset += size;
    return LZH_OK;
}

// Reads header bytes that are not kept (comments, padding, unknown types) for the CRC.
int CursorSkip(HeaderCursor* cursor, uint64_t size) {
    uint8_t chunk[1024];
    while (size > 0) {
        uint32_t n =
            size > sizeof chunk ? static_cast<uint32_t>(sizeof chunk) : static_cast<uint32_t>(size);
        int r = CursorRead(cursor, chunk, n);
        if (r != LZH_OK)
            return r;
        size -= n;
    }
    return LZH_OK;
}

struct NameParts {
    uint8_t name[LZH_NAME_MAX + 1];
    uint32_t nameLength;
    int hasName;
    uint8_t folder[LZH_NAME_MAX + 1];
    uint32_t folderLength;
    int hasFolder;
    uint16_t headerCrc;
    int hasHeaderCrc;
    uint16_t crcBeforeField; // the running CRC just before the header CRC field
};

// Reads the content of one extended header of the given length.
int ReadExtended(HeaderCursor* cursor, uint8_t type, uint64_t length, LzhEntry* entry,
                 NameParts* parts) {
    uint8_t small[16];
    int r = LZH_OK;
    uint64_t used = 0;
    switch (type) {
    case 0x00: // header CRC, computed with its own field taken as zero
        if (length < 2)
            return LZH_ERR_BAD_HEADER;
        parts->crcBeforeField = cursor->crc;
        r = CursorRead(cursor, small, 2);
        if (r == LZH_OK) {
            static const uint8_t zeros[2] = {0, 0};
            cursor->crc = LzhCrc16(parts->crcBeforeField, zeros, 2);
            parts->headerCrc = Get16(small);
            parts->hasHeaderCrc = 1;
        }
        used = 2;
        break;
    case 0x01:
    case 0x02: {
        if (length > LZH_NAME_MAX)
            return LZH_ERR_NAME_TOO_LONG;
        uint8_t* target = type == 0x01 ? parts->name : parts->folder;
        r = CursorRead(cursor, target, static_cast<uint32_t>(length));
        if (type == 0x01) {
            parts->nameLength = static_cast<uint32_t>(length);
            parts->hasName = 1;
        } else {
            parts->folderLength = static_cast<uint32_t>(length);
            parts->hasFolder = 1;
        }
        used = length;
        break;
    }
    case 0x40: // MS-DOS attribute
        if (length >= 2) {
            r = CursorRead(cursor, small, 2);
            entry->attribute = small[0];
            used = 2;
        }
        break;
    case 0x42: // 64-bit sizes, for entries of 4 GiB or more
        if (length >= 16) {
            r = CursorRead(cursor, small, 16);
            entry->packedSize = Get64(small);
            entry->originalSize = Get64(small + 8);
            used = 16;
        }
        break;
    case 0x54: // Unix time
        if (length >= 4) {
            r = CursorRead(cursor, small, 4);
            entry->unixTime = Get32(small);
            entry->hasUnixTime = 1;
            used = 4;
        }
        break;
    default: break;
    }
    if (r != LZH_OK)
        return r;
    return CursorSkip(cursor, length - used);
}

// Walks the chain of extended headers that starts with a record of firstSize bytes. Each
// record is the type byte, the content and the size of the next record (sizeWidth bytes).
// limit is where the chain must end: the header's end for levels 2 and 3.
int ReadExtendedChain(HeaderCursor* cursor, uint64_t firstSize, int sizeWidth, uint64_t limit,
                      uint64_t* chainBytes, LzhEntry* entry, NameParts* parts) {
    uint64_t size = firstSize;
    uint64_t start = cursor->offset;
    while (size != 0) {
        if (size < 1u + static_cast<unsigned>(sizeWidth))
            return LZH_ERR_BAD_HEADER;
        if (cursor->offset > limit || size > limit - cursor->offset) {
            return limit == cursor->archive->source.size ? LZH_ERR_TRUNCATED_HEADER
                                                         : LZH_ERR_BAD_HEADER;
        }
        uint8_t type;
        int r = CursorRead(cursor, &type, 1);
        if (r != LZH_OK)
            return r;
        r = ReadExtended(cursor, type, size - 1 - sizeWidth, entry, parts);
        if (r != LZH_OK)
            return r;
        uint8_t next[4];
        r = CursorRead(cursor, next, static_cast<uint32_t>(sizeWidth));
        if (r != LZH_OK)
            return r;
        size = sizeWidth == 2 ? Get16(next) : Get32(next);
    }
    *chainBytes = cursor->offset - start;
    return LZH_OK;
}

// Appends bytes to the entry's name; folder separators 0xFF become backslashes.
int AppendName(LzhEntry* entry, const uint8_t* bytes, uint32_t length, int folderPart) {
    if (length > LZH_NAME_MAX - entry->nameLength)
        return LZH_ERR_NAME_TOO_LONG;
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t c = bytes[i];
        entry->name[entry->nameLength++] = static_cast<char>(folderPart && c == 0xFF ? '\\' : c);
    }
    entry->name[entry->nameLength] = '\0';
    return LZH_OK;
}

// The base name of level 0 and 1 headers separates folders by backslashes (or slashes from
// some makers): normalise to backslashes and find the name part, never splitting a Shift-JIS
// character whose second byte is 0x5C.
void NormaliseBaseName(LzhEntry* entry) {
    const uint8_t* name = reinterpret_cast<const uint8_t*>(entry->name);
    uint32_t lastSeparator = 0;
    int hasSeparator = 0;
    for (uint32_t i = 0; i < entry->nameLength; ++i) {
        uint8_t c = name[i];
        if (Cp932CharLength(name + i, name + entry->nameLength) == 2) {
            ++i;
            continue;
        }
        if (c == '/' || c == '\\') {
            entry->name[i] = '\\';
            lastSeparator = i;
            hasSeparator = 1;
        }
    }
    // A folder entry's name may end with its separator; the folder's path is the name.
    if (hasSeparator && lastSeparator + 1 == entry->nameLength && entry->nameLength > 1) {
        entry->name[--entry->nameLength] = '\0';
        NormaliseBaseName(entry);
        return;
    }
    entry->nameStart = hasSeparator ? lastSeparator + 1 : 0;
}

int BuildName(LzhEntry* entry, const NameParts* parts, const uint8_t* baseName,
              uint32_t baseLength) {
    entry->nameLength = 0;
    entry->name[0] = '\0';
    uint32_t folderLength = parts->hasFolder ? parts->folderLength : 0;
    // A folder path usually ends with its separator; the join adds one back.
    while (folderLength > 0 && parts->folder[folderLength - 1] == 0xFF)
        --folderLength;
    int r = AppendName(entry, parts->folder, folderLength, 1);
    if (r != LZH_OK)
        return r;
    const uint8_t* name = parts->hasName ? parts->name : baseName;
    uint32_t nameLength = parts->hasName ? parts->nameLength : baseLength;
    if (folderLength == 0) {
        r = AppendName(entry, name, nameLength, 0);
        if (r == LZH_OK)
            NormaliseBaseName(entry);
        return r;
    }
    if (nameLength > 0) {
        static const uint8_t separator = '\\';
        r = AppendName(entry, &separator, 1, 0);
        if (r != LZH_OK)
            return r;
        entry->nameStart = entry->nameLength;
        return AppendName(entry, name, nameLength, 0);
    }
    // A folder entry: its name is the folder's path, the name part its last folder.
    entry->nameStart = 0;
    for (uint32_t i = 0; i < folderLength; ++i)
        if (parts->folder[i] == 0xFF)
            entry->nameStart = i + 1;
    return LZH_OK;
}

int IsMethodText(const uint8_t* m) {
    return m[0] == '-' && m[4] == '-' && m[1] >= 0x20 && m[1] < 0x7F && m[2] >= 0x20 &&
           m[2] < 0x7F && m[3] >= 0x20 && m[3] < 0x7F;
}

} // namespace

int LzhOpenFile(LzhArchive* archive, const char* path) {
    memset(archive, 0, sizeof *archive);
    FILE* file = fopen(path, "rb");
    if (file == nullptr)
        return LZH_ERR_IO;
    // The read-ahead block does the buffering; the stream's own would only copy twice.
    setvbuf(file, nullptr, _IONBF, 0);
    long size = -1;
    if (fseek(file, 0, SEEK_END) == 0)
        size = ftell(file);
    if (size < 0 || size == LONG_MAX) {
        fclose(file);
        return LZH_ERR_IO;
    }
    archive->file = file;
    archive->filePosition = static_cast<uint64_t>(size); // at the end, where ftell found it
    archive->ahead = static_cast<uint8_t*>(malloc(readAheadBytes)); // optional: null reads directly
    archive->source.context = archive;
    archive->source.read = ReadFileSource;
    archive->source.size = static_cast<uint64_t>(size);
    return LZH_OK;
}

void LzhOpenMemory(LzhArchive* archive, const uint8_t* data, size_t size) {
    memset(archive, 0, sizeof *archive);
    archive->memory = data;
    archive->source.context = archive;
    archive->source.read = ReadMemorySource;
    archive->source.size = size;
}

void LzhClose(LzhArchive* archive) {
    if (archive->file != nullptr) {
        fclose(static_cast<FILE*>(archive->file));
        archive->file = nullptr;
    }
    free(archive->ahead);
    archive->ahead = nullptr;
    LzhFreeDecoder(archive->decoder);
    archive->decoder = nullptr;
}

int LzhReadEntry(LzhArchive* archive, uint64_t offset, LzhEntry* entry) {
    memset(entry, 0, offsetof(LzhEntry, name));
    entry->name[0] = '\0';
    const uint64_t fileSize = archive->source.size;
    if (offset >= fileSize)
        return LZH_END;
    // Level 0 and 1 base headers are at most 257 bytes; levels 2 and 3 have 26 and 32 fixed.
    uint8_t base[260];
    HeaderCursor cursor = {archive, offset, 0};
    int r = CursorRead(&cursor, base, 1);
    if (r != LZH_OK)
        return r;
    // A 0 where the first header should be is the end mark of an empty archive only when
    // nothing follows it: a longer file (a self-extracting program, say) holds no archive.
    if (base[0] == 0)
        return offset == 0 && fileSize > 1 ? LZH_ERR_NOT_ARCHIVE : LZH_END;
    r = CursorRead(&cursor, base + 1, 20);
    if (r != LZH_OK)
        return r;
    if (!IsMethodText(base + 2))
        return LZH_ERR_BAD_HEADER;
    memcpy(entry->method, base + 2, 5);
    entry->method[5] = '\0';
    entry->level = base[20];
    entry->headerOffset = offset;
    entry->packedSize = Get32(base + 7);
    entry->originalSize = Get32(base + 11);
    entry->attribute = base[19];
    entry->isFolder = memcmp(entry->method, "-lhd-", 5) == 0;

    NameParts parts;
    parts.nameLength = parts.folderLength = 0;
    parts.hasName = parts.hasFolder = parts.hasHeaderCrc = 0;
    parts.headerCrc = parts.crcBeforeField = 0;
    const uint8_t* baseName = nullptr;
    uint32_t baseLength = 0;
    uint64_t headerEnd = 0;

    if (entry->level == 0 || entry->level == 1) {
        uint32_t headerSize = base[0];
        if (headerSize < 20)
            return LZH_ERR_BAD_HEADER;
        r = CursorRead(&cursor, base + 21, 1);
        if (r != LZH_OK)
            return r;
        uint32_t nameLength = base[21];
        // A maker of level-0 headers writes no data CRC: its header ends with the name, 20
        // bytes and the name long. One byte more or less is damage, as before.
        entry->noCrc = entry->level == 0 && headerSize == 20 + nameLength;
        uint32_t least = 22 + nameLength + (entry->level == 1 ? 3 : 0);
        if (headerSize < least && !entry->noCrc)
            return LZH_ERR_BAD_HEADER;
        r = CursorRead(&cursor, base + 22, headerSize + 2 - 22);
        if (r != LZH_OK)
            return r;
        unsigned sum = 0;
        for (uint32_t i = 2; i < headerSize + 2; ++i)
            sum += base[i];
        if ((sum & 0xFF) != base[1])
            return LZH_ERR_HEADER_CHECKSUM;
        entry->dosTime = Get32(base + 15);
        entry->hasDosTime = 1;
        if (!entry->noCrc)
            entry->crc = Get16(base + 22 + nameLength);
        // Amiga makers keep a file note after a NUL in the name field; the name ends there.
        baseName = base + 22;
        const void* nul = memchr(baseName, 0, nameLength);
        baseLength = nul != nullptr
                         ? static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - baseName)
                         : nameLength;
        if (entry->level == 1) {
            entry->osId = base[24 + nameLength];
            // LHARK writes a coding of its own under the text -lh7-, at level 1 with the OS
            // id 0x20 (a space); the makers of the real -lh7- write the id of a system.
            entry->isLharkMethod = entry->osId == 0x20 && memcmp(entry->method, "-lh7-", 5) == 0;
            uint64_t chainBytes = 0;
            r = ReadExtendedChain(&cursor, Get16(base + headerSize), 2, fileSize, &chainBytes,
                                  entry, &parts);
            if (r != LZH_OK)
                return r;
            // The packed size of level 1 counts the extended headers.
            if (chainBytes > entry->packedSize)
                return LZH_ERR_BAD_HEADER;
            entry->packedSize -= chainBytes;
        }
        headerEnd = cursor.offset;
    } else if (entry->level == 2 || entry->level == 3) {
        int wide = entry->level == 3;
        uint32_t fixed = wide ? 32 : 26;
        r = CursorRead(&cursor, base + 21, fixed - 21);
        if (r != LZH_OK)
            return r;
        uint64_t total = wide ? Get32(base + 24) : Get16(base);
        if ((wide && Get16(base) != 4) || total < fixed)
            return LZH_ERR_BAD_HEADER;
        if (total > fileSize - offset)
            return LZH_ERR_TRUNCATED_HEADER;
        entry->unixTime = Get32(base + 15);
        entry->hasUnixTime = 1;
        entry->crc = Get16(base + 21);
        entry->osId = base[23];
        headerEnd = offset + total;
        // LHa for OS-9/68k (OS id 'K') declares its level-2 headers 2 bytes short: the
        // extended headers run 2 bytes past the declared end. Its headers are 2 bytes longer
        // when their chain says so; a 'K' header whose chain ends in time reads as declared.
        // A chain past the end of the file is found truncated as it is read.
        const unsigned grace = !wide && entry->osId == 'K' ? 2 : 0;
        uint64_t chainBytes = 0;
        r = ReadExtendedChain(&cursor, wide ? Get32(base + 28) : Get16(base + 24), wide ? 4 : 2,
                              headerEnd + grace, &chainBytes, entry, &parts);
        if (r != LZH_OK)
            return r;
        if (cursor.offset > headerEnd)
            headerEnd += grace;
        // Makers pad a level-2 header by a byte; it belongs to the header and its CRC.
        r = CursorSkip(&cursor, headerEnd - cursor.offset);
        if (r != LZH_OK)
            return r;
    } else {
        return LZH_ERR_BAD_HEADER;
    }

    if (parts.hasHeaderCrc && parts.headerCrc != cursor.crc)
        return LZH_ERR_HEADER_CRC;
    r = BuildName(entry, &parts, baseName, baseLength);
    if (r != LZH_OK)
        return r;
    entry->dataOffset = headerEnd;
    if (entry->packedSize > fileSize - headerEnd)
        return LZH_ERR_BEYOND_FILE;
    entry->nextOffset = headerEnd + entry->packedSize;
    return LZH_OK;
}
