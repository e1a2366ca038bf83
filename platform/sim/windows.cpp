// Window classes, windows, processes and their message queues, and the modal
// wait that dispatches a queue.
#include "platform/sim/windows_internal.h"

#include <cstring>
#include <deque>
#include <map>
#include <memory>

namespace sim {

namespace {

// A message sent to the thread of another process: it waits in the
// receiver's list until one of the receiver's waits takes it; the sender
// waits for the reply, the handler's return or its timeout.
struct Sent {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    int from;
    bool replied = false;
    bool done = false;
    bool abandoned = false; // the sender has stopped waiting
    LRESULT answer = 0;
};

// A send being handled: ReplyMessage from another process's send lets the
// sender go on before the handler returns.
struct Send {
    bool fromOtherProcess;
    bool replied;
    LRESULT reply;
    DWORD repliedAt;
    std::shared_ptr<Sent> sent = nullptr; // a send from another process's thread
};

struct Process {
    std::deque<MSG> queue;
    bool quit = false;
    bool quitPending = false; // posted and not yet taken by GetMessageA
    int quitCode = 0;
    bool hung = false;
    std::deque<std::shared_ptr<Sent>> sent;
    std::vector<Send> sends; // being handled, innermost last
};

struct Class {
    WNDCLASSA wc;
    std::string name;
};

int currentProcess = 1;
int sentFrom = 0; // the sending process of the message being delivered, 0 when posted
std::map<int, Process> processes;
std::map<HWND, WindowRecord> windows;
std::vector<HWND> windowOrder; // creation order, for FindWindowA
std::map<std::pair<int, std::string>, Class> classes;
HWND focus = nullptr;
// Set when GetMessageA has neither a message nor a quit to return; only ResetWindows clears it.
bool stuck = false;
int modalDepth = 0;
const int modalDepthLimit = 16;

// The lookup creates an empty record on first use, so a process needs no explicit start.
Process& Current() {
    return processes[currentProcess];
}

// Delivers a sent message in the window's process; the record of the send
// tells whether and when the handler replied early.
Send Handled(WindowRecord* r, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
             LRESULT* result) {
    const int receiver = r->state.process;
    processes[receiver].sends.push_back(Send{receiver != currentProcess, false, 0, 0});
    const int from = currentProcess;
    AsProcess(receiver, [&] {
        sentFrom = from;
        *result = Deliver(window, message, wParam, lParam);
    });
    // The receiver may have ended inside its handler.
    std::vector<Send>& handled = processes[receiver].sends;
    const Send send = handled.empty() ? Send{true, false, 0, 0} : handled.back();
    if (!handled.empty())
        handled.pop_back();
    return send;
}

// A send to the thread of another process: queued for the receiver, whose
// waits take it, while the sender waits (timed: within `timeout`). False
// after the timeout, or when the window went meanwhile (access denied, as
// Windows fails a send whose window is destroyed).
bool SentAcross(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool timed, UINT timeout,
                LRESULT* answer) {
    auto sent = std::make_shared<Sent>(Sent{window, message, wParam, lParam, currentProcess});
    processes[Record(window)->state.process].sent.push_back(sent);
    const DWORD wake = VirtualTime() + timeout;
    const int sender = currentProcess;
    for (;;) {
        const auto answered = [sent, window, sender] {
            return sent->replied || sent->done || !Record(window) || SentTo(sender);
        };
        WaitUntil(answered, timed, wake, false);
        if (sent->replied || sent->done) {
            *answer = sent->answer;
            return true;
        }
        // A thread that waits for its own send takes the sends to it.
        if (SentWaiting()) {
            DeliverSentMessage();
            continue;
        }
        LastError() = Record(window) ? ERROR_TIMEOUT : ERROR_ACCESS_DENIED;
        // Unanswered, the message stays sent: the receiver still handles it,
        // with no sender left to answer.
        sent->abandoned = true;
        return false;
    }
}

void ResetWindows() {
    currentProcess = 1;
    sentFrom = 0;
    processes.clear();
    windows.clear();
    windowOrder.clear();
    classes.clear();
    focus = nullptr;
    stuck = false;
    modalDepth = 0;
    onIdle = nullptr;
    onProcessSwitch = nullptr;
}

ResetHook hook(ResetWindows);

} // namespace

std::function<void()> onIdle;
std::function<void(int, int)> onProcessSwitch;

// The pointer leads into a map node: it survives the adding and removing of other windows, but
// ends when this window is removed.
WindowRecord* Record(HWND h) {
    auto it = windows.find(h);
    return it == windows.end() ? nullptr : &it->second;
}

HWND NewWindow(const std::string& className, const std::string& text, DWORD style, HWND parent) {
    HWND h = NewHandle();
    WindowRecord r;
    r.state = WindowState{h, currentProcess, className, text, style, -1, true, nullptr,
                          0, false,          parent,    0,    0,     {}, -1};
    r.state.shownText = AnsiShown(text);
    windows[h] = r;
    windowOrder.push_back(h);
    return h;
}

void RemoveWindow(HWND h) {
    WindowRecord* r = Record(h);
    if (!r)
        return;
    for (auto& [id, control] : r->controls)
        windows.erase(control);
    for (HWND control : r->children)
        windows.erase(control);
    ForgetSystemMenu(h);
    windows.erase(h);
    if (focus == h)
        focus = nullptr;
}

LRESULT Deliver(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    // Taken before the switch point: another process may deliver meanwhile.
    const int from = sentFrom;
    sentFrom = 0;
    Tick();
    WindowRecord* r = Record(h);
    if (!r)
        return 0;
    // What a window of the program receives, for a model that follows it.
    if (Observed() && r->proc && !r->isDialog && !r->state.parent) {
        Call c;
        c.function = "deliver";
        c.object = std::to_string(message);
        c.number = static_cast<long long>(wParam);
        c.result = static_cast<long long>(lParam);
        c.from = from;
        c.process = currentProcess;
        c.window = static_cast<long long>(reinterpret_cast<ULONG_PTR>(h));
        c.begins = true;
        c.time = VirtualTime();
        onCall(c);
        const LRESULT answer = r->proc(h, message, wParam, lParam);
        c.begins = false;
        c.result = answer;
        c.time = VirtualTime();
        onCall(c);
        return answer;
    }
    if (r->isDialog) {
        INT_PTR handled = r->dialogProc(h, message, wParam, lParam);
        if (!handled && message == WM_CLOSE)
            Deliver(h, WM_COMMAND, IDCANCEL, 0);
        // The dialog manager answers with the font of the template.
        if (!handled && message == WM_GETFONT)
            return reinterpret_cast<LRESULT>(r->dialogFont);
        return handled;
    }
    if (r->proc)
        return r->proc(h, message, wParam, lParam);
    return ControlMessage(*r, message, wParam, lParam);
}

int CurrentProcess() {
    return currentProcess;
}

void SetHung(int pid, bool hung) {
    processes[pid].hung = hung;
}

bool ProcessHung(int pid) {
    auto it = processes.find(pid);
    return it != processes.end() && it->second.hung;
}

void SwitchCurrentProcess(int pid) {
    currentProcess = pid;
}

bool SentTo(int pid) {
    auto it = processes.find(pid);
    return it != processes.end() && !it->second.sent.empty();
}

bool SentWaiting() {
    return SentTo(currentProcess);
}

bool MessagesFor(int pid) {
    auto it = processes.find(pid);
    return it != processes.end() &&
           (!it->second.sent.empty() || !it->second.queue.empty() || it->second.quit);
}

bool MessagesWaiting() {
    return SentWaiting() || !Current().queue.empty();
}

bool DeliverSentMessage() {
    Process& p = Current();
    if (p.sent.empty())
        return false;
    const std::shared_ptr<Sent> sent = p.sent.front();
    p.sent.pop_front();
    if (!Record(sent->window)) {
        sent->done = true;
        return true;
    }
    const int pid = currentProcess;
    const bool answering = !sent->abandoned;
    if (answering)
        p.sends.push_back(Send{true, false, 0, 0, sent});
    sentFrom = answering ? sent->from : 0;
    const LRESULT result = Deliver(sent->window, sent->message, sent->wParam, sent->lParam);
    std::vector<Send>& handled = processes[pid].sends;
    if (answering && !handled.empty())
        handled.pop_back();
    if (!sent->replied)
        sent->answer = result;
    sent->done = true;
    return true;
}

void AsProcess(int pid, const std::function<void()>& body) {
    const int saved = currentProcess;
    if (pid != saved) {
        SwitchLastError(saved, pid);
        if (onProcessSwitch)
            onProcessSwitch(saved, pid);
    }
    currentProcess = pid;
    body();
    currentProcess = saved;
    if (pid != saved) {
        SwitchLastError(pid, saved);
        if (onProcessSwitch)
            onProcessSwitch(pid, saved);
    }
}

WindowState* Window(HWND window) {
    WindowRecord* r = Record(window);
    return r ? &r->state : nullptr;
}

void EndProcess(int pid) {
    std::vector<HWND> owned;
    for (HWND h : windowOrder)
        if (WindowRecord* r = Record(h); r && r->state.process == pid && !r->state.parent)
            owned.push_back(h);
    for (HWND h : owned)
        RemoveWindow(h);
    for (auto it = classes.begin(); it != classes.end();)
        it = it->first.first == pid ? classes.erase(it) : std::next(it);
    processes.erase(pid);
    ForgetProcess(pid);
    ReleaseProcessObjects(pid);
}

// Searches the windows of every process, not just the current one; the oldest match wins.
HWND FindWindowOfClass(const std::string& className) {
    for (HWND h : windowOrder) {
        WindowRecord* r = Record(h);
        if (r && r->state.parent == nullptr && r->state.className == className)
            return h;
    }
    return nullptr;
}

// Looks only among the classes of the current process.
std::optional<WNDCLASSA> RegisteredClass(const std::string& className) {
    auto it = classes.find(std::make_pair(currentProcess, className));
    if (it == classes.end())
        return std::nullopt;
    return it->second.wc;
}

std::vector<MSG> Queue() {
    return std::vector<MSG>(Current().queue.begin(), Current().queue.end());
}

int Pump(int limit) {
    int n = 0;
    while (n < limit) {
        if (DeliverSentMessage())
            continue;
        Process& p = Current();
        if (p.queue.empty())
            break;
        MSG m = p.queue.front();
        p.queue.pop_front();
        Deliver(m.hwnd, m.message, m.wParam, m.lParam);
        n++;
    }
    return n;
}

bool QuitPending() {
    return Current().quitPending;
}

bool QuitPosted() {
    return Current().quit;
}

int QuitCode() {
    return Current().quitCode;
}

bool Stuck() {
    return stuck;
}

void RunModalLoop() {
    // A modal wait inside a modal wait dispatches too, as on Windows; the
    // depth only guards the simulation against running away.
    if (modalDepth > modalDepthLimit)
        return;
    modalDepth++;
    Pump();
    modalDepth--;
}

HWND FocusWindow() {
    return focus;
}

// The result is a separate list of handles, so a caller may create or remove windows while walking
// it.
std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> found;
    for (HWND h : windowOrder) {
        WindowRecord* r = Record(h);
        if (r && r->state.parent == nullptr)
            found.push_back(h);
    }
    return found;
}

} // namespace sim

