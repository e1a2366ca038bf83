// The simulation's own bookkeeping: faults, handles, records, the program's
// misuses and the reset.
#include "platform/sim/sim_internal.h"

#include <cstdio>
#include <map>

namespace sim {

namespace {

struct Fault {
    std::string function;
    DWORD error;
    int skip;
    int times;
};

std::vector<Fault> faults;
std::map<std::string, int> calls;
std::map<HANDLE, std::string> openObjects;
std::vector<MessageBoxRecord> boxes;
std::vector<HWND> foreground;
std::vector<std::string> trace;
std::vector<std::string> misuses;
std::vector<HANDLE> misuseLines; // their lines in OpenObjects()
const ULONG_PTR firstHandle = 0x100;
ULONG_PTR nextHandle = firstHandle;
DWORD lastError = 0;

} // namespace

std::function<int(const MessageBoxRecord&)> onMessageBox;

void FailNext(const std::string& function, DWORD error, int skip, int times) {
    faults.push_back({function, error, skip, times});
}

bool ShouldFail(const char* function, DWORD* error) {
    calls[function]++;
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (it->function != function)
            continue;
        if (it->skip > 0) {
            it->skip--;
            return false;
        }
        *error = it->error;
        if (--it->times <= 0)
            faults.erase(it);
        return true;
    }
    return false;
}

void ClearFaults(const std::string& function) {
    for (auto it = faults.begin(); it != faults.end();)
        it = it->function == function ? faults.erase(it) : it + 1;
}

int CallCount(const std::string& function) {
    auto it = calls.find(function);
    return it == calls.end() ? 0 : it->second;
}

HANDLE NewHandle() {
    nextHandle += 4;
    return reinterpret_cast<HANDLE>(nextHandle);
}

void TrackOpen(HANDLE h, const std::string& what) {
    openObjects[h] = what;
}

void TrackClose(HANDLE h) {
    openObjects.erase(h);
}

std::vector<std::string> OpenObjects() {
    std::vector<std::string> out;
    for (auto& [h, what] : openObjects)
        out.push_back(what);
    return out;
}

void Misuse(const std::string& what) {
    misuses.push_back(what);
    HANDLE line = NewHandle();
    misuseLines.push_back(line);
    TrackOpen(line, "misuse: " + what);
}

std::vector<std::string>& Misuses() {
    return misuses;
}

void ClearMisuses() {
    for (HANDLE line : misuseLines)
        TrackClose(line);
    misuseLines.clear();
    misuses.clear();
}

std::vector<MessageBoxRecord>& MessageBoxes() {
    return boxes;
}

std::vector<HWND>& ForegroundCalls() {
    return foreground;
}

std::vector<std::string>& Trace() {
    return trace;
}

void Note(const std::string& line) {
    trace.push_back(line);
}

std::string SystemErrorText(DWORD code) {
    char text[64];
    std::snprintf(text, sizeof text, "システム エラー %lu です。\r\n",
                  static_cast<unsigned long>(code));
    return text;
}

void Reset() {
    faults.clear();
    calls.clear();
    openObjects.clear();
    boxes.clear();
    foreground.clear();
    trace.clear();
    misuses.clear();
    misuseLines.clear();
    onMessageBox = nullptr;
    nextHandle = firstHandle;
    lastError = 0;
    for (auto& reset : ResetHooks())
        reset();
}

std::vector<void (*)()>& ResetHooks() {
    static std::vector<void (*)()> hooks;
    return hooks;
}

DWORD& LastError() {
    return lastError;
}

} // namespace sim

DWORD WINAPI GetLastError() {
    return sim::LastError();
}

void WINAPI SetLastError(DWORD error) {
    sim::LastError() = error;
}
