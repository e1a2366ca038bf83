// The process and the system around it: the version Windows reports, the
// priority class and error mode of each process, and Sleep on a virtual clock.
#include "platform/sim/kernel_internal.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace sim {

namespace {

// The starting values describe Windows NT 4.0. ResetProcess repeats them, so a changed default has
// to be changed in both places.
DWORD majorVersion = 4, minorVersion = 0, platformId = VER_PLATFORM_WIN32_NT;
std::set<std::string> wideOn9x;
// Holds an entry only for a process that has called SetPriorityClass; a process without one reads
// as NORMAL_PRIORITY_CLASS. errorModes works the same way with 0 as its default.
std::map<int, DWORD> priorities;
std::map<int, UINT> errorModes;
// Virtual milliseconds. Only PassTime and Sleep move it forward, and as a DWORD it wraps to 0
// after 0xFFFFFFFF, so compare times by unsigned difference.
DWORD clock = 0;

// The empty string for an unknown value doubles as the validity test in SetPriorityClass, so a
// class added here is also accepted there.
std::string PriorityName(DWORD c) {
    switch (c) {
    case IDLE_PRIORITY_CLASS: return "IDLE_PRIORITY_CLASS";
    case BELOW_NORMAL_PRIORITY_CLASS: return "BELOW_NORMAL_PRIORITY_CLASS";
    case NORMAL_PRIORITY_CLASS: return "NORMAL_PRIORITY_CLASS";
    case ABOVE_NORMAL_PRIORITY_CLASS: return "ABOVE_NORMAL_PRIORITY_CLASS";
    case HIGH_PRIORITY_CLASS: return "HIGH_PRIORITY_CLASS";
    case REALTIME_PRIORITY_CLASS: return "REALTIME_PRIORITY_CLASS";
    default: return "";
    }
}

void ResetProcess() {
    majorVersion = 4;
    minorVersion = 0;
    platformId = VER_PLATFORM_WIN32_NT;
    wideOn9x.clear();
    priorities.clear();
    errorModes.clear();
    clock = 0;
    onSleep = nullptr;
}

ResetHook hook(ResetProcess);

} // namespace

std::function<void(DWORD)> onSleep;

// A platform of 0 means "work it out from the numbers": 4.10 gives the 9x family, 5.0 gives NT.
// Any other platform value is taken as it is, even if it doesn't match the numbers.
void SetWindowsVersion(DWORD major, DWORD minor, DWORD platform) {
    majorVersion = major;
    minorVersion = minor;
    // Windows 98 (4.10) and Me (4.90) report the 9x family; 4.0 is NT 4.0
    // unless the test asks for Windows 95.
    if (platform == 0)
        platform = major == 4 && (minor == 10 || minor == 90) ? VER_PLATFORM_WIN32_WINDOWS
                                                              : VER_PLATFORM_WIN32_NT;
    platformId = platform;
}

bool Windows9x() {
    return platformId == VER_PLATFORM_WIN32_WINDOWS;
}

// Adds to the functions named earlier; only a reset empties the set.
void SetWideCallsOn9x(const std::vector<std::string>& functions) {
    wideOn9x.insert(functions.begin(), functions.end());
}

// Returns true when the call must stop here, with the call counted, the last error set and a note
// made. On false nothing has been recorded, and the wide function goes on with its own work.
bool WideStubbed(const char* function) {
    // What the 9x family implements of the wide calls.
    static const std::set<std::string> implemented = {
        "MessageBoxW",           "MessageBoxExW",       "TextOutW",
        "ExtTextOutW",           "GetCharWidthW",       "GetTextExtentPointW",
        "GetTextExtentExPointW", "MultiByteToWideChar", "WideCharToMultiByte"};
    if (!Windows9x() || implemented.count(function) || wideOn9x.count(function))
        return false;
    CountCall(function);
    LastError() = ERROR_CALL_NOT_IMPLEMENTED;
    Note(std::string(function) + " -> not implemented");
    return true;
}

DWORD PriorityClass() {
    auto it = priorities.find(CurrentProcess());
    return it == priorities.end() ? NORMAL_PRIORITY_CLASS : it->second;
}

UINT ErrorMode() {
    auto it = errorModes.find(CurrentProcess());
    return it == errorModes.end() ? 0 : it->second;
}

