// The simulation's own bookkeeping, shared by its files and never seen by
// tests: faults, handles, the trace, the misuse record and the reset.
#pragma once

#include "platform/sim/sim.h"
#include "lzh/cp932.h"

#include <string>
#include <vector>

// Win32 ids that the simulation answers with but the program never names,
// so platform/host leaves them out.
#define ERROR_BAD_NETPATH 53L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_NAME 123L
#define ERROR_NEGATIVE_SEEK 131L
#define ERROR_DISCARDED 157L
#define ERROR_NOT_LOCKED 158L
#define ERROR_INVALID_ADDRESS 487L
#define ERROR_NOACCESS 998L
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#define ERROR_MAPPED_ALIGNMENT 1132L
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define IDLE_PRIORITY_CLASS 0x00000040
#define REALTIME_PRIORITY_CLASS 0x00000100
#define BELOW_NORMAL_PRIORITY_CLASS 0x00004000
#define ABOVE_NORMAL_PRIORITY_CLASS 0x00008000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_CLOSE 0xF060
#define SC_RESTORE 0xF120
#define MOD_MIDIPORT 1
#define MOD_MAPPER 5
#define MCIERR_MISSING_PARAMETER (MCIERR_BASE + 17)
#define MCIERR_UNSUPPORTED_FUNCTION (MCIERR_BASE + 18)
#define MCIERR_NULL_PARAMETER_BLOCK (MCIERR_BASE + 41)
#define MCI_SEQ_MAPPER 65535
#define CDERR_STRUCTSIZE 0x0001
#define FNERR_BUFFERTOOSMALL 0x3003

namespace sim {

// Each part of the simulation registers how it returns to a fresh boot.
std::vector<void (*)()>& ResetHooks();
struct ResetHook {
    explicit ResetHook(void (*reset)()) {
        ResetHooks().push_back(reset);
    }
};

// True when this call of `function` is to fail (with the error in *error);
// every call counts for CallCount.
bool ShouldFail(const char* function, DWORD* error);
// Counts towards the bounds (SetBounds): every simulated call, and the
// message calls that cannot fail.
void Tick();
// Where another process may take its turn (scheduler.cpp): every Tick.
void SwitchPoint();
// A call that cannot fail is still counted, and a fault asked for it is used up.
inline void CountCall(const char* function) {
    DWORD ignored;
    ShouldFail(function, &ignored);
}

DWORD& LastError();
// Parks the running process's last error and takes the next one's.
void SwitchLastError(int from, int to);

// The current process has posted its quit message and its loop has not
// taken it yet: a modal wait that starts now ends at once, as on Windows.
bool QuitPending();

// True on the 9x family (Windows 95, 98, Me).
bool Windows9x();
// A wide call that the 9x family has only as a stub: true there (the call
// is counted, the last error is ERROR_CALL_NOT_IMPLEMENTED), and the call
// must fail as that function fails. Every wide function of the simulation
// that 9x lacks asks it first.
bool WideStubbed(const char* function);

// The kernel's records of a process that has exited.
void ForgetProcess(int pid);

// True (with the error set as last error) when the call is to fail.
inline bool FailWithLastError(const char* function) {
    DWORD error;
    if (!ShouldFail(function, &error))
        return false;
    LastError() = error;
    return true;
}

// Each simulated object gets a small distinct handle value, so that values
// stored in 32-bit fields survive as on 32-bit Windows.
HANDLE NewHandle();
// The line of OpenObjects() for `h`, set again when what it holds changes.
void TrackOpen(HANDLE h, const std::string& what);
void TrackClose(HANDLE h);

// A line of Trace().
void Note(const std::string& line);

// Tells the observer of the program's calls (onCall), if there is one; the
// fields as sim.h lists them.
inline bool Observed() {
    return static_cast<bool>(onCall);
}
void Report(const char* function, const std::string& object, long long result, DWORD error = 0,
            long long number = 0, const std::string& data = {}, bool begins = false);
// The first bytes of what was read, for a report.
std::string Head(const void* bytes, size_t size);

// A fault of the program that Windows would not necessarily report: kept in
// Misuses() and shown as a line of OpenObjects(), so every test sees it.
void Misuse(const std::string& what);

// The major version that GetVersionExA reports, asked without a call.
DWORD SystemMajorVersion();

// User Interface Privilege Isolation (integrity.cpp): a message from the
// current process that the window's higher integrity refuses; the handles
// of user32 and advapi32 and the functions GetProcAddress finds in them
// (the filter functions, the token's; nullptr when absent); CloseHandle for
// a token, false when h is none.
bool MessageRefused(HWND window, UINT message);
bool IsSystemModule(HMODULE module);
FARPROC SystemFunction(HMODULE module, const std::string& name);
bool CloseTokenHandle(HANDLE h);

// Dispatches what has reached the current process's queue, as every modal
// wait of Windows does (message boxes, dialogs, menus, the open-file dialog).
void RunModalLoop();

} // namespace sim
