// Run-time libraries: UNLHA32.DLL, absent unless a test installs it, then
// answering through its five entry points with the project's LZH reader over
// the archives of the simulated file system.
#include "platform/sim/kernel_internal.h"

#include "lzh/facade.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace sim {

namespace {

// The library's own working (search, wildcard, command, record, decoding)
// runs as it does in the DLL; only its files come from the simulated file
// system, held open like any other file while an archive is.
struct HeldArchive {
    // The id from HoldFile, which keeps the simulated file open until CloseHeld gives it to
    // ReleaseFile.
    int hold;
    // The archive is opened over this memory, so it must stay unchanged until LzhClose has run.
    std::vector<BYTE> bytes;
};
// A map's elements do not move when others are added or erased, so the bytes of one open archive
// stay in place while more archives open.
std::map<const LzhArchive*, HeldArchive> held;

int OpenHeld(LzhArchive* archive, const char* path) {
    DWORD fileError;
    const int hold = HoldFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &fileError);
    // A hold of 0 means failure. The Win32 error in fileError goes no further; the facade sees
    // only LZH_ERR_IO.
    if (!hold)
        return LZH_ERR_IO;
    // The bytes are copied into the map first and opened from there; a local copy would be gone
    // once this function returns.
    HeldArchive& h = held[archive];
    h.hold = hold;
    h.bytes = HeldBytes(hold);
    LzhOpenMemory(archive, h.bytes.data(), h.bytes.size());
    return LZH_OK;
}

void CloseHeld(LzhArchive* archive) {
    // The archive is closed before its entry is erased, because erasing frees the bytes it was
    // opened over. An archive without an entry, as after a failed hold, is simply closed.
    LzhClose(archive);
    auto it = held.find(archive);
    if (it != held.end()) {
        ReleaseFile(it->second.hold);
        held.erase(it);
    }
}

const FacadeFiles simulatedFiles = {OpenHeld, CloseHeld};

std::set<FacadeArchive*> archives;
bool installed = false;
// Names that GetProcAddress is to report as missing although the library is loaded.
std::set<std::string> removed;
// Null until the first successful load, then kept even when loads falls to 0. So a handle equal to
// module does not prove that the library is loaded; loads must be checked too.
HMODULE module = nullptr;
int loads = 0;
std::vector<std::string> calls;

void Call(const std::string& line) {
    calls.push_back(line);
    Note(line);
}

// A stale entry point still runs here; on Windows it would jump into nothing.
void CheckLoaded(const char* function) {
    // The misuse is reported, but the calling entry point then carries on.
    if (loads == 0)
        Misuse(std::string(function) + " called while UNLHA32.DLL is not loaded");
}

// The handle is the archive's own pointer. It is looked up by value before use, so a closed or
// foreign handle gives null without being dereferenced.
FacadeArchive* Find(HANDLE h) {
    FacadeArchive* a = static_cast<FacadeArchive*>(h);
    return archives.count(a) ? a : nullptr;
}

HANDLE WINAPI OpenArchive(HWND, LPCSTR path, DWORD mode) {
    CheckLoaded("UnlhaOpenArchive");
    char modeText[16];
    // Sixteen bytes are enough: "0x", at most eight digits for a DWORD, and the final zero make
    // 11.
    std::snprintf(modeText, sizeof modeText, "0x%lX", static_cast<unsigned long>(mode));
    const std::string line = "UnlhaOpenArchive " + std::string(path ? path : "") + " " + modeText;
    DWORD error;
    FacadeArchive* a = nullptr;
    if (!ShouldFail("UnlhaOpenArchive", &error)) {
        // Set before each open, because ResetLibrary takes the simulated files away again.
        FacadeUseFiles(&simulatedFiles);
        a = FacadeOpenArchive(path);
    }
    if (!a) {
        Call(line + " -> 0");
        Report("UnlhaOpenArchive", path ? path : "", 0);
        return nullptr;
    }
    archives.insert(a);
    TrackOpen(a, std::string("archive ") + path);
    Call(line + " -> ok");
    Report("UnlhaOpenArchive", path, 1);
    return a;
}

int WINAPI CloseArchive(HANDLE archive) {
    CheckLoaded("UnlhaCloseArchive");
    DWORD error;
    // A requested failure changes only the result: the archive is still closed and no longer
    // tracked. With an unknown handle, UNLHA_ERR_HANDLE is returned whether or not a failure was
    // requested.
    const bool fail = ShouldFail("UnlhaCloseArchive", &error);
    int result = UNLHA_ERR_HANDLE;
    if (FacadeArchive* a = Find(archive)) {
        result = FacadeCloseArchive(a);
        archives.erase(a);
        TrackClose(a);
        if (fail)
            result = static_cast<int>(error);
    }
    Call("UnlhaCloseArchive -> " + std::to_string(result));
    Report("UnlhaCloseArchive", "", result);
    return result;
}

// An entry found: its size at byte 0 of the record, its name at byte 26.
void ReportEntry(const char* function, int result, LPVOID info) {
    // Without an observer the record is not decoded at all.
    if (!Observed())
        return;
    uint32_t size = 0;
    std::string name;
    if (result == 0 && info) {
        const uint8_t* record = static_cast<const uint8_t*>(info);
        // Copied byte by byte, since the caller's record need not be aligned for a 32-bit read.
        std::memcpy(&size, record, 4);
        name = reinterpret_cast<const char*>(record + 26);
    }
    Report(function, "", result, 0, size, name);
}

