// Message boxes that every subsystem shows: system and sequencer errors, and
// the two texts about files that are not playable.
#include "app/shell_services.h"

#include "song/narrow_path.h"
#include "song/text.h"

const char textMidiNotFound[] = "ＭＩＤＩファイルが見つかりません";
const char textNotMidi[] = "ＭＩＤＩファイルではありません";
const char captionProgram[] = "ＲＯＮＤＥＬＡＹ";
// The file's name has characters that the program cannot handle, or is
// longer than a path that it can take.
static const char textUnusableName[] = "ファイル名に扱えない文字があります";
static const char textLongName[] = "ファイル名が長すぎます";

// A box of a program that sits in the tray would open behind other windows.
int ShowBox(HWND owner, const char* text, const char* caption, UINT type) {
    if (owner)
        SetForegroundWindow(owner);
    return MessageBoxA(owner, text, caption, type);
}

void ShowSystemError(HWND window, const char* caption) {
    char* text = nullptr;
    // Reads the last error here, so a caller must not make another system call between the failure
    // and this one. The system allocates the text; it stays null when the code has no message, and
    // the box is then empty.
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                   GetLastError(), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                   reinterpret_cast<LPSTR>(&text), 0, nullptr);
    ShowBox(window, text ? text : "", caption, MB_OK | MB_ICONERROR);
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
    ShowBox(window, text, caption, MB_OK | MB_ICONERROR);
}

void ShowQuestion(HWND window, const char* text, const char* caption) {
    ShowBox(window, text, caption, MB_OK | MB_ICONQUESTION);
}

void ShowNotMidi(HWND window, const char* name, const char* caption) {
    // The fixed text takes 30 bytes in CP932 and the line feed one, so a name of full path length
    // still fits.
    char text[64 + PATH_SIZE];
    CopyText(text, sizeof text, textNotMidi);
    AppendText(text, sizeof text, "\n");
    AppendText(text, sizeof text, name);
    ShowQuestion(window, text, caption);
}

// The size counts WCHARs, terminator included; text must already be terminated, and what does not
// fit is cut off.
static void AppendWide(WCHAR* text, int size, const WCHAR* more) {
    int used = WideLength(text);
    while (*more && used < size - 1)
        text[used++] = *more++;
    text[used] = 0;
}

void ShowUnusableName(HWND window, const char* folder, const WCHAR* name, const char* caption) {
    WCHAR text[64 + 2 * PATH_SIZE];
    WCHAR part[PATH_SIZE];
    // A name that CP932 writes whole is refused for its length alone.
    char bytes[4 * PATH_SIZE];
    const bool tooLong = NarrowExact(name, -1, bytes, sizeof bytes);
    WidenText(tooLong ? textLongName : textUnusableName, text, 64);
    static const WCHAR lineFeed[] = {'\n', 0};
    AppendWide(text, sizeof text / sizeof *text, lineFeed);
    WidenPath(folder, part, PATH_SIZE);
    AppendWide(text, sizeof text / sizeof *text, part);
    AppendWide(text, sizeof text / sizeof *text, name);
    WCHAR wideCaption[64];
    WidenText(caption, wideCaption, 64);
    if (window)
        SetForegroundWindow(window);
    MessageBoxW(window, text, wideCaption, MB_OK | MB_ICONQUESTION);
}

void ShowTempFileError(HWND window, const char* caption) {
    // Set at start-up only when the temp folder has no CP932 form; otherwise the last error of the
    // failed write must still be in place.
    if (shell.unusableTempFolder[0])
        ShowUnusableName(window, "", shell.unusableTempFolder, caption);
    else
        ShowSystemError(window, caption);
}
