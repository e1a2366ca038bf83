// Shared between the files of the simulation, never seen by tests.
#pragma once

#include "platform/sim/sim.h"

namespace sim {

// Each part of the simulation registers how it returns to a fresh boot.
std::vector<void (*)()>& ResetHooks();
struct ResetHook {
    explicit ResetHook(void (*reset)()) {
        ResetHooks().push_back(reset);
    }
};

DWORD& LastError();

// Dispatches what has reached the current process's queue, as every modal
// wait of Windows does (message boxes, dialogs, menus, the open-file dialog).
void RunModalLoop();

// True (with the error set as last error) when the call is to fail.
inline bool FailWithLastError(const char* function) {
    DWORD error;
    if (!ShouldFail(function, &error))
        return false;
    LastError() = error;
    return true;
}

} // namespace sim
