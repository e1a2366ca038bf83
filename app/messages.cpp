// Message boxes that every subsystem shows: system and sequencer errors, and
// the two texts about files that are not playable.
#include "app/shell.h"

#include "song/text.h"

const char textMidiNotFound[] = "ＭＩＤＩファイルが見つかりません";
const char textNotMidi[] = "ＭＩＤＩファイルではありません";
const char captionProgram[] = "ＲＯＮＤＥＬＡＹ";

void ShowSystemError(HWND window, const char* caption) {
    char* text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                   GetLastError(), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                   reinterpret_cast<LPSTR>(&text), 0, nullptr);
    if (window)
        SetForegroundWindow(window);
    MessageBoxA(window, text ? text : "", caption, MB_OK | MB_ICONERROR);
    if (text)
        LocalFree(text);
}

void ShowMciError(HWND window, DWORD code, const char* detail, const char* caption) {
    char text[512 + 2 + PATH_SIZE];
    if (mciGetErrorStringA(code, text, 512))
        text[511] = 0;
    else
        CopyText(text, 512, "不明なエラー");
    AppendText(text, sizeof text, "\r\n");
    AppendText(text, sizeof text, detail);
    if (window)
        SetForegroundWindow(window);
    MessageBoxA(window, text, caption, MB_OK | MB_ICONERROR);
}

void ShowQuestion(HWND window, const char* text, const char* caption) {
    if (window)
        SetForegroundWindow(window);
    MessageBoxA(window, text, caption, MB_OK | MB_ICONQUESTION);
}