using namespace sim;

ATOM WINAPI RegisterClassA(const WNDCLASSA* wc) {
    if (FailWithLastError("RegisterClassA"))
        return 0;
    auto key = std::make_pair(currentProcess, std::string(wc->lpszClassName));
    if (classes.count(key)) {
        LastError() = ERROR_CLASS_ALREADY_EXISTS;
        return 0;
    }
    classes[key] = Class{*wc, wc->lpszClassName};
    Report("RegisterClassA", wc->lpszClassName, 1);
    return static_cast<ATOM>(classes.size());
}

static void ReportWindow(const char* function, const std::string& className, HWND window,
                         DWORD error) {
    if (!onCall)
        return;
    Call c;
    c.function = function;
    c.object = className;
    c.result = window != nullptr;
    c.error = error;
    c.window = static_cast<long long>(reinterpret_cast<ULONG_PTR>(window));
    c.process = CurrentProcess();
    c.time = VirtualTime();
    onCall(c);
}

static HWND CreateWindowUnreported(LPCSTR className, LPCSTR windowName, DWORD style, HWND parent) {
    if (FailWithLastError("CreateWindowExA"))
        return nullptr;
    auto it = classes.find(std::make_pair(currentProcess, std::string(className)));
    if (it == classes.end()) {
        LastError() = ERROR_CANNOT_FIND_WND_CLASS;
        return nullptr;
    }
    HWND h = NewWindow(className, windowName ? windowName : "", style, parent);
    WindowRecord* r = Record(h);
    r->proc = it->second.wc.lpfnWndProc;
    r->state.classIcon = it->second.wc.hIcon;
    if (r->proc(h, WM_CREATE, 0, 0) == -1) {
        RemoveWindow(h);
        LastError() = ERROR_INVALID_WINDOW_HANDLE; // as Windows reports a failed WM_CREATE
        return nullptr;
    }
    return h;
}

