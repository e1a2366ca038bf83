// The working of the archive library's five entry points, in portable code: open archives and
// their searches (facade.cpp), DOS names and wildcards (dos_names.cpp), the extraction command
// (extract_command.cpp) and the INDIVIDUALINFO record (entry_info.cpp). lzh/dll/ only turns
// the entry points into stdcall exports; the tests also call the parts.
#pragma once

#include "lzh/lzh.h"

// Results: 0 success; -1 no (more) entries; errors from 0x8000.
#define UNLHA_OK 0
#define UNLHA_NO_MORE (-1)
#define UNLHA_ERR_COMMAND 0x8001       // the command text is not: switches "archive" "entry"
#define UNLHA_ERR_OPEN 0x8002          // the archive cannot be opened or read
#define UNLHA_ERR_NOT_FOUND 0x8003     // no file entry of that name
#define UNLHA_ERR_BUFFER 0x8004        // the buffer cannot hold the whole entry
#define UNLHA_ERR_BROKEN 0x8005        // a damaged header or damaged data
#define UNLHA_ERR_METHOD 0x8006        // a method this library cannot decode
#define UNLHA_ERR_MEMORY 0x8007        // no memory for the decoder
#define UNLHA_ERR_DATA_CRC 0x800C      // decoded bytes do not match their CRC
#define UNLHA_ERR_HEADER_CRC 0x8016    // a header does not match its checksum or CRC
#define UNLHA_ERR_HANDLE 0x8021        // not a handle of an open archive
#define UNLHA_ERR_NOT_SEARCHING 0x8022 // FindNext without FindFirst

// INDIVIDUALINFO: byte-packed, 558 bytes.
#define UNLHA_INFO_SIZE 558
#define UNLHA_INFO_ORIGINAL 0
#define UNLHA_INFO_PACKED 4
#define UNLHA_INFO_CRC 8
#define UNLHA_INFO_FLAG 12
#define UNLHA_INFO_OS 16
#define UNLHA_INFO_RATIO 20
#define UNLHA_INFO_DATE 22
#define UNLHA_INFO_TIME 24
#define UNLHA_INFO_NAME 26
#define UNLHA_INFO_NAME_BYTES 513
#define UNLHA_INFO_ATTRIBUTE 542
#define UNLHA_INFO_METHOD 550

// The library's own limits, in bytes without the terminator: the longest archive path an
// extraction command may name and the longest wildcard a search keeps. They belong to this
// library's interface; the player sizes its own path buffers by its own constant.
#define UNLHA_PATH_MAX 260
#define UNLHA_WILDCARD_MAX 260

struct FacadeArchive;

// How archives named by path are read: from the file system unless a host that keeps
// its own files (the tests' simulated Windows) says otherwise. open returns LZH_OK or
// an error; close undoes a successful open.
struct FacadeFiles {
    int (*open)(LzhArchive* archive, const char* path);
    void (*close)(LzhArchive* archive);
};
// null restores the file system.
void FacadeUseFiles(const FacadeFiles* files);

// Opens the archive at path (CP932 bytes) when its first header reads; null otherwise.
FacadeArchive* FacadeOpenArchive(const char* path);
int FacadeCloseArchive(FacadeArchive* archive);
// Folder entries are never reported: they have no bytes to extract and a folder named
// X.MID must not pass for a song. The wildcard matches the name part of an entry; the
// record holds its whole stored path, by which it can be extracted.
int FacadeFindFirst(FacadeArchive* archive, const char* wildcard, uint8_t* info);
int FacadeFindNext(FacadeArchive* archive, uint8_t* info);

// The outputs time (seconds since 1970), attribute and written may be null.
int FacadeExtractMem(const char* command, uint8_t* buffer, uint32_t size, uint32_t* time,
                     uint16_t* attribute, uint32_t* written);

// The parts behind the entry points, which the tests also call directly.

// DOS-style: * any run, ? one character, ASCII letters in any case, a Shift-JIS character (a
// lead byte and its second byte) as one; a pattern ending in ".*" also matches a name without
// a dot.
int MatchDosWildcard(const char* pattern, const char* name, size_t nameLength);
// The stored paths are equal, ASCII letters in any case, Shift-JIS characters exactly.
int SameEntryName(const char* a, const char* b, size_t bLength);

struct ExtractCommand {
    char archive[UNLHA_PATH_MAX + 1];
    char entry[LZH_NAME_MAX + 1];
};

// Accepts only: switches (each - and letters, digits or signs), then "archive" and "entry",
// each quoted, separated by spaces. Returns 1 and fills command, or 0.
int ParseExtractCommand(const char* text, ExtractCommand* command);

// Fills the UNLHA_INFO_SIZE bytes of info for entry: sizes, ratio, MS-DOS time, the stored
// path cut to the record, attribute letters and method text.
void FillIndividualInfo(const LzhEntry* entry, uint8_t* info);

// Converts between seconds since 1970 and the MS-DOS date (high word) and time (low word),
// both taken in the same zone: the record has no notion of one.
uint32_t UnixToDosTime(uint32_t seconds);
uint32_t DosToUnixTime(uint32_t dos);