int WINAPI FindFirst(HANDLE archive, LPCSTR wildcard, LPVOID info) {
    CheckLoaded("UnlhaFindFirst");
    DWORD error;
    // A requested failure returns its error code as the library's own result, and the search is
    // not started.
    const int result = ShouldFail("UnlhaFindFirst", &error)
                           ? static_cast<int>(error)
                           : FacadeFindFirst(Find(archive), wildcard, static_cast<uint8_t*>(info));
    Call("UnlhaFindFirst " + std::string(wildcard ? wildcard : "") + " -> " +
         std::to_string(result));
    ReportEntry("UnlhaFindFirst", result, info);
    return result;
}

int WINAPI FindNext(HANDLE archive, LPVOID info) {
    CheckLoaded("UnlhaFindNext");
    DWORD error;
    const int result = ShouldFail("UnlhaFindNext", &error)
                           ? static_cast<int>(error)
                           : FacadeFindNext(Find(archive), static_cast<uint8_t*>(info));
    Call("UnlhaFindNext -> " + std::to_string(result));
    ReportEntry("UnlhaFindNext", result, info);
    return result;
}

int WINAPI ExtractMem(HWND, LPCSTR command, LPBYTE buffer, DWORD size, LPDWORD time,
                      LPWORD attribute, LPDWORD written) {
    CheckLoaded("UnlhaExtractMem");
    // Cleared first, so a requested failure also leaves a count of 0 rather than the caller's old
    // value.
    if (written)
        *written = 0;
    DWORD error;
    int result;
    if (ShouldFail("UnlhaExtractMem", &error)) {
        result = static_cast<int>(error);
    } else {
        // The command names its archive itself, so this call may come without any UnlhaOpenArchive
        // before it and must set the files too.
        FacadeUseFiles(&simulatedFiles);
        result = FacadeExtractMem(command, buffer, size, time, attribute, written);
    }
    Call("UnlhaExtractMem " + std::string(command ? command : "") + " size " +
         std::to_string(size) + " -> " + std::to_string(result));
    // A size of -1 in the report means that the caller gave no place for the count. The contents
    // are shown only after success.
    if (Observed())
        Report("UnlhaExtractMem", command ? command : "", result, 0, written ? *written : -1,
               result == 0 && buffer ? Head(buffer, written ? *written : size) : "");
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

const EntryPoint entryPoints[] = {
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
    // The archives are closed while the simulated files are still in use, so that CloseHeld can
    // release their holds. The facade is called directly because CloseArchive would erase from the
    // set during this loop.
    for (FacadeArchive* a : archives)
        FacadeCloseArchive(a);
    archives.clear();
    FacadeUseFiles(nullptr);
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

// Takes effect at the next GetProcAddress; an address fetched earlier keeps working. The name must
// match in case.
void RemoveArchiveEntryPoint(const std::string& name) {
    removed.insert(name);
}

std::vector<std::string>& ArchiveCalls() {
    return calls;
}

} // namespace sim

using namespace sim;

HMODULE WINAPI LoadLibraryA(LPCSTR name) {
    if (FailWithLastError("LoadLibraryA")) {
        Report("LoadLibraryA", name ? name : "", 0, LastError());
        return nullptr;
    }
    if (!name) {
        LastError() = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    // Every other library is refused as well, user32 and advapi32 included: those are reached
    // through GetModuleHandleA.
    if (!installed || !IsArchiveLibrary(name)) {
        Note("LoadLibraryA " + std::string(name) + " -> error 126");
        LastError() = ERROR_MOD_NOT_FOUND;
        Report("LoadLibraryA", name, 0, ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    Note("LoadLibraryA " + std::string(name));
    Report("LoadLibraryA", name, 1);
    // A library keeps its address while it stays installed.
    if (!module)
        module = NewHandle();
    // Only the step from 0 to 1 is tracked. A second load returns the same handle and raises the
    // count to 2.
    if (loads++ == 0)
        TrackOpen(module, "library UNLHA32.DLL");
    return module;
}

FARPROC WINAPI GetProcAddress(HMODULE library, LPCSTR name) {
    if (FailWithLastError("GetProcAddress"))
        return nullptr;
    // System modules come first because they need no load and have no count.
    if (IsSystemModule(library)) {
        // Windows passes an ordinal as a small number in place of the pointer, so name must not be
        // read as text until this test has passed.
        const bool named = reinterpret_cast<ULONG_PTR>(name) >= 0x10000;
        FARPROC function = named ? SystemFunction(library, name) : nullptr;
        Note("GetProcAddress " + std::string(named ? name : "ordinal") +
             (function ? "" : " -> none"));
        if (!function)
            LastError() = ERROR_PROC_NOT_FOUND;
        return function;
    }
    if (!library || library != module || loads == 0) {
        LastError() = ERROR_MOD_NOT_FOUND;
        return nullptr;
    }
    // An ordinal (a value below 0x10000) names no entry point here.
    const bool named = reinterpret_cast<ULONG_PTR>(name) >= 0x10000;
    if (named && !removed.count(name)) {
        for (const EntryPoint& e : entryPoints)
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
    // After two loads the first FreeLibrary leaves the count at 1 and the library tracked; the
    // second reaches 0 and closes it.
    if (--loads == 0)
        TrackClose(module);
    // A requested failure is reported only after the count has gone down, so the caller must not
    // free again to make up for it.
    if (fail) {
        LastError() = error;
        return FALSE;
    }
    return TRUE;
}
