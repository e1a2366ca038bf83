// Run-time libraries: UNLHA32.DLL, absent unless a test installs it, then
// answering through its five entry points with the project's LZH reader over
// the archives of the simulated file system.
#include "platform/sim/kernel_internal.h"

#include "lzh/facade.h"

#include <cstdio>
#include <map>
#include <memory>
#include <set>

namespace sim {

namespace {

// One open archive. The facade reads archives from real files, so the
// search and the extraction over the simulated bytes are repeated here with
// the reader's own pieces: entries, wildcard, command, record, decoding.
struct Archive {
    int hold;                // the archive file, open while the archive is
    std::vector<BYTE> bytes; // its bytes when it was opened
    LzhArchive lzh;
    bool searching;
    bool finished;
    uint64_t next;
    std::string wildcard;
    LzhEntry entry;
};

std::map<HANDLE, std::unique_ptr<Archive>> archives;
bool installed = false;
std::set<std::string> removed;
HMODULE module = nullptr;
int loads = 0;
std::vector<std::string> calls;

void Call(const std::string& line) {
    calls.push_back(line);
    Note(line);
}

// A stale entry point still runs here; on Windows it would jump into nothing.
void CheckLoaded(const char* function) {
    if (loads == 0)
        Misuse(std::string(function) + " called while UNLHA32.DLL is not loaded");
}

int ResultFor(int r) {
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

int FindMatching(Archive& a, uint8_t* info) {
    while (!a.finished) {
        const int r = LzhReadEntry(&a.lzh, a.next, &a.entry);
        if (r != LZH_OK) {
            a.finished = true;
            return r == LZH_END ? UNLHA_NO_MORE : ResultFor(r);
        }
        a.next = a.entry.nextOffset;
        const LzhEntry& e = a.entry;
        if (!e.isFolder && MatchDosWildcard(a.wildcard.c_str(), e.name + e.nameStart,
                                            e.nameLength - e.nameStart)) {
            FillIndividualInfo(&e, info);
            return UNLHA_OK;
        }
    }
    return UNLHA_NO_MORE;
}

Archive* Find(HANDLE h) {
    auto it = archives.find(h);
    return it == archives.end() ? nullptr : it->second.get();
}

HANDLE WINAPI OpenArchive(HWND, LPCSTR path, DWORD mode) {
    CheckLoaded("UnlhaOpenArchive");
    char modeText[16];
    std::snprintf(modeText, sizeof modeText, "0x%lX", static_cast<unsigned long>(mode));
    const std::string line = "UnlhaOpenArchive " + std::string(path ? path : "") + " " + modeText;
    DWORD error;
    if (ShouldFail("UnlhaOpenArchive", &error) || !path) {
        Call(line + " -> 0");
        return nullptr;
    }
    DWORD fileError;
    const int hold = HoldFile(path, GENERIC_READ, kShareRead | kShareWrite, &fileError);
    if (!hold) {
        Call(line + " -> 0");
        return nullptr;
    }
    auto a = std::make_unique<Archive>();
    a->hold = hold;
    a->bytes = HeldBytes(hold);
    const std::vector<BYTE>& bytes = a->bytes;
    LzhOpenMemory(&a->lzh, bytes.data(), bytes.size());
    // Only an archive whose first header reads (or that holds just its end
    // mark) opens, as in the library.
    const int r = LzhReadEntry(&a->lzh, 0, &a->entry);
    if (r != LZH_OK && !(r == LZH_END && !bytes.empty())) {
        LzhClose(&a->lzh);
        ReleaseFile(hold);
        Call(line + " -> 0");
        return nullptr;
    }
    a->searching = a->finished = false;
    a->next = 0;
    HANDLE h = NewHandle();
    TrackOpen(h, "archive " + HeldPath(hold));
    archives[h] = std::move(a);
    Call(line + " -> ok");
    return h;
}

int WINAPI CloseArchive(HANDLE archive) {
    CheckLoaded("UnlhaCloseArchive");
    DWORD error;
    const bool fail = ShouldFail("UnlhaCloseArchive", &error);
    int result = UNLHA_ERR_HANDLE;
    if (Archive* a = Find(archive)) {
        LzhClose(&a->lzh);
        ReleaseFile(a->hold);
        archives.erase(archive);
        TrackClose(archive);
        result = fail ? static_cast<int>(error) : UNLHA_OK;
    }
    Call("UnlhaCloseArchive -> " + std::to_string(result));
    return result;
}

int WINAPI FindFirst(HANDLE archive, LPCSTR wildcard, LPVOID info) {
    CheckLoaded("UnlhaFindFirst");
    const std::string w = wildcard ? wildcard : "";
    DWORD error;
    int result;
    Archive* a = Find(archive);
    if (ShouldFail("UnlhaFindFirst", &error)) {
        result = static_cast<int>(error);
    } else if (!a) {
        result = UNLHA_ERR_HANDLE;
    } else if (w.size() > UNLHA_WILDCARD_MAX) {
        result = UNLHA_ERR_COMMAND;
    } else {
        a->wildcard = w;
        a->searching = true;
        a->finished = false;
        a->next = 0;
        result = FindMatching(*a, static_cast<uint8_t*>(info));
    }
    Call("UnlhaFindFirst " + w + " -> " + std::to_string(result));
    return result;
}

int WINAPI FindNext(HANDLE archive, LPVOID info) {
    CheckLoaded("UnlhaFindNext");
    DWORD error;
    int result;
    Archive* a = Find(archive);
    if (ShouldFail("UnlhaFindNext", &error))
        result = static_cast<int>(error);
    else if (!a)
        result = UNLHA_ERR_HANDLE;
    else if (!a->searching)
        result = UNLHA_ERR_NOT_SEARCHING;
    else
        result = FindMatching(*a, static_cast<uint8_t*>(info));
    Call("UnlhaFindNext -> " + std::to_string(result));
    return result;
}

int Extract(LPCSTR command, LPBYTE buffer, DWORD size, LPDWORD time, LPWORD attribute,
            LPDWORD written) {
    ExtractCommand parsed;
    if (!command || !ParseExtractCommand(command, &parsed))
        return UNLHA_ERR_COMMAND;
    if (!buffer && size > 0)
        return UNLHA_ERR_BUFFER;
    DWORD fileError;
    const int hold = HoldFile(parsed.archive, GENERIC_READ, kShareRead | kShareWrite, &fileError);
    if (!hold)
        return UNLHA_ERR_OPEN;
    const std::vector<BYTE>& bytes = HeldBytes(hold);
    LzhArchive lzh;
    LzhOpenMemory(&lzh, bytes.data(), bytes.size());
    auto entry = std::make_unique<LzhEntry>();
    int result = UNLHA_ERR_NOT_FOUND;
    for (uint64_t offset = 0;;) {
        const int r = LzhReadEntry(&lzh, offset, entry.get());
        if (r != LZH_OK) {
            if (r != LZH_END)
                result = ResultFor(r);
            break;
        }
        offset = entry->nextOffset;
        if (entry->isFolder || !SameEntryName(parsed.entry, entry->name, entry->nameLength))
            continue;
        size_t got = 0;
        result = ResultFor(LzhExtractToBuffer(&lzh, entry.get(), buffer, size, &got));
        if (written)
            *written = static_cast<DWORD>(got);
        if (result == UNLHA_OK && time)
            *time = entry->hasUnixTime ? entry->unixTime : DosToUnixTime(entry->dosTime);
        if (result == UNLHA_OK && attribute)
            *attribute = entry->attribute;
        break;
    }
    LzhClose(&lzh);
    ReleaseFile(hold);
    return result;
}

int WINAPI ExtractMem(HWND, LPCSTR command, LPBYTE buffer, DWORD size, LPDWORD time,
                      LPWORD attribute, LPDWORD written) {
    CheckLoaded("UnlhaExtractMem");
    if (written)
        *written = 0;
    DWORD error;
    const int result = ShouldFail("UnlhaExtractMem", &error)
                           ? static_cast<int>(error)
                           : Extract(command, buffer, size, time, attribute, written);
    Call("UnlhaExtractMem " + std::string(command ? command : "") + " size " +
         std::to_string(size) + " -> " + std::to_string(result));
    return result;
}

// Through the plain function type, which the compiler lets any function
// pointer pass, as GetProcAddress hands out every entry point as FARPROC.
template <typename F> FARPROC Address(F* function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

struct EntryPoint {
    const char* name;
    FARPROC address;
};

const EntryPoint kEntryPoints[] = {
    {"UnlhaOpenArchive", Address(&OpenArchive)}, {"UnlhaCloseArchive", Address(&CloseArchive)},
    {"UnlhaFindFirst", Address(&FindFirst)},     {"UnlhaFindNext", Address(&FindNext)},
    {"UnlhaExtractMem", Address(&ExtractMem)},
};

// "UNLHA32.DLL" in any case, with or without its folder and extension.
bool IsArchiveLibrary(const std::string& name) {
    std::string base = name.substr(
        name.find_last_of("\\/") == std::string::npos ? 0 : name.find_last_of("\\/") + 1);
    for (char& c : base)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return base == "UNLHA32.DLL" || base == "UNLHA32";
}

void ResetLibrary() {
    for (auto& [h, a] : archives) {
        LzhClose(&a->lzh);
        ReleaseFile(a->hold);
    }
    archives.clear();
    installed = false;
    removed.clear();
    module = nullptr;
    loads = 0;
    calls.clear();
}

ResetHook hook(ResetLibrary);

} // namespace

void InstallArchiveLibrary() {
    installed = true;
}

void RemoveArchiveEntryPoint(const std::string& name) {
    removed.insert(name);
}

std::vector<std::string>& ArchiveCalls() {
    return calls;
}

} // namespace sim

using namespace sim;

HMODULE WINAPI LoadLibraryA(LPCSTR name) {
    if (FailWithLastError("LoadLibraryA"))
        return nullptr;
    if (!name) {
        LastError() = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    if (!installed || !IsArchiveLibrary(name)) {
        Note("LoadLibraryA " + std::string(name) + " -> error 126");
        LastError() = ERROR_MOD_NOT_FOUND;
        return nullptr;
    }
    Note("LoadLibraryA " + std::string(name));
    // A library keeps its address while it stays installed.
    if (!module)
        module = NewHandle();
    if (loads++ == 0)
        TrackOpen(module, "library UNLHA32.DLL");
    return module;
}

FARPROC WINAPI GetProcAddress(HMODULE library, LPCSTR name) {
    if (FailWithLastError("GetProcAddress"))
        return nullptr;
    if (!library || library != module || loads == 0) {
        LastError() = ERROR_MOD_NOT_FOUND;
        return nullptr;
    }
    // An ordinal (a value below 0x10000) names no entry point here.
    const bool named = reinterpret_cast<ULONG_PTR>(name) >= 0x10000;
    if (named && !removed.count(name)) {
        for (const EntryPoint& e : kEntryPoints)
            if (std::string(e.name) == name) {
                Note("GetProcAddress " + std::string(name));
                return e.address;
            }
    }
    Note("GetProcAddress " + (named ? std::string(name) : std::string("ordinal")) + " -> none");
    LastError() = ERROR_PROC_NOT_FOUND;
    return nullptr;
}

BOOL WINAPI FreeLibrary(HMODULE library) {
    DWORD error;
    const bool fail = ShouldFail("FreeLibrary", &error);
    if (!library || library != module || loads == 0) {
        Misuse("FreeLibrary of something that is no loaded library");
        LastError() = ERROR_MOD_NOT_FOUND;
        return FALSE;
    }
    if (--loads == 0)
        TrackClose(module);
    if (fail) {
        LastError() = error;
        return FALSE;
    }
    return TRUE;
}
