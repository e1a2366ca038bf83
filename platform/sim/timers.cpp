// Timers and registered window messages. A timer never fires by itself: a
// test lets its wait pass with ElapseTimers, and the WM_TIMER is posted.
#include "platform/sim/windows_internal.h"

#include <algorithm>
#include <cctype>

namespace sim {
namespace {

std::vector<TimerRecord> timers;
std::map<std::string, UINT> registeredMessages;
const UINT firstRegisteredMessage = 0xC000;

void ResetTimers() {
    timers.clear();
    registeredMessages.clear();
}

ResetHook hook(ResetTimers);

bool Queued(HWND window, UINT_PTR id) {
    for (const MSG& m : Queue())
        if (m.hwnd == window && m.message == WM_TIMER && m.wParam == id)
            return true;
    return false;
}

} // namespace

std::vector<TimerRecord> Timers() {
    std::vector<TimerRecord> live;
    for (const TimerRecord& t : timers)
        if (Record(t.window))
            live.push_back(t);
    return live;
}

void ElapseTimers() {
    for (const TimerRecord& t : Timers())
        if (Window(t.window)->process == CurrentProcess() && !Queued(t.window, t.id))
            PostMessageA(t.window, WM_TIMER, t.id, 0);
}

} // namespace sim

using namespace sim;

static UINT RegisterUnreported(LPCSTR name) {
    if (FailWithLastError("RegisterWindowMessageA"))
        return 0;
    // The names are matched without regard to case, as the atom table does.
    std::string key = name;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto it = registeredMessages.find(key);
    if (it != registeredMessages.end())
        return it->second;
    const UINT message = firstRegisteredMessage + static_cast<UINT>(registeredMessages.size());
    registeredMessages[key] = message;
    return message;
}

UINT WINAPI RegisterWindowMessageA(LPCSTR name) {
    const UINT message = RegisterUnreported(name);
    Report("RegisterWindowMessageA", name ? name : "", message, message ? 0 : LastError());
    return message;
}

// Only window timers with an id are simulated: the program has no timer
// procedure.
UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC) {
    if (!Record(window) || FailWithLastError("SetTimer"))
        return 0;
    Note("SetTimer " + std::to_string(id) + " " + std::to_string(elapse));
    Report("SetTimer", "", 1, 0, static_cast<long long>(id));
    for (TimerRecord& t : timers)
        if (t.window == window && t.id == id) {
            t.elapse = elapse;
            return id;
        }
    timers.push_back(TimerRecord{window, id, elapse});
    return id;
}

BOOL WINAPI KillTimer(HWND window, UINT_PTR id) {
    for (auto it = timers.begin(); it != timers.end(); ++it)
        if (it->window == window && it->id == id) {
            Note("KillTimer " + std::to_string(id));
            Report("KillTimer", "", 1, 0, static_cast<long long>(id));
            timers.erase(it);
            return TRUE;
        }
    return FALSE;
}
