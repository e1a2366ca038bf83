// Message boxes, the foreground window and the system's error texts.
#include "platform/sim/kernel_internal.h"

#include <cstdlib>
#include <cstring>

namespace sim {
namespace {

// The window of the latest SetForegroundWindow call since the last message box; each box compares
// its owner with it and then clears it.
HWND lastForeground = nullptr;

void ResetMessages() {
    lastForeground = nullptr;
}

ResetHook hook(ResetMessages);

} // namespace
} // namespace sim

using namespace sim;

// A null window is recorded as well, but the call then returns FALSE.
BOOL WINAPI SetForegroundWindow(HWND window) {
    ForegroundCalls().push_back(window);
    lastForeground = window;
    return window != nullptr;
}

namespace {

int ShowMessageBox(MessageBoxRecord box) {
    // The quit message that the box's own loop meets takes the box down
    // before the user can read it.
    if (QuitPending()) {
        box.dismissedByQuit = true;
        MessageBoxes().push_back(box);
        Note("MessageBox " + box.caption + " -> gone with the quit message");
        Report("MessageBox gone", Utf8(box.wideCaption), box.type, 0, 0, Utf8(box.wideText));
        return 0;
    }
    MessageBoxes().push_back(box);
    Note("MessageBox " + box.caption);
    Call c;
    c.function = box.wide ? "MessageBoxW" : "MessageBoxA";
    c.object = Utf8(box.wideCaption);
    c.result = box.type;
    c.data = Utf8(box.wideText);
    c.window = static_cast<long long>(reinterpret_cast<ULONG_PTR>(box.owner));
    c.foreground = box.ownerInForeground;
    c.begins = true;
    c.process = CurrentProcess();
    c.time = VirtualTime();
    if (onCall)
        onCall(c);
    // The box is modal: while it is open the user acts, and the thread keeps
    // dispatching what reaches its queue.
    int answer = onMessageBox ? onMessageBox(box) : IDOK;
    RunModalLoop();
    c.begins = false;
    c.result = answer;
    c.time = VirtualTime();
    if (onCall)
        onCall(c);
    return answer;
}

} // namespace

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    MessageBoxRecord box{owner, text ? text : "", caption ? caption : "", type,
                         owner != nullptr && lastForeground == owner};
    box.wideText = AnsiShown(box.text);
    box.wideCaption = AnsiShown(box.caption);
    lastForeground = nullptr;
    return ShowMessageBox(box);
}

int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    MessageBoxRecord box{owner, AnsiBytes(WideText(text)), AnsiBytes(WideText(caption)), type,
                         owner != nullptr && lastForeground == owner};
    box.wide = true;
    box.wideText = WideText(text);
    box.wideCaption = WideText(caption);
    lastForeground = nullptr;
    return ShowMessageBox(box);
}

namespace {

// The system's texts are those of a Japanese Windows: FormatMessageW gives
// them as they are, FormatMessageA in the ANSI code page.
template <typename Unit>
DWORD FormatSystemText(const char* function, DWORD flags, void* buffer,
                       const std::basic_string<Unit>& text) {
    if (FailWithLastError(function))
        return 0;
    if (!(flags & FORMAT_MESSAGE_ALLOCATE_BUFFER))
        return 0;
    Unit* copy = static_cast<Unit*>(std::malloc((text.size() + 1) * sizeof(Unit)));
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(Unit));
    *static_cast<Unit**>(buffer) = copy;
    TrackOpen(copy, "local memory (message text)");
    return static_cast<DWORD>(text.size());
}

} // namespace

DWORD WINAPI FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer, DWORD,
                            void*) {
    return FormatSystemText("FormatMessageA", flags, buffer,
                            AnsiBytes(WidenCp932(SystemErrorText(messageId))));
}

DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPWSTR buffer, DWORD,
                            void*) {
    if (WideStubbed("FormatMessageW"))
        return 0;
    return FormatSystemText("FormatMessageW", flags, buffer,
                            WidenCp932(SystemErrorText(messageId)));
}

// Pairs with the malloc in FormatMessageA; null is skipped without any tracking, and the null
// result means success.
HLOCAL WINAPI LocalFree(HLOCAL mem) {
    if (mem) {
        TrackClose(mem);
        std::free(mem);
    }
    return nullptr;
}
