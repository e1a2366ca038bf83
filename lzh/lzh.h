// The LZH archive reader: entry headers of levels 0 to 3 and decoding of one entry,
// portable and without the system's help, so the DLL, the host tool and the tests share it.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Every outcome has its own code, so a caller can say exactly what is wrong.
enum LzhResult {
    LZH_OK = 0,
    LZH_END,                  // no further entry: end mark or end of file
    LZH_ERR_IO,               // the archive could not be opened or read
    LZH_ERR_TRUNCATED_HEADER, // the file ends inside a header
    LZH_ERR_HEADER_CHECKSUM,  // level 0/1 header checksum does not match
    LZH_ERR_HEADER_CRC,       // header CRC extended header does not match
    LZH_ERR_BAD_HEADER,       // malformed header: level, method text or sizes
    LZH_ERR_BEYOND_FILE,      // a header claims more bytes than the file holds
    LZH_ERR_NAME_TOO_LONG,    // the stored path does not fit the entry record
    LZH_ERR_UNKNOWN_METHOD,   // a method this reader cannot decode
    LZH_ERR_FOLDER,           // a folder entry has no data to decode
    LZH_ERR_TRUNCATED_DATA,   // the packed data ends before the entry is complete
    LZH_ERR_BAD_TABLE,        // a Huffman table is not a valid prefix code
    LZH_ERR_BAD_DISTANCE,     // a match reaches before the start or beyond the dictionary
    LZH_ERR_OUTPUT_OVERRUN,   // the data decodes to more than the declared size
    LZH_ERR_DATA_CRC,         // the decoded bytes do not match the stored CRC
    LZH_ERR_BUFFER_TOO_SMALL, // the caller's buffer cannot hold the entry
    LZH_ERR_NO_MEMORY,        // the decoder's work space could not be allocated
    LZH_ERR_SINK,             // the caller's output function refused the data
    LZH_ERR_NOT_ARCHIVE,      // the file holds no header at all, only bytes after a 0
    LZH_RESULT_COUNT
};

// Short English text naming a result, for messages of the host tool and the tests.
const char* LzhResultText(int result);

// Where the archive's bytes come from: a file or a memory block.
struct LzhSource {
    void* context;
    // Reads up to size bytes at offset into buffer; returns the count read (less only at the
    // end of the data) or -1 on a read error.
    long (*read)(void* context, uint64_t offset, void* buffer, uint32_t size);
    uint64_t size;
};

struct LzhDecoder;

struct LzhArchive {
    LzhSource source;
    void* file;            // the stdio stream when opened from a path, else null
    uint64_t filePosition; // where the stream stands
    uint8_t* ahead;        // the read-ahead block of a file, or null
    uint64_t aheadOffset;  // where in the file the block's bytes come from
    uint32_t aheadLength;  // how many of them it holds
    const uint8_t* memory; // the bytes when opened over memory, else null
    LzhDecoder* decoder;   // work space, allocated at the first decode, freed on close
};

// Longest stored path (folder parts and name) kept, in bytes, without the terminator.
#define LZH_NAME_MAX 1023

struct LzhEntry {
    char method[6];        // method text such as "-lh5-", zero-terminated
    int level;             // header level 0 to 3
    uint64_t headerOffset; // where the entry's header starts in the file
    uint64_t dataOffset;   // where its packed data starts
    uint64_t nextOffset;   // where the next header starts
    uint64_t packedSize;   // packed data bytes, extended headers not counted
    uint64_t originalSize;
    uint16_t crc; // CRC-16 of the original bytes
    int noCrc;    // the header stores no CRC (a level-0 maker's): the bytes go unchecked
    uint8_t osId;
    uint8_t attribute; // MS-DOS attribute
    uint32_t dosTime;  // MS-DOS date (high word) and time (low word), when stored
    uint32_t unixTime; // seconds since 1970, when stored
    int hasDosTime;
    int hasUnixTime;
    int isFolder;                // -lhd-: a folder, no data
    int isLharkMethod;           // "-lh7-" of LHARK, another coding: not decoded
    uint32_t nameLength;         // bytes of name, without the terminator
    uint32_t nameStart;          // where the name part (after the last folder) begins in name
    char name[LZH_NAME_MAX + 1]; // raw CP932 bytes, folder parts joined with backslashes
};

// Called with each run of decoded bytes in order; returns 0 to go on.
typedef int (*LzhSink)(void* context, const uint8_t* data, size_t size);

int LzhOpenFile(LzhArchive* archive, const char* path);
void LzhOpenMemory(LzhArchive* archive, const uint8_t* data, size_t size);
void LzhClose(LzhArchive* archive);

// Reads the header at offset. LZH_OK fills entry (entry->nextOffset leads on); LZH_END at
// the end mark or the end of the file; otherwise the fault of the header.
int LzhReadEntry(LzhArchive* archive, uint64_t offset, LzhEntry* entry);

// Decodes the entry, checks its size and CRC and hands the bytes to sink as they come.
int LzhDecodeEntry(LzhArchive* archive, const LzhEntry* entry, LzhSink sink, void* context);

// Decodes the entry into buffer; LZH_OK only when all of it fits and its CRC is right.
int LzhExtractToBuffer(LzhArchive* archive, const LzhEntry* entry, uint8_t* buffer, size_t size,
                       size_t* written);

uint16_t LzhCrc16(uint16_t crc, const uint8_t* data, size_t size);