HWND WINAPI CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int, int, int,
                            int, HWND parent, HMENU, HINSTANCE, LPVOID) {
    HWND h = CreateWindowUnreported(className, windowName, style, parent);
    if (!parent)
        ReportWindow("CreateWindowExA", className ? className : "", h, h ? 0 : LastError());
    return h;
}

BOOL WINAPI DestroyWindow(HWND window) {
    if (!Record(window))
        return FALSE;
    if (!Record(window)->state.parent && !Record(window)->isDialog)
        ReportWindow("DestroyWindow", Record(window)->state.className, window, 0);
    Deliver(window, WM_DESTROY, 0, 0);
    RemoveWindow(window);
    return TRUE;
}

BOOL WINAPI ShowWindow(HWND window, int showCommand) {
    WindowState* s = Window(window);
    if (!s)
        return FALSE;
    // SW_HIDE is 0, so only a positive command counts as visible.
    const BOOL wasVisible = s->showCommand > 0;
    s->showCommand = showCommand;
    return wasVisible;
}

BOOL WINAPI UpdateWindow(HWND window) {
    return Window(window) != nullptr;
}

HWND WINAPI FindWindowA(LPCSTR className, LPCSTR) {
    HWND found = FindWindowOfClass(className);
    Report("FindWindowA", className ? className : "", found != nullptr);
    return found;
}

BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text) {
    WindowState* s = Window(window);
    if (!s)
        return FALSE;
    s->text = text;
    Report("SetWindowTextA", s->className, 1, 0, 0, text ? text : "");
    s->shownText = AnsiShown(s->text);
    return TRUE;
}

int WINAPI GetWindowTextA(HWND window, LPSTR text, int size) {
    WindowState* s = Window(window);
    if (!s || size <= 0)
        return 0;
    // Room is kept for the terminator: "Hello" with size 4 gives "Hel" and returns 3.
    std::strncpy(text, s->text.c_str(), size - 1);
    text[size - 1] = 0;
    return static_cast<int>(std::strlen(text));
}

DWORD WINAPI SetClassLongA(HWND window, int index, LONG value) {
    WindowState* s = Window(window);
    if (!s || index != GCL_HICON)
        return 0;
    // The icon is kept as a handle; 32 bits hold the simulation's handles.
    HICON old = s->classIcon;
    s->classIcon = reinterpret_cast<HICON>(static_cast<ULONG_PTR>(static_cast<DWORD>(value)));
    Report("SetClassLongA", s->className, 1, 0, 0, IconName(s->classIcon));
    return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(old));
}

BOOL WINAPI FlashWindow(HWND window, BOOL invert) {
    WindowState* s = Window(window);
    if (!s)
        return FALSE;
    s->flashCalls++;
    s->lastFlash = invert != 0;
    return FALSE;
}

