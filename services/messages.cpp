// Message boxes that every subsystem shows: system and sequencer errors, and
// the two texts about files that are not playable. Where the system has the
// wide calls, each piece of a box's text is converted with its own code page:
// the program's texts are CP932, a path is in the ANSI code page.
#include "services/shell_services.h"

#include "song/narrow_path.h"
#include "song/text.h"

const char textMidiNotFound[] = "ＭＩＤＩファイルが見つかりません";
const char textNotMidi[] = "ＭＩＤＩファイルではありません";
const char captionProgram[] = "ＲＯＮＤＥＬＡＹ";
// The file's name has characters that the program cannot handle, or is
// longer than a path that it can take.
static const char textUnusableName[] = "ファイル名に扱えない文字があります";
static const char textLongName[] = "ファイル名が長すぎます";
static const char textUnknownError[] = "不明なエラー";

// Room for the program's text and a path, with the line breaks.
static const int boxTextSize = 256 + 2 * PATH_SIZE;

// A box of a program that sits in the tray would open behind other windows.
static int ShowWideBox(HWND owner, const WCHAR* text, const char* caption, UINT type) {
    WCHAR wideCaption[64];
    WidenText(caption, wideCaption, 64);
    if (owner)
        SetForegroundWindow(owner);
    return MessageBoxW(owner, text, wideCaption, type);
}

static void AppendWide(WCHAR* text, int size, const WCHAR* more) {
    int used = WideLength(text);
    while (*more && used < size - 1)
        text[used++] = *more++;
    text[used] = 0;
}

// MessageBoxW is no stub on the 9x family, but there the system shows
// Japanese only in its ANSI code page anyway, and the A call gives it the
// bytes as they are.
int ShowNamingBox(HWND owner, const char* text, const char* name, UINT namePage,
                  const char* caption, UINT type) {
    if (!shell.ansiDisplay) {
        WCHAR wide[boxTextSize];
        WCHAR wideName[PATH_SIZE];
        WidenText(text, wide, boxTextSize);
        WidenShown(name, namePage == CP_ACP ? 0 : allCp932, wideName, PATH_SIZE);
        AppendWide(wide, boxTextSize, wideName);
        return ShowWideBox(owner, wide, caption, type);
    }
    char bytes[boxTextSize];
    CopyText(bytes, sizeof bytes, text);
    AppendText(bytes, sizeof bytes, name);
    if (owner)
        SetForegroundWindow(owner);
    return MessageBoxA(owner, bytes, caption, type);
}

int ShowBox(HWND owner, const char* text, const char* caption, UINT type) {
    return ShowNamingBox(owner, text, "", 932, caption, type);
}

// The system's text comes in the language of its own user interface, which
// need not be the one of the ANSI code page: it is asked for wide.
void ShowSystemError(HWND window, const char* caption) {
    const DWORD error = GetLastError();
    if (!shell.ansiDisplay) {
        WCHAR* text = nullptr;
        const DWORD units = FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, error,
            MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&text), 0, nullptr);
        if (units || !WideCallMissing()) {
            static const WCHAR none[1] = {0};
            ShowWideBox(window, text ? text : none, caption, MB_OK | MB_ICONERROR);
            if (text)
                LocalFree(text);
            return;
        }
    }
    char* text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, error,
                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&text), 0,
                   nullptr);
    ShowBox(window, text ? text : "", caption, MB_OK | MB_ICONERROR);
    if (text)
        LocalFree(text);
}

// The sequencer's wide text is looked up: winmm of the 9x family may not
// have it at all, and an import would keep the program from loading there.
typedef BOOL(WINAPI* MciErrorStringProc)(MCIERROR, LPWSTR, UINT);

static bool WideMciText(DWORD code, WCHAR* text, int size) {
    HMODULE winmm = GetModuleHandleA("winmm.dll");
    MciErrorStringProc errorString =
        winmm ? reinterpret_cast<MciErrorStringProc>(
                    reinterpret_cast<void*>(GetProcAddress(winmm, "mciGetErrorStringW")))
              : nullptr;
    if (errorString && errorString(code, text, static_cast<UINT>(size))) {
        text[size - 1] = 0;
        return true;
    }
    WidenText(textUnknownError, text, size);
    return false;
}

void ShowMciError(HWND window, DWORD code, const char* detail, const char* caption) {
    if (!shell.ansiDisplay) {
        WCHAR text[boxTextSize];
        WCHAR path[PATH_SIZE];
        WideMciText(code, text, 512);
        static const WCHAR lineBreak[] = {'\r', '\n', 0};
        AppendWide(text, boxTextSize, lineBreak);
        WidenPath(detail, path, PATH_SIZE);
        AppendWide(text, boxTextSize, path);
        ShowWideBox(window, text, caption, MB_OK | MB_ICONERROR);
        return;
    }
    char text[512 + 2 + PATH_SIZE];
    if (mciGetErrorStringA(code, text, 512))
        text[511] = 0;
    else
        CopyText(text, 512, textUnknownError);
    AppendText(text, sizeof text, "\r\n");
    AppendText(text, sizeof text, detail);
    ShowBox(window, text, caption, MB_OK | MB_ICONERROR);
}

void ShowQuestion(HWND window, const char* text, const char* caption) {
    ShowBox(window, text, caption, MB_OK | MB_ICONQUESTION);
}

void ShowNotMidi(HWND window, const char* name, UINT namePage, const char* caption) {
    char text[64];
    CopyText(text, sizeof text, textNotMidi);
    AppendText(text, sizeof text, "\n");
    ShowNamingBox(window, text, name, namePage, caption, MB_OK | MB_ICONQUESTION);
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
    ShowWideBox(window, text, caption, MB_OK | MB_ICONQUESTION);
}

void ShowTempFileError(HWND window, const char* caption) {
    if (shell.unusableTempFolder[0])
        ShowUnusableName(window, "", shell.unusableTempFolder, caption);
    else
        ShowSystemError(window, caption);
}
