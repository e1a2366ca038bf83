// The loader's half of the delay-loaded imports (COMDLG32 and SHELL32): the
// first call of such a function comes here through its thunk, and the DLL is
// loaded, the function found and its slot set, so later calls go straight to
// it. Only what the import tables of binutils' dlltool hold is handled: names
// and ordinals, addresses relative to the image. Windows build only.
#include <windows.h>
#include <delayimp.h>

extern "C" IMAGE_DOS_HEADER __ImageBase;

extern "C" FARPROC WINAPI __delayLoadHelper2(PCImgDelayDescr import, FARPROC* slot) {
    char* base = reinterpret_cast<char*>(&__ImageBase);
    const char* dllName = base + import->rvaDLLName;
    HMODULE* module = reinterpret_cast<HMODULE*>(base + import->rvaHmod);
    FARPROC* slots = reinterpret_cast<FARPROC*>(base + import->rvaIAT);
    const IMAGE_THUNK_DATA* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->rvaINT);
    const IMAGE_THUNK_DATA& name = names[slot - slots];

    if (!*module)
        *module = LoadLibraryA(dllName);
    FARPROC function = nullptr;
    if (*module) {
        const char* wanted =
            IMAGE_SNAP_BY_ORDINAL(name.u1.Ordinal)
                ? MAKEINTRESOURCEA(IMAGE_ORDINAL(name.u1.Ordinal))
                : reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + name.u1.AddressOfData)->Name;
        function = GetProcAddress(*module, wanted);
    }
    // A system DLL without its function leaves nothing sound to go on with;
    // say which one, rather than jump nowhere.
    if (!function)
        FatalAppExitA(0, dllName);
    *slot = function;
    return function;
}