BOOL WINAPI EnableWindow(HWND window, BOOL enable) {
    WindowState* s = Window(window);
    if (!s)
        return FALSE;
    const BOOL wasDisabled = !s->enabled;
    s->enabled = enable != 0;
    return wasDisabled;
}

BOOL WINAPI IsWindowEnabled(HWND window) {
    WindowState* s = Window(window);
    return s && s->enabled;
}

// One focus serves all processes; the handle is stored unchecked, and no focus messages are sent.
HWND WINAPI SetFocus(HWND window) {
    HWND old = focus;
    focus = window;
    return old;
}

BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Tick();
    WindowRecord* r = Record(window);
    if (!r) {
        LastError() = ERROR_INVALID_WINDOW_HANDLE;
        return FALSE;
    }
    if (MessageRefused(window, message)) {
        LastError() = ERROR_ACCESS_DENIED;
        return FALSE;
    }
    MSG m{window, message, wParam, lParam, 0, POINT{0, 0}};
    processes[r->state.process].queue.push_back(m);
    return TRUE;
}

LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowRecord* r = Record(window);
    if (!r) {
        LastError() = ERROR_INVALID_WINDOW_HANDLE;
        return 0;
    }
    if (r->state.process != currentProcess && FailWithLastError("SendMessageA"))
        return 0;
    if (MessageRefused(window, message)) {
        LastError() = ERROR_ACCESS_DENIED;
        return 0;
    }
    if (r->state.process != currentProcess && processes[r->state.process].hung) {
        Misuse("SendMessageA to a window whose thread hangs never returns");
        return 0;
    }
    LRESULT result = 0;
    if (r->state.process != currentProcess && HasThread(r->state.process)) {
        SentAcross(window, message, wParam, lParam, false, 0, &result);
        return result;
    }
    const Send send = Handled(r, window, message, wParam, lParam, &result);
    return send.replied ? send.reply : result;
}

static LRESULT SendTimeoutUnreported(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT timeout, PDWORD_PTR result) {
    if (FailWithLastError("SendMessageTimeoutA"))
        return 0;
    WindowRecord* r = Record(window);
    if (!r) {
        LastError() = ERROR_INVALID_WINDOW_HANDLE;
        return 0;
    }
    if (MessageRefused(window, message)) {
        LastError() = ERROR_ACCESS_DENIED;
        return 0;
    }
    if (r->state.process != currentProcess && HasThread(r->state.process)) {
        LRESULT answer = 0;
        if (!SentAcross(window, message, wParam, lParam, true, timeout, &answer))
            return 0;
        if (result)
            *result = static_cast<DWORD_PTR>(answer);
        return 1;
    }
    if (r->state.process != currentProcess && processes[r->state.process].hung) {
        PassTime(timeout);
        // The message stays sent: a thread that wakes up handles it before
        // its posted messages, long after the sender has gone.
        processes[r->state.process].queue.push_front(
            MSG{window, message, wParam, lParam, 0, {0, 0}});
        LastError() = ERROR_TIMEOUT;
        return 0;
    }
    // The handler runs to its end even when the sender has given up, as it
    // does on Windows; the sender has waited until the reply or the return.
    const DWORD sent = VirtualTime();
    LRESULT handled = 0;
    const Send send = Handled(r, window, message, wParam, lParam, &handled);
    const DWORD answered = send.replied ? send.repliedAt : VirtualTime();
    if (answered - sent > timeout) {
        LastError() = ERROR_TIMEOUT;
        return 0;
    }
    if (result)
        *result = static_cast<DWORD_PTR>(send.replied ? send.reply : handled);
    return 1;
}

LRESULT WINAPI SendMessageTimeoutA(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                   UINT flags, UINT timeout, PDWORD_PTR result) {
    (void)flags;
    Report("SendMessageTimeoutA", std::to_string(message), 0, 0, 0, "", true);
    DWORD_PTR answer = 0;
    const LRESULT sent = SendTimeoutUnreported(window, message, wParam, lParam, timeout, &answer);
    if (result && sent)
        *result = answer;
    Report("SendMessageTimeoutA", std::to_string(message), sent, sent ? 0 : LastError(),
           static_cast<long long>(answer));
    return sent;
}

