// The simulated kernel as tests see it: files and folders, memory blocks,
// named objects, version, priority, waits and the archive library.
#pragma once

#include "platform/sim/sim.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// --- Files and folders ----------------------------------------------------------
// Paths are CP932 bytes, ASCII letters in any case; relative paths resolve
// against the current folder, "A:NAME" against the root of drive A (or the
// current folder when it is on A). After Reset the folders C:\, C:\CUR\ (the
// current folder) and C:\TEMP\ (the temp folder) exist. Missing folders on the
// way are created; a drive exists once something is added on it.
void AddFile(const std::string& path, const std::vector<BYTE>& bytes);
void AddFolder(const std::string& path);
bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
std::optional<std::vector<BYTE>> FileBytes(const std::string& path);
// Removes a file or an empty folder as another program would, open or not.
void RemoveFile(const std::string& path);
void SetCurrentFolder(const std::string& folder);
std::string CurrentFolder();
// What GetTempPathA answers (a trailing backslash is added); the folder is
// not created, so a test can name one that does not exist.
void SetTempFolder(const std::string& folder);
// Wide names (UTF-16) beside the CP932 ones, for files whose names CP932
// cannot write: an absolute path "X:\..." whose folders are made on the way.
// Each new component that is no 8.3 name gets a short name as Windows makes
// it ("Déjà vu.mid" DJVU~1.MID, "Deja vu.mid" DEJAVU~1.MID), by which the A
// calls reach it; FindFirstFileA shows such a name by its best fit.
void AddFileW(const std::u16string& path, const std::vector<BYTE>& bytes);
void AddFolderW(const std::u16string& path);
// Windows may have 8.3 names switched off (Wine always makes them): what is
// added from then on gets none. On again at Reset.
void SetShortNames(bool on);
// The short name of what the path names, "" when none.
std::string ShortNameOf(const std::string& path);
// What GetTempPathW answers; GetTempPathA then gives its best fit.
void SetTempFolderW(const std::u16string& folder);
// Every file that CreateFileA opened or created, by its full path (names
// beyond CP932 in UTF-8), in order.
std::vector<std::string>& OpenedFiles();
// Called at each of those opens, with the same path, while the program is
// inside the call and its records show why it opens the file.
extern std::function<void(const std::string& path)> onFileOpened;
// The full path that `path` names, as stored when it exists, "" when it
// cannot name a file at all.
std::string FullPath(const std::string& path);
// FullPath and FileBytes of a path as the program's A calls give it: bytes of
// the ANSI code page.
std::string FullPathAnsi(const std::string& path);
std::optional<std::vector<BYTE>> FileBytesAnsi(const std::string& path);
// How many handles of the program are open on the file.
int OpenFileCount(const std::string& path);

// --- Command line ----------------------------------------------------------------
// What GetCommandLineW gives the current process, the program's name
// included; "\"C:\RONDELAY\RONDELAY.EXE\"" alone until set. GetCommandLineA
// gives its best fit, as NT does. sim::FailNext("GetCommandLineW", any)
// makes the next call give NULL.
void SetCommandLine(const std::u16string& line);
// A process started with these ANSI (CP932) bytes, as the 9x family starts
// every process: GetCommandLineA gives them as they are, GetCommandLineW
// (where it is no stub) their wide form.
void SetAnsiCommandLine(const std::string& line);
// The same with a CP932 argument after the program's quoted name.
void SetArgument(const std::string& argument);

// --- Global memory --------------------------------------------------------------
struct MemoryBlock {
    HGLOBAL handle;
    UINT flags;
    SIZE_T size;
    int locks;
};
std::vector<MemoryBlock> MemoryBlocks();
// Allocations beyond this many bytes in use fail with ERROR_NOT_ENOUGH_MEMORY
// (default 64 MiB), so a size from a hostile field cannot take the host down.
void SetMemoryLimit(SIZE_T bytes);

// --- Named objects, version, priority, waits ----------------------------------
// Mutexes and file mappings share one namespace, across processes; names are
// compared exactly, as Windows does. An object lives while a handle (or, for a
// mapping, a view) of any process is open.
bool NamedObjectExists(const std::string& name);
// The contents of a named mapping, all of its bytes.
std::optional<std::vector<BYTE>> SharedMemory(const std::string& name);

// What GetVersionExA reports (default 4.0, NT). The platform id is the one
// that version reports: the 9x family (VER_PLATFORM_WIN32_WINDOWS) for 4.10
// (Windows 98) and 4.90 (Me), NT otherwise; 4.0 with
// VER_PLATFORM_WIN32_WINDOWS is Windows 95. On the 9x family the wide calls
// are stubs that fail with ERROR_CALL_NOT_IMPLEMENTED, but for MessageBoxW,
// MessageBoxExW, TextOutW, ExtTextOutW, GetCharWidthW, GetTextExtentPointW,
// GetTextExtentExPointW and the two conversions, and those named with
// SetWideCallsOn9x (an extra layer that implements a few more).
void SetWindowsVersion(DWORD major, DWORD minor = 0, DWORD platformId = 0);
void SetWideCallsOn9x(const std::vector<std::string>& functions);
// The priority class of the current process (NORMAL_PRIORITY_CLASS at start).
DWORD PriorityClass();
// The error mode of the current process (0 at start). Each SetErrorMode is
// traced ("SetErrorMode 0x8000"), as are LoadLibraryA ("LoadLibraryA
// UNLHA32.DLL", " -> error 126" when absent) and GetProcAddress
// ("GetProcAddress UnlhaFindFirst", " -> none" when missing).
UINT ErrorMode();

// Sleep never waits: a virtual clock advances and the call is traced
// ("Sleep 500"). The hook runs during each wait, as the world outside would
// act meanwhile (another process, the end of a song).
DWORD VirtualTime();
extern std::function<void(DWORD milliseconds)> onSleep;
// Time passes without the program doing anything (the user reads a box, a
// hung window keeps a sender waiting). GetTickCount reads the same clock.
void PassTime(DWORD milliseconds);

// --- The archive library UNLHA32.DLL ------------------------------------------
// Absent after Reset. Installed, it answers with the project's LZH reader
// over the archives of the simulated file system.
void InstallArchiveLibrary();
// The library then lacks this entry point ("UnlhaExtractMem", ...).
void RemoveArchiveEntryPoint(const std::string& name);
// Every call of its five entry points in order, e.g.
// "UnlhaOpenArchive C:\A.LZH 0x800000 -> ok", "UnlhaFindFirst *.MID -> 0",
// "UnlhaExtractMem -n "C:\A.LZH" "A.MID" size 101 -> 0". A call fails with
// sim::FailNext("UnlhaFindFirst", result): the result is what it returns.
std::vector<std::string>& ArchiveCalls();

} // namespace sim
