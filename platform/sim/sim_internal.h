// The simulation's own bookkeeping, shared by its files and never seen by
// tests: faults, handles, the trace, the misuse record and the reset.
#pragma once

#include "platform/sim/sim.h"

#include <string>
#include <vector>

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
// A call that cannot fail is still counted, and a fault asked for it is used up.
inline void CountCall(const char* function) {
    DWORD ignored;
    ShouldFail(function, &ignored);
}

DWORD& LastError();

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

// A fault of the program that Windows would not necessarily report: kept in
// Misuses() and shown as a line of OpenObjects(), so every test sees it.
void Misuse(const std::string& what);

// Dispatches what has reached the current process's queue, as every modal
// wait of Windows does (message boxes, dialogs, menus, the open-file dialog).
void RunModalLoop();

// CP932 lead bytes (81-9F, E0-FC): the next byte belongs to the same
// character, even when it looks like a backslash or an ASCII letter.
inline bool IsCp932LeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

} // namespace sim
