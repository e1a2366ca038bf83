// Start-up: settings, the single-instance check, the hand-off to a running
// instance, the main window and the message loop; and the receiving half of
// the hand-off.
#include "app/shell.h"

#include "settings/settings.h"
#include "song/narrow_path.h"
#include "song/text.h"
#include "sources/sources.h"

#include <string.h>

static const char mutexName[] = "RONDELAY.MUTEX1";
static const char shareName[] = "RONDELAY.SHARE";
static const char className[] = "RONDELAY";
static const char tempFileName[] = "RONDELAY_TEMP_FILE.MID";

// The path in double quotes, or up to the first space. Byte-wise: neither
// the quote nor the space occurs as the second byte of a CP932 character.
void CopyCommandLine(const char* argument, char* path) {
    unsigned n = TextLength(argument);
    if (n == 0)
        return;
    if (n > PATH_SIZE)
        n = PATH_SIZE - 1;
    unsigned out = 0;
    if (argument[0] == '"') {
        // Without a closing quote the last byte stands where it would be.
        for (unsigned i = 1; i + 1 < n && argument[i] != '"'; i++)
            path[out++] = argument[i];
    } else {
        for (unsigned i = 0; i < n && argument[i] != ' ' && out < PATH_SIZE - 1; i++)
            path[out++] = argument[i];
    }
    path[out] = 0;
}

// The argument after the program's own name, skipped as the C runtime does
// for WinMain: to the first blank outside double quotes, then the blanks.
static const WCHAR* SkipProgramName(const WCHAR* line) {
    bool quoted = false;
    for (; *line > ' ' || (*line && quoted); line++)
        if (*line == '"')
            quoted = !quoted;
    while (*line && *line <= ' ')
        line++;
    return line;
}

// The path or switch of the command line into path. When the argument's
// head, as far as CopyCommandLine looks, has an exact CP932 form, these are
// the very bytes of the ANSI command line, cut by its rules. Otherwise the
// path is cut from the wide text by the same rule and taken by its exact or
// its short form; 0 when it has neither, with the path in wide for the box.
static int ReadCommandLine(char* path, WCHAR* wide, int wideSize, bool* given) {
    const WCHAR* argument = SkipProgramName(GetCommandLineW());
    *given = argument[0] != 0;
    int head = 0;
    while (head < PATH_SIZE + 1 && argument[head])
        head++;
    // A surrogate pair is not cut in two.
    if (head > 0 && argument[head - 1] >= 0xD800 && argument[head - 1] <= 0xDBFF)
        head--;
    char bytes[2 * (PATH_SIZE + 1) + 1];
    if (NarrowExact(argument, head, bytes, sizeof bytes)) {
        CopyCommandLine(bytes, path);
        return 1;
    }
    int from = 0, end = 0;
    if (argument[0] == '"') {
        // Without a closing quote the last unit stands where it would be.
        const int last = WideLength(argument) - 1;
        from = end = 1;
        while (end < last && argument[end] != '"')
            end++;
    } else {
        while (argument[end] && argument[end] != ' ')
            end++;
    }
    int n = 0;
    for (int i = from; i < end && n < wideSize - 1; i++)
        wide[n++] = argument[i];
    wide[n] = 0;
    return n < wideSize - 1 && NarrowPath(wide, path);
}

// A temp folder that leaves no room for the file name gives no temporary
// path at all: writing the file then fails and is reported, where a cut path
// would name some other file. A folder beyond CP932 is used by its short
// form; its best fit may be another folder.
static void BuildTempFilePath() {
    WCHAR wide[PATH_SIZE];
    char folder[PATH_SIZE];
    const DWORD units = GetTempPathW(PATH_SIZE, wide);
    shell.tempFilePath[0] = 0;
    if (units == 0 || units >= PATH_SIZE)
        return;
    if (!NarrowPath(wide, folder)) {
        memcpy(shell.unusableTempFolder, wide, sizeof wide);
        return;
    }
    if (TextLength(folder) + sizeof tempFileName - 1 > PATH_SIZE - 1)
        return;
    CopyText(shell.tempFilePath, PATH_SIZE, folder);
    AppendText(shell.tempFilePath, PATH_SIZE, tempFileName);
}

