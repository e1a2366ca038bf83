// The simulation's own bookkeeping: faults, handles, records, the program's
// misuses and the reset.
#include "platform/sim/sim_internal.h"

#include <cstdio>
#include <map>

namespace sim {

namespace {

// A failure waiting for calls to function: the first skip calls go through, the next times calls
// get error. With skip 2 and times 1, the third call fails and the entry is then gone.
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
std::map<int, DWORD> parked; // the last errors of the processes not running
long callLimit = 0, callsSinceProgress = 0;
DWORD timeLimit = 0;

} // namespace

std::function<int(const MessageBoxRecord&)> onMessageBox;
std::function<void(const std::string&)> onRunaway;
std::function<void(const Call&)> onCall;

// Returns before any record is built when nobody listens. Process and virtual time are stamped
// here, so callers pass just the facts of their own call.
void Report(const char* function, const std::string& object, long long result, DWORD error,
            long long number, const std::string& data, bool begins) {
    if (!onCall)
        return;
    Call c;
    c.function = function;
    c.object = object;
    c.result = result;
    c.error = error;
    c.number = number;
    c.data = data;
    c.begins = begins;
    c.process = CurrentProcess();
    c.time = VirtualTime();
    onCall(c);
}

// Cuts long data for a report: 3000 bytes give the first 1024.
std::string Head(const void* bytes, size_t size) {
    const char* b = static_cast<const char*>(bytes);
    return std::string(b, b + (size < 1024 ? size : 1024));
}

void SetBounds(long callsPerStep, DWORD milliseconds) {
    callLimit = callsPerStep;
    timeLimit = milliseconds;
    callsSinceProgress = 0;
}

void Progress() {
    callsSinceProgress = 0;
}

// Reached from ShouldFail, so a faulted call counts against the bounds too. A bound of 0 is off,
// and reaching a limit is still allowed: with callLimit 3, the fourth call since Progress trips
// it.
void Tick() {
    SwitchPoint();
    ++callsSinceProgress;
    if ((callLimit == 0 || callsSinceProgress <= callLimit) &&
        (timeLimit == 0 || VirtualTime() <= timeLimit))
        return;
    std::string what;
    if (callLimit > 0 && callsSinceProgress > callLimit)
        what = std::to_string(callLimit) + " system calls without a step of the user or the world";
    else if (timeLimit > 0 && VirtualTime() > timeLimit)
        what = std::to_string(timeLimit / 1000) + " s of virtual time";
    // A negative callLimit falls through the first test but fits neither message, so unless the
    // time has run out there is nothing to tell.
    if (what.empty())
        return;
    // Once told, the bounds are off: the hook ends the run, or the test
    // goes on unbounded.
    callLimit = 0;
    timeLimit = 0;
    if (onRunaway)
        onRunaway(what);
}

void FailNext(const std::string& function, DWORD error, int skip, int times) {
    faults.push_back({function, error, skip, times});
}

// The call is counted whether or not it fails. The first entry for the function decides: while it
// still has calls to skip, later entries for the same function are not looked at.
bool ShouldFail(const char* function, DWORD* error) {
    calls[function]++;
    Tick();
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (it->function != function)
            continue;
        if (it->skip > 0) {
            it->skip--;
            return false;
        }
        *error = it->error;
        // The count is lowered before the test, so a times of 0 still fails one call. The error
        // was copied out above, since erasing ends the entry.
        if (--it->times <= 0)
            faults.erase(it);
        Note(std::string("fault ") + function + " -> " + std::to_string(*error));
        Report("fault", function, *error, *error);
        return true;
    }
    return false;
}

void ClearAllFaults() {
    faults.clear();
}

void ClearFaults(const std::string& function) {
    for (auto it = faults.begin(); it != faults.end();)
        it = it->function == function ? faults.erase(it) : it + 1;
}

int CallCount(const std::string& function) {
    auto it = calls.find(function);
    return it == calls.end() ? 0 : it->second;
}

// The step comes first, so the first handle after a reset is 0x104. Numbers are not reused until
// Reset.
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

// The map is sorted by handle, so objects with handles from NewHandle are listed in the order they
// were made.
std::vector<std::string> OpenObjects() {
    std::vector<std::string> out;
    for (auto& [h, what] : openObjects)
        out.push_back(what);
    return out;
}

// The misuse also takes a handle and a line among the open objects, so a check for leftovers shows
// it too. ClearMisuses takes those lines out again.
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

// The hooks run last, when the observer is gone and the handle count is back at its start, so what
// they set up again is neither reported nor numbered after the old run.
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
    parked.clear();
    callLimit = 0;
    callsSinceProgress = 0;
    timeLimit = 0;
    onRunaway = nullptr;
    onCall = nullptr;
    for (auto& reset : ResetHooks())
        reset();
}

// Being a static inside the function, the list is built at the first call and can be used while
// other files' globals are still being constructed.
std::vector<void (*)()>& ResetHooks() {
    static std::vector<void (*)()> hooks;
    return hooks;
}

DWORD& LastError() {
    return lastError;
}

// The last error belongs to the thread: another process that runs meanwhile
// leaves it as it was.
void SwitchLastError(int from, int to) {
    // Saving before the lookup makes a switch from a process to itself harmless: its own value is
    // found again. A process not parked before starts with 0.
    parked[from] = lastError;
    const auto it = parked.find(to);
    lastError = it == parked.end() ? 0 : it->second;
    if (it != parked.end())
        parked.erase(it);
}

} // namespace sim

DWORD WINAPI GetLastError() {
    return sim::LastError();
}

void WINAPI SetLastError(DWORD error) {
    sim::LastError() = error;
}
