// Start-up: settings, the single-instance check, the hand-off to a running
// instance, the main window and the message loop.
#include "app/shell.h"

#include "settings/settings.h"
#include "song/narrow_path.h"
#include "song/text.h"
#include "sources/sources.h"

#include <string.h>

static const char mutexName[] = "RONDELAY.MUTEX1";
static const char className[] = "RONDELAY";
static const char tempFileName[] = "RONDELAY_TEMP_FILE.MID";

static unsigned Unit(char c) {
    return static_cast<unsigned char>(c);
}

static unsigned Unit(WCHAR c) {
    return c;
}

// Where the path of an argument starts, and its length: the text in double
// quotes, or up to the first space. The same rule over the bytes of the ANSI
// line and the units of the wide one: neither the quote nor the space occurs
// as the second byte of a CP932 character.
template <typename Char> static int PathSpan(const Char* argument, int* from) {
    int end = 0;
    *from = 0;
    if (argument[0] == '"') {
        int last = 0;
        while (argument[last])
            last++;
        // Without a closing quote the last unit stands where it would be.
        *from = end = 1;
        while (end < last - 1 && argument[end] != '"')
            end++;
    } else {
        while (argument[end] && argument[end] != ' ')
            end++;
    }
    return end - *from;
}

// The argument after the program's own name, skipped as the C runtime does
// for WinMain: to the first blank outside double quotes, then the blanks.
template <typename Char> static const Char* SkipProgramName(const Char* line) {
    bool quoted = false;
    for (; *line && (Unit(*line) > ' ' || quoted); line++)
        if (*line == '"')
            quoted = !quoted;
    while (*line && Unit(*line) <= ' ')
        line++;
    return line;
}

int CopyCommandLine(const char* argument, char* path) {
    if (argument[0] == 0)
        return 1;
    int from;
    const int n = PathSpan(argument, &from);
    path[0] = 0;
    // A cut path would name another file, or none.
    if (n > PATH_SIZE - 1)
        return 0;
    memcpy(path, argument + from, n);
    path[n] = 0;
    return 1;
}

// The 9x family's command line is ANSI, and its bytes are the names as they
// are. A path longer than a path can be is taken by its short form, as a
// wide one is.
static int ReadAnsiCommandLine(char* path, WCHAR* wide, int wideSize, bool* given) {
    const char* argument = SkipProgramName(GetCommandLineA());
    *given = argument[0] != 0;
    if (CopyCommandLine(argument, path))
        return 1;
    int from;
    const int n = PathSpan(argument, &from);
    const int taken = n < wideSize ? n : wideSize - 1;
    const int units = MultiByteToWideChar(CP_ACP, 0, argument + from, taken, wide, wideSize - 1);
    wide[units > 0 ? units : 0] = 0;
    return taken == n && NarrowPath(wide, path);
}

// The path or switch of the command line into path: its exact CP932 form,
// which is the very bytes of the ANSI command line, else its short form,
// never a cut one. 0 when it has neither, with the path in wide for the box.
static int ReadCommandLine(char* path, WCHAR* wide, int wideSize, bool* given) {
    const WCHAR* line = GetCommandLineW();
    // The stub of the 9x family gives NULL or an empty text; on NT the line
    // holds at least the program's own name.
    if (!line || !line[0])
        return ReadAnsiCommandLine(path, wide, wideSize, given);
    const WCHAR* argument = SkipProgramName(line);
    *given = argument[0] != 0;
    int from;
    const int n = PathSpan(argument, &from);
    int copied = 0;
    for (; copied < n && copied < wideSize - 1; copied++)
        wide[copied] = argument[from + copied];
    wide[copied] = 0;
    return copied == n && NarrowPath(wide, path);
}

// A temp folder that leaves no room for the file name, even by its short
// form, gives no temporary path at all: writing the file then fails and is
// reported, where a cut path would name some other file. A folder beyond
// CP932 is used by its short form; its best fit may be another folder.
static void BuildTempFilePath() {
    const int room = PATH_SIZE - (sizeof tempFileName - 1);
    WCHAR wide[PATH_SIZE];
    char folder[PATH_SIZE];
    shell.tempFilePath[0] = 0;
    const DWORD units = GetTempPathW(PATH_SIZE, wide);
    if (units == 0 && GetLastError() == ERROR_CALL_NOT_IMPLEMENTED) {
        // The 9x family: the A call gives the folder's own name.
        const DWORD bytes = GetTempPathA(PATH_SIZE, folder);
        if (bytes == 0 || bytes >= static_cast<DWORD>(room))
            return;
    } else if (units == 0 || units >= PATH_SIZE) {
        return;
    } else if (!NarrowPath(wide, folder, room)) {
        memcpy(shell.unusableTempFolder, wide, sizeof wide);
        return;
    }
    CopyText(shell.tempFilePath, PATH_SIZE, folder);
    AppendText(shell.tempFilePath, PATH_SIZE, tempFileName);
}