int ReceiveHandoff(HWND window) {
    HANDLE block = OpenFileMappingA(FILE_MAP_READ, FALSE, shareName);
    // No block at all: a sender that gave up waiting for this window has
    // closed it and told its user; its message has come late.
    if (!block && GetLastError() == ERROR_FILE_NOT_FOUND)
        return 0;
    if (!block) {
        ShowSystemError(window, "RONDELAY(OPEN SHARED MEMORY)");
        return 0;
    }
    const char* record =
        static_cast<const char*>(MapViewOfFile(block, FILE_MAP_READ, 0, 0, PATH_SIZE));
    if (!record) {
        ShowSystemError(window, "RONDELAY(SHARED MEMORY READ MAP)");
        CloseHandle(block);
        return 0;
    }
    memcpy(shell.handoffPath, record, PATH_SIZE);
    // The record comes from another process and may lack its terminator.
    shell.handoffPath[PATH_SIZE - 1] = 0;
    if (!UnmapViewOfFile(record)) {
        ShowSystemError(nullptr, "RONDELAY(SHARED MEMORY READ UNMAP)");
        CloseHandle(block);
        return 0;
    }
    if (!CloseHandle(block)) {
        ShowSystemError(window, "RONDELAY(CLOSE SHARED MEMORY)");
        return 0;
    }
    return 1;
}

// The waits of a start that meets another instance. A running instance
// answers busy while it cannot take a song yet and is asked again at the
// retry interval; each send gives up on a window that does not answer within
// the send limit; busy answers, and an ending instance's window that stays,
// are waited for within the answer limit. Another start holds the mutex
// while it starts up (the delayed resume's 20 seconds included) or hands
// over within those limits, and is waited for within the mutex limit.
static const DWORD retryWait = 50;
static const DWORD sendLimit = 10000;
static const DWORD answerLimit = 30000;
static const DWORD mutexLimit = 60000;

static const char captionHandoff[] = "RONDELAY(SendMessage)";
static const char textNoAnswer[] = "実行中のＲＯＮＤＥＬＡＹが応答しません";
static const char textElevated[] =
    "実行中のＲＯＮＤＥＬＡＹは管理者として動作しているため、ファイルを渡せません";

enum SendResult { SendTaken, SendBecomeFirst, SendNoAnswer, SendRefused };

// Sends the record until the running instance takes it, within the limits.
static SendResult SendHandoff(HWND running) {
    const DWORD start = GetTickCount();
    bool refusedOnce = false;
    for (;;) {
        // Some systems fail a send without setting the last error.
        SetLastError(0);
        DWORD_PTR answer = HANDOFF_TAKEN;
        if (!SendMessageTimeoutA(running, WM_HANDOFF, 0, 0, SMTO_ABORTIFHUNG, sendLimit, &answer)) {
            const DWORD error = GetLastError();
            // A window that went away meanwhile has ended with its program;
            // a send that was waiting for it then fails, under Wine with
            // access denied.
            if (!FindWindowA(className, nullptr))
                return SendBecomeFirst;
            // User Interface Privilege Isolation refuses a message from below
            // to an elevated instance that has not let it through, at once
            // and every time: a second refusal tells it from a window that
            // was just going.
            if (error == ERROR_ACCESS_DENIED && !refusedOnce) {
                refusedOnce = true;
                Sleep(retryWait);
                continue;
            }
            return error == ERROR_ACCESS_DENIED ? SendRefused : SendNoAnswer;
        }
        if (answer != HANDOFF_BUSY && answer != HANDOFF_ENDING)
            return SendTaken;
        if (answer == HANDOFF_ENDING) {
            while (FindWindowA(className, nullptr)) {
                if (GetTickCount() - start >= answerLimit)
                    return SendNoAnswer;
                Sleep(retryWait);
            }
            return SendBecomeFirst;
        }
        if (GetTickCount() - start >= answerLimit)
            return SendNoAnswer;
        Sleep(retryWait);
    }
}

