// UNLHA32.DLL: the archive library's five stdcall entry points over the portable facade.
// Each export only converts types; the working is in lzh/facade.h's files, tested on the host.
#include "platform/win32.h"
#include "lzh/facade.h"

extern "C" {

HANDLE WINAPI UnlhaOpenArchive(HWND, LPCSTR path, DWORD) {
    // The mode asks that no error box be shown; this library never shows one.
    return reinterpret_cast<HANDLE>(FacadeOpenArchive(path));
}

int WINAPI UnlhaCloseArchive(HANDLE archive) {
    return FacadeCloseArchive(static_cast<FacadeArchive*>(archive));
}

int WINAPI UnlhaFindFirst(HANDLE archive, LPCSTR wildcard, LPVOID info) {
    return FacadeFindFirst(static_cast<FacadeArchive*>(archive), wildcard,
                           static_cast<uint8_t*>(info));
}

int WINAPI UnlhaFindNext(HANDLE archive, LPVOID info) {
    return FacadeFindNext(static_cast<FacadeArchive*>(archive), static_cast<uint8_t*>(info));
}

// The time output is the 32-bit time_t of the callers this library serves.
int WINAPI UnlhaExtractMem(HWND, LPCSTR command, LPBYTE buffer, DWORD size, LPDWORD time,
                           LPWORD attribute, LPDWORD written) {
    return FacadeExtractMem(command, buffer, size, reinterpret_cast<uint32_t*>(time),
                            reinterpret_cast<uint16_t*>(attribute),
                            reinterpret_cast<uint32_t*>(written));
}

} // extern "C"