// The waits of a start that meets another instance. Each send gives up on
// a window that does not answer within the send limit, and is tried again
// at the retry interval within the answer limit; an instance that answers
// busy (an older one), and the window of an ending instance, are waited for
// within the same limit. Another start holds the mutex while it starts up
// (the delayed resume's 20 seconds included) or hands over within those
// limits, and is waited for within the mutex limit.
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
        DWORD_PTR answer = HANDOFF_BUSY;
        if (SendMessageTimeoutA(running, WM_HANDOFF, 0, 0, SMTO_ABORTIFHUNG, sendLimit, &answer)) {
            if (answer != HANDOFF_BUSY && answer != HANDOFF_ENDING)
                return SendTaken;
        } else if (GetLastError() == ERROR_ACCESS_DENIED && FindWindowA(className, nullptr)) {
            // User Interface Privilege Isolation refuses a message from below
            // to an elevated instance that has not let it through, at once
            // and every time: a second refusal tells it from a window that
            // was just going (a send waiting for a window that goes fails
            // the same way under Wine).
            if (refusedOnce)
                return SendRefused;
            refusedOnce = true;
        }
        // A window that went away has ended with its program.
        if (!FindWindowA(className, nullptr))
            return SendBecomeFirst;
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

// Starts with a file count themselves in a block that they share, so that a
// start that waited can tell that the user has made a newer one meanwhile:
// of the files the user chose, the last one plays. Without the block the
// starts are served in the order they come.
static const char startsName[] = "RONDELAY.STARTS";

static void CountThisStart() {
    if (shell.handoffPath[0] == 0 || shell.handoffPath[0] == '/')
        return;
    shell.startsBlock = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                           sizeof(LONG), startsName);
    if (!shell.startsBlock)
        return;
    shell.startCount =
        static_cast<LONG*>(MapViewOfFile(shell.startsBlock, FILE_MAP_WRITE, 0, 0, sizeof(LONG)));
    if (!shell.startCount) {
        CloseHandle(shell.startsBlock);
        shell.startsBlock = nullptr;
        return;
    }
    // The processes share the counter: each takes the next number at once.
    shell.startNumber = __atomic_add_fetch(shell.startCount, 1, __ATOMIC_SEQ_CST);
}

static bool NewerStartBegun() {
    return shell.startCount &&
           __atomic_load_n(shell.startCount, __ATOMIC_SEQ_CST) != shell.startNumber;
}

static void ForgetThisStart() {
    if (shell.startCount)
        UnmapViewOfFile(shell.startCount);
    if (shell.startsBlock)
        CloseHandle(shell.startsBlock);
    shell.startCount = nullptr;
    shell.startsBlock = nullptr;
}

// A start's failure is told after its mutex has gone, so that no later
// start waits for the user.
static void ShowStartError(HANDLE mutex, const char* caption) {
    const DWORD error = GetLastError();
    CloseHandle(mutex);
    ForgetThisStart();
    SetLastError(error);
    ShowSystemError(nullptr, caption);
}

// A second start: hand the path to the running instance and wait until it
// has read the record. False when the running instance was ending: this
// start then goes on as the first instance, still holding the mutex.
static bool HandOver(HWND running, HANDLE mutex) {
    if (shell.handoffPath[0] == 0 || shell.handoffPath[0] == '/') {
        CloseHandle(mutex);
        ForgetThisStart();
        return true;
    }
    HANDLE block = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, PATH_SIZE,
                                      HANDOFF_SHARE_NAME);
    if (!block) {
        ShowStartError(mutex, "RONDELAY(SHARED MEMORY MAP)");
        return true;
    }
    char* record = static_cast<char*>(MapViewOfFile(block, FILE_MAP_WRITE, 0, 0, PATH_SIZE));
    if (!record) {
        const DWORD error = GetLastError();
        CloseHandle(block);
        SetLastError(error);
        ShowStartError(mutex, "RONDELAY(SHARED MEMORY MAP)");
        return true;
    }
    memcpy(record, shell.handoffPath, PATH_SIZE);
    const SendResult result = SendHandoff(running);
    UnmapViewOfFile(record);
    CloseHandle(block);
    if (result == SendBecomeFirst)
        return false;
    CloseHandle(mutex);
    ForgetThisStart();
    if (result == SendNoAnswer)
        ShowNotHandedOver(textNoAnswer);
    else if (result == SendRefused)
        ShowNotHandedOver(textElevated);
    return true;
}