// The box of a start whose file no instance took; it has no owner. The
// mutex is gone by then, so a later start need not wait for the user.
static void ShowNotHandedOver(const char* text) {
    char message[160];
    CopyText(message, sizeof message, text);
    if (shell.handoffPath[0])
        AppendText(message, sizeof message, "\r\n");
    ShowNamingBox(nullptr, message, shell.handoffPath, CP_ACP, captionHandoff,
                  MB_OK | MB_ICONERROR);
}

// A second start: hand the path to the running instance and wait until it
// has read the record. False when the running instance was ending: this
// start then goes on as the first instance, still holding the mutex.
static bool HandOver(HWND running, HANDLE mutex) {
    if (shell.handoffPath[0] == 0 || shell.handoffPath[0] == '/') {
        CloseHandle(mutex);
        return true;
    }
    HANDLE block =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, PATH_SIZE, shareName);
    if (!block) {
        ShowSystemError(nullptr, "RONDELAY(SHARED MEMORY MAP)");
        CloseHandle(mutex);
        return true;
    }
    char* record = static_cast<char*>(MapViewOfFile(block, FILE_MAP_WRITE, 0, 0, PATH_SIZE));
    if (!record) {
        ShowSystemError(nullptr, "RONDELAY(SHARED MEMORY MAP)");
        CloseHandle(block);
        CloseHandle(mutex);
        return true;
    }
    memcpy(record, shell.handoffPath, PATH_SIZE);
    const SendResult result = SendHandoff(running);
    UnmapViewOfFile(record);
    CloseHandle(block);
    if (result == SendBecomeFirst)
        return false;
    CloseHandle(mutex);
    if (result == SendNoAnswer)
        ShowNotHandedOver(textNoAnswer);
    else if (result == SendRefused)
        ShowNotHandedOver(textElevated);
    return true;
}

// Creates the mutex; while another start holds it, waits for it to go. No
// handle after a failure or after the wait's limit, each already shown.
static HANDLE TakeMutex() {
    const DWORD start = GetTickCount();
    for (;;) {
        SetLastError(0);
        HANDLE mutex = CreateMutexA(nullptr, FALSE, mutexName);
        if (!mutex) {
            ShowSystemError(nullptr, "RONDELAY(CreateMutex1)");
            return nullptr;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return mutex;
        CloseHandle(mutex);
        if (GetTickCount() - start >= mutexLimit) {
            ShowBox(nullptr, textNoAnswer, "RONDELAY(CreateMutex1)", MB_OK | MB_ICONERROR);
            return nullptr;
        }
        Sleep(retryWait);
    }
}

// An elevated instance would refuse the hand-off of every start from the
// desktop, which runs below it, and the broadcast of a shell that has
// started again, which would leave the tray without its icon; exactly those
// two messages are let through, no private one but the hand-off. The
// functions are looked up, so that the program still starts where they are
// missing: Vista lacks the first filter function, older systems both, and
// the first Windows know no process tokens at all.
typedef BOOL(WINAPI* OpenTokenProc)(HANDLE, DWORD, PHANDLE);
typedef BOOL(WINAPI* TokenInformationProc)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);
typedef BOOL(WINAPI* FilterExProc)(HWND, UINT, DWORD, PCHANGEFILTERSTRUCT);
typedef BOOL(WINAPI* FilterProc)(UINT, DWORD);

template <typename Proc> static Proc Function(const char* module, const char* name) {
    HMODULE loaded = GetModuleHandleA(module);
    return loaded ? reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(loaded, name)))
                  : nullptr;
}

