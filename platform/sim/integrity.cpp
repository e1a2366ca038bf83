// User Interface Privilege Isolation: the integrity level of each simulated
// process, the message filter that lets a message through to a window of a
// higher level, the token that says whether a process runs elevated, and
// user32's two filter functions, present or absent as on the system
// simulated; both modules, user32 and advapi32, as GetModuleHandleA finds
// them.
#include "platform/sim/windows_internal.h"

#include <map>
#include <set>

namespace sim {

namespace {

// Holds just the processes that SetIntegrity has named; Level answers MediumIntegrity for the
// others.
std::map<int, DWORD> levels;
// Filled by FilterEx, but LetThrough's lookups also add empty sets here, so an entry alone does
// not mean that a window lets something through.
std::map<HWND, std::set<UINT>> windowFilters;
std::map<int, std::set<UINT>> processFilters;
std::map<HANDLE, int> tokens; // token handle -> its process
// While a flag is false, SystemFunction hands out no address for that function, so the program
// meets a system that lacks it.
bool filterEx = false, filterPlain = false;
// These values serve only as identities to compare; nothing here reads memory through them. They
// must stay distinct, since SystemFunction tells the modules apart by them.
HMODULE const user32 = reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(0x77D40000));
HMODULE const advapi32 = reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(0x77DD0000));
HMODULE const winmm = reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(0x76B40000));

DWORD Level(int pid) {
    auto it = levels.find(pid);
    return it == levels.end() ? MediumIntegrity : it->second;
}

void ResetIntegrity() {
    levels.clear();
    windowFilters.clear();
    processFilters.clear();
    tokens.clear();
    filterEx = filterPlain = false;
}

ResetHook hook(ResetIntegrity);

BOOL WINAPI FilterEx(HWND window, UINT message, DWORD action, PCHANGEFILTERSTRUCT) {
    Note("ChangeWindowMessageFilterEx " + std::to_string(message) + " " + std::to_string(action));
    WindowState* s = Window(window);
    // A process can open only its own windows, and only by allowing; other actions fail and leave
    // the filter as it was.
    if (!s || s->process != CurrentProcess() || action != MSGFLT_ALLOW) {
        LastError() = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    windowFilters[window].insert(message);
    return TRUE;
}

BOOL WINAPI FilterPlain(UINT message, DWORD flag) {
    Note("ChangeWindowMessageFilter " + std::to_string(message) + " " + std::to_string(flag));
    if (flag != MSGFLT_ADD) {
        LastError() = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    // Kept by process, so it also covers windows created after the call: LetThrough looks up the
    // owner when a message arrives.
    processFilters[CurrentProcess()].insert(message);
    return TRUE;
}

// The caller must cast the result back to the function's real signature before calling it.
template <typename F> FARPROC Address(F* function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

} // namespace

void SetIntegrity(int pid, DWORD level) {
    levels[pid] = level;
}

void SetMessageFilterFunctions(bool ex, bool plain) {
    filterEx = ex;
    filterPlain = plain;
}

// One filter is enough, the window's own or that of its process. An unknown window lets nothing
// through.
bool LetThrough(HWND window, UINT message) {
    WindowState* s = Window(window);
    return s && (windowFilters[window].count(message) || processFilters[s->process].count(message));
}

bool MessageRefused(HWND window, UINT message) {
    // Only a sender of a lower level can be refused, and only from WM_USER up. On version 6, a
    // medium process sending WM_USER + 1 to a high one depends on LetThrough, while WM_CLOSE
    // passes, as does anything between equal levels.
    WindowState* s = Window(window);
    // Before Vista there is no such isolation.
    if (!s || SystemMajorVersion() < 6 || Level(CurrentProcess()) >= Level(s->process) ||
        message < WM_USER)
        return false;
    return !LetThrough(window, message);
}

bool IsSystemModule(HMODULE module) {
    return module == user32 || module == advapi32 || module == winmm;
}

FARPROC SystemFunction(HMODULE module, const std::string& name) {
    if (module == user32 && name == "ChangeWindowMessageFilterEx" && filterEx)
        return Address(&FilterEx);
    if (module == user32 && name == "ChangeWindowMessageFilter" && filterPlain)
        return Address(&FilterPlain);
    if (module == advapi32 && name == "OpenProcessToken")
        return Address(&OpenProcessToken);
    if (module == advapi32 && name == "GetTokenInformation")
        return Address(&GetTokenInformation);
    if (module == winmm && name == "mciGetErrorStringW")
        return Address(&mciGetErrorStringW);
    return nullptr;
}

// False means that h is no token and nothing was changed. The tracker hears only of handles that
// were really open.
bool CloseTokenHandle(HANDLE h) {
    if (!tokens.erase(h))
        return false;
    TrackClose(h);
    return true;
}

} // namespace sim

using namespace sim;

HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
    if (FailWithLastError("GetModuleHandleA"))
        return nullptr;
    std::string n = name ? name : "";
    // Folds ASCII letters only, so the result does not depend on the locale. "USER32.DLL" becomes
    // "user32.dll" and matches; a name with a folder does not.
    for (char& c : n)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (n == "user32.dll" || n == "user32")
        return user32;
    if (n == "advapi32.dll" || n == "advapi32")
        return advapi32;
    if (n == "winmm.dll" || n == "winmm")
        return winmm;
    LastError() = ERROR_MOD_NOT_FOUND;
    return nullptr;
}

BOOL WINAPI OpenProcessToken(HANDLE process, DWORD access, PHANDLE token) {
    if (FailWithLastError("OpenProcessToken"))
        return FALSE;
    if (process != GetCurrentProcess() || !(access & TOKEN_QUERY) || !token) {
        LastError() = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    *token = NewHandle();
    // The token remembers the process, not its level, so a later SetIntegrity changes what an open
    // token reports.
    tokens[*token] = CurrentProcess();
    TrackOpen(*token, "token (process " + std::to_string(CurrentProcess()) + ")");
    return TRUE;
}

BOOL WINAPI GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID information,
                                DWORD size, PDWORD returned) {
    if (FailWithLastError("GetTokenInformation"))
        return FALSE;
    auto it = tokens.find(token);
    if (it == tokens.end()) {
        LastError() = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    // Systems before Vista know no elevation.
    if (kind != TokenElevation || SystemMajorVersion() < 6) {
        LastError() = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    // Written before the buffer is checked, so a caller can pass no buffer, get
    // ERROR_INSUFFICIENT_BUFFER and still learn the size it needs.
    if (returned)
        *returned = sizeof(TOKEN_ELEVATION);
    if (!information || size < sizeof(TOKEN_ELEVATION)) {
        LastError() = ERROR_INSUFFICIENT_BUFFER;
        return FALSE;
    }
    static_cast<TOKEN_ELEVATION*>(information)->TokenIsElevated =
        Level(it->second) >= HighIntegrity;
    return TRUE;
}