// Creates the mutex; while another start holds it, waits for it to go. No
// handle after a failure or after the wait's limit, each already shown, or
// when the user has made a newer start with a file meanwhile, which is
// served instead.
static HANDLE TakeMutex() {
    const DWORD start = GetTickCount();
    for (;;) {
        SetLastError(0);
        HANDLE mutex = CreateMutexA(nullptr, FALSE, mutexName);
        if (!mutex) {
            ShowSystemError(nullptr, "RONDELAY(CreateMutex1)");
            return nullptr;
        }
        const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
        if (!existed && !NewerStartBegun())
            return mutex;
        CloseHandle(mutex);
        if (!existed || NewerStartBegun())
            return nullptr;
        if (GetTickCount() - start >= mutexLimit) {
            ShowBox(nullptr, textNoAnswer, "RONDELAY(CreateMutex1)", MB_OK | MB_ICONERROR);
            return nullptr;
        }
        Sleep(retryWait);
    }
}

// A newer instance may have started since this window went and written the
// temporary file anew: it is deleted only while no other instance runs,
// decided while holding the mutex, which a start holds until its window
// exists. Nothing is shown: the program is ending.
static void DeleteTempFileIfNoOtherInstance() {
    if (!shell.tempFilePath[0])
        return;
    const DWORD start = GetTickCount();
    for (;;) {
        SetLastError(0);
        HANDLE mutex = CreateMutexA(nullptr, FALSE, mutexName);
        if (!mutex)
            return;
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            if (!FindWindowA(className, nullptr))
                DeleteFileA(shell.tempFilePath);
            CloseHandle(mutex);
            return;
        }
        CloseHandle(mutex);
        if (GetTickCount() - start >= mutexLimit)
            return;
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

static bool DelayedResume() {
    const char letter = shell.handoffPath[1];
    return shell.handoffPath[0] == '/' && (letter == 'w' || letter == 'W');
}

static void PostStartMessage(HWND window) {
    if (shell.handoffPath[0] != '/') {
        PostMessageA(window, WM_PLAY_CMDLINE, 0, 0);
        return;
    }
    const char letter = shell.handoffPath[1];
    if (letter == 'c' || letter == 'C' || DelayedResume())
        PostMessageA(window, WM_RESUME, 0, 0);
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

    bool argumentGiven;
    WCHAR unusable[2 * PATH_SIZE];
    if (!ReadCommandLine(shell.handoffPath, unusable, 2 * PATH_SIZE, &argumentGiven)) {
        // Refused here, by a first start and a second alike: a running
        // instance would stop its song for a file that it cannot open.
        ShowUnusableName(nullptr, "", unusable, captionProgram);
        return 0;
    }

    CountThisStart();
    HANDLE mutex = TakeMutex();
    if (!mutex) {
        ForgetThisStart();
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
        ForgetThisStart();
        return 0;
    }

    HWND window = CreateWindowExA(0, className, "RONDELAY", WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                  instance, nullptr);
    if (!window) {
        // The menus' own box first, if they were the cause, as the window
        // would have shown it.
        const DWORD error = GetLastError();
        if (shell.menusFailed) {
            CloseHandle(mutex);
            ForgetThisStart();
            ShowMenuError(nullptr);
            SetLastError(error);
            ShowSystemError(nullptr, "RONDELAY(CreateWindow)");
            return 0;
        }
        ShowStartError(mutex, "RONDELAY(CreateWindow)");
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

    // The thread sleeps with the mutex held: a start meanwhile waits.
    if (argumentGiven && DelayedResume())
        Sleep(20000);

    BuildTempFilePath();
    LoadArchiveLibrary();

    const BOOL closed = CloseHandle(mutex);
    ForgetThisStart();
    if (!closed) {
        // The start ends here: first its window goes (Shutdown takes the
        // tray icon and the menu), so that no hand-off is taken and lost and
        // nothing plays under the box; no quit message is posted that would
        // take the box down unseen.
        const DWORD error = GetLastError();
        shell.loopEnded = 1;
        DestroyWindow(window);
        FreeArchiveLibrary();
        SetLastError(error);
        ShowSystemError(nullptr, "RONDELAY(CloseMutex1)");
        return 0;
    }
    // (Messages are read only in the loop: the start still comes first.)
    if (argumentGiven)
        PostStartMessage(window);

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }

    shell.loopEnded = 1;
    FreeArchiveLibrary();
    // A program that ended itself still has its window; once it has gone a
    // waiting second start may start as the single instance, and this one
    // must not keep it waiting for the window while it waits for the mutex.
    // Shutdown has run already.
    DestroyWindow(window);
    DeleteTempFileIfNoOtherInstance();
    if (shell.settingsDeleted)
        ShowSettingsDeleted();
    return static_cast<int>(msg.wParam);
}