BOOL WINAPI ReplyMessage(LRESULT result) {
    Tick();
    std::vector<Send>& sends = Current().sends;
    if (sends.empty() || !sends.back().fromOtherProcess || sends.back().replied)
        return FALSE;
    Report("ReplyMessage", "", 1, 0, result);
    sends.back().replied = true;
    sends.back().reply = result;
    sends.back().repliedAt = VirtualTime();
    // The sender goes on from here, while the handler is still at work.
    if (sends.back().sent) {
        sends.back().sent->replied = true;
        sends.back().sent->answer = result;
    }
    return TRUE;
}

void WINAPI PostQuitMessage(int exitCode) {
    Report("PostQuitMessage", "", 1, 0, exitCode);
    Current().quit = true;
    Current().quitPending = true;
    Current().quitCode = exitCode;
}

BOOL WINAPI GetMessageA(LPMSG msg, HWND, UINT, UINT) {
    Tick();
    bool idled = false;
    for (;;) {
        // Sent messages are handled inside the wait, before the posted ones.
        if (DeliverSentMessage()) {
            idled = false;
            continue;
        }
        Process& p = Current();
        if (!p.queue.empty()) {
            *msg = p.queue.front();
            p.queue.pop_front();
            return TRUE;
        }
        if (p.quit)
            break;
        // The other processes run while this one waits, until something
        // comes or nothing else can run.
        const int pid = currentProcess;
        if (Interleaving() && WaitUntil([pid] { return MessagesFor(pid); }, false, 0, true))
            continue;
        if (!onIdle || idled)
            break;
        idled = true;
        onIdle();
    }
    Process& p = Current();
    *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(p.quitCode), 0, 0, POINT{0, 0}};
    if (!p.quit)
        stuck = true;
    p.quitPending = false;
    return FALSE;
}

BOOL WINAPI TranslateMessage(const MSG*) {
    return FALSE;
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
    return Deliver(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Of the default handling, the wide form does the one thing the program
// asks of it: WM_SETTEXT keeps the text as it is, even for a window of the
// A calls, which Windows stores in UTF-16 too.
LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (WideStubbed("DefWindowProcW"))
        return 0;
    WindowState* s = Window(window);
    if (message != WM_SETTEXT || !s)
        return DefWindowProcA(window, message, wParam, lParam);
    if (FailWithLastError("DefWindowProcW"))
        return FALSE;
    s->shownText = WideText(reinterpret_cast<LPCWSTR>(lParam));
    s->text = AnsiBytes(s->shownText);
    return TRUE;
}

// A control takes a wide text as it is; any other window of the simulation
// has a procedure of the A calls, and the messages the program sends it
// carry no text.
LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (WideStubbed("SendMessageW"))
        return 0;
    WindowRecord* r = Record(window);
    if (r && !r->proc && !r->isDialog)
        return ControlMessage(*r, message, wParam, lParam, true);
    return SendMessageA(window, message, wParam, lParam);
}

HWND WINAPI GetWindow(HWND window, UINT relation) {
    WindowRecord* r = Record(window);
    if (!r)
        return nullptr;
    if (relation == GW_CHILD)
        return r->children.empty() ? nullptr : r->children[0];
    WindowRecord* parent = relation == GW_HWNDNEXT ? Record(r->state.parent) : nullptr;
    if (!parent)
        return nullptr;
    for (size_t i = 0; i + 1 < parent->children.size(); i++)
        if (parent->children[i] == window)
            return parent->children[i + 1];
    return nullptr;
}

LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of wParam itself, so they are masked off: 0xF063 still
        // matches SC_CLOSE, 0xF060. WM_CLOSE is then sent rather than handled here, so the
        // window's own procedure can refuse to close.
        if ((wParam & 0xFFF0) == SC_CLOSE)
            SendMessageA(window, WM_CLOSE, 0, 0);
        return 0;
    case WM_QUERYOPEN: return TRUE;
    default: return 0;
    }
}