static bool RunsElevated() {
    OpenTokenProc openToken = Function<OpenTokenProc>("advapi32.dll", "OpenProcessToken");
    TokenInformationProc tokenInformation =
        Function<TokenInformationProc>("advapi32.dll", "GetTokenInformation");
    HANDLE token;
    if (!openToken || !tokenInformation || !openToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation = {0};
    DWORD size = 0;
    const BOOL known = tokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    return known && elevation.TokenIsElevated;
}

static void LetThrough(HWND window, UINT message) {
    FilterExProc filterEx = Function<FilterExProc>("user32.dll", "ChangeWindowMessageFilterEx");
    if (filterEx && filterEx(window, message, MSGFLT_ALLOW, nullptr))
        return;
    FilterProc filter = Function<FilterProc>("user32.dll", "ChangeWindowMessageFilter");
    if (filter)
        filter(message, MSGFLT_ADD);
}

static void LetMessagesFromBelowThrough(HWND window) {
    if (!RunsElevated())
        return;
    LetThrough(window, WM_HANDOFF);
    if (shell.taskbarCreated != 0)
        LetThrough(window, shell.taskbarCreated);
}

static void PostStartMessage(HWND window) {
    if (shell.handoffPath[0] != '/') {
        PostMessageA(window, WM_PLAY_CMDLINE, 0, 0);
        return;
    }
    const char letter = shell.handoffPath[1];
    if (letter == 'c' || letter == 'C') {
        PostMessageA(window, WM_RESUME, 0, 0);
    } else if (letter == 'w' || letter == 'W') {
        // The thread sleeps with the mutex held: a start meanwhile waits.
        Sleep(20000);
        PostMessageA(window, WM_RESUME, 0, 0);
    }
}

int RunProgram(HINSTANCE instance) {
    OSVERSIONINFOA version;
    memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    // Known before the first box: the settings' own may come next.
    shell.ansiDisplay = version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS || !IsValidCodePage(932);

    if (!LoadSettings(nullptr))
        return 0;

    if (version.dwMajorVersion < 4) {
        settings.useTray = 0;
        shell.trayAvailable = 0;
    } else {
        shell.trayAvailable = 1;
    }

    HANDLE mutex = TakeMutex();
    if (!mutex)
        return 0;

    bool argumentGiven;
    WCHAR unusable[2 * PATH_SIZE];
    if (!ReadCommandLine(shell.handoffPath, unusable, 2 * PATH_SIZE, &argumentGiven)) {
        // Refused here, by a first start and a second alike: a running
        // instance would stop its song for a file that it cannot open.
        CloseHandle(mutex);
        ShowUnusableName(nullptr, "", unusable, captionProgram);
        return 0;
    }

    HWND running = FindWindowA(className, nullptr);
    if (running && HandOver(running, mutex))
        return 0;

    // The icons are loaded as each is first shown, the class's one here.
    shell.instance = instance;

    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = instance;
    wc.hIcon = LargeIcon(ICON_IDLE);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    wc.lpszClassName = className;
    if (!RegisterClassA(&wc)) {
        CloseHandle(mutex);
        return 0;
    }

    HWND window = CreateWindowExA(0, className, "RONDELAY", WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                  instance, nullptr);
    if (!window) {
        ShowSystemError(nullptr, "RONDELAY(CreateWindow)");
        CloseHandle(mutex);
        return 0;
    }
    // Before Vista there is neither elevation nor a message filter.
    if (version.dwMajorVersion >= 6)
        LetMessagesFromBelowThrough(window);

    if (settings.useTray == 1) {
        TrayAdd(window);
        ShowWindow(window, SW_HIDE);
    } else {
        ShowWindow(window, SW_SHOWMINIMIZED);
    }
    UpdateWindow(window);

    if (argumentGiven)
        PostStartMessage(window);

    BuildTempFilePath();
    LoadArchiveLibrary();

    if (!CloseHandle(mutex)) {
        ShowSystemError(nullptr, "RONDELAY(CloseMutex1)");
        return 0;
    }

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }

    FreeArchiveLibrary();
    DeleteFileA(shell.tempFilePath);
    return static_cast<int>(msg.wParam);
}