// Without this, a later process given the same pid would start with the old one's priority and
// error mode instead of the defaults.
void ForgetProcess(int pid) {
    priorities.erase(pid);
    errorModes.erase(pid);
}

DWORD VirtualTime() {
    return clock;
}

void PassTime(DWORD milliseconds) {
    clock += milliseconds;
}

DWORD SystemMajorVersion() {
    return majorVersion;
}

} // namespace sim

using namespace sim;

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
    if (FailWithLastError("GetVersionExA"))
        return FALSE;
    // The record's size field must name the plain record or its extended form.
    if (!info || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) &&
                  info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) + 8)) {
        LastError() = ERROR_INSUFFICIENT_BUFFER;
        return FALSE;
    }
    // Saved first because the memset below clears the size field along with the rest, and the
    // caller expects it back unchanged.
    const DWORD size = info->dwOSVersionInfoSize;
    std::memset(info, 0, sizeof *info);
    info->dwOSVersionInfoSize = size;
    info->dwMajorVersion = majorVersion;
    info->dwMinorVersion = minorVersion;
    // On the 9x family this value is replaced just below. For 4.10 that gives (4 << 24) | (10 <<
    // 16) | 2222, which is 0x040A08AE.
    info->dwBuildNumber = majorVersion == 4 ? 1381 : majorVersion == 3 ? 1057 : 2600;
    // The 9x family keeps its version in the build number's high word too.
    if (platformId == VER_PLATFORM_WIN32_WINDOWS)
        info->dwBuildNumber = (majorVersion << 24) | (minorVersion << 16) |
                              (minorVersion == 10   ? 2222
                               : minorVersion == 90 ? 3000
                                                    : 950);
    info->dwPlatformId = platformId;
    return TRUE;
}

HANDLE WINAPI GetCurrentProcess() {
    CountCall("GetCurrentProcess");
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); // the pseudo handle
}

BOOL WINAPI SetPriorityClass(HANDLE process, DWORD priorityClass) {
    if (FailWithLastError("SetPriorityClass"))
        return FALSE;
    // Only the value GetCurrentProcess returns is accepted, which is why the class can be stored
    // under CurrentProcess() without looking the handle up.
    if (process != reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1))) {
        LastError() = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    const std::string name = PriorityName(priorityClass);
    if (name.empty()) {
        LastError() = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    priorities[CurrentProcess()] = priorityClass;
    Note("SetPriorityClass " + name);
    Report("SetPriorityClass", name, 1, 0, priorityClass);
    return TRUE;
}

// Reports twice, before and after the time passes. With the clock at 100, Sleep(50) returns once
// it has reached 150, whether other processes ran in between or not.
void WINAPI Sleep(DWORD milliseconds) {
    CountCall("Sleep");
    Note("Sleep " + std::to_string(milliseconds));
    Report("Sleep", "", 0, 0, milliseconds, "", true);
    if (Interleaving()) {
        // The others go on until the clock has reached the sleep's end; the
        // thread takes no messages meanwhile.
        const DWORD wake = clock + milliseconds;
        // Here the hook runs before the wait, with the clock still at the start of the sleep. The
        // wake-up time is already fixed, so time the hook passes counts towards the sleep.
        if (onSleep)
            onSleep(milliseconds);
        WaitUntil(nullptr, true, wake, false);
        MidiAfterSleep();
    } else {
        // With no other process to run, the whole sleep passes in one step, and the hook sees the
        // clock at its end.
        clock += milliseconds;
        MidiAfterSleep();
        if (onSleep)
            onSleep(milliseconds);
    }
    Report("Sleep", "", 0, 0, milliseconds);
}

// Reading the time doesn't move it: a loop that polls this ends only if something else advances
// the clock.
DWORD WINAPI GetTickCount() {
    CountCall("GetTickCount");
    return clock;
}

UINT WINAPI SetErrorMode(UINT mode) {
    CountCall("SetErrorMode");
    const UINT previous = ErrorMode();
    errorModes[CurrentProcess()] = mode;
    // Large enough for the longest line: 15 characters of text, 8 hex digits and the terminator.
    char line[32];
    std::snprintf(line, sizeof line, "SetErrorMode 0x%X", mode);
    Note(line);
    return previous;
}
