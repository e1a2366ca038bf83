// rondelay-drive: other processes: a program run with an exact command line, the player's
// priority class, and a named mutex held as a start in progress holds it.

#include "tests/wine/win32/drive/drive.h"
#include "tests/wine/win32/wire.h"

#include <stdio.h>
#include <string.h>

// run CMDLINE [--timeout MS]: starts a program with exactly this command line and reports
// its exit code; its process id comes first, so a caller can look for its boxes meanwhile.
int CmdRun(Args args) {
    CommonOptions options;
    char commandLine[2048];
    if (!ParseOptions(args, 60000, &options) || options.positional != 1 ||
        !TextArgument(args.items[0], commandLine, sizeof commandLine)) {
        return EXIT_USAGE;
    }
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(NULL, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
        printf("error %lu\n", static_cast<unsigned long>(GetLastError()));
        return Fail(EXIT_FAILED, "CreateProcess failed");
    }
    CloseHandle(process.hThread);
    printf("pid %lu\n", static_cast<unsigned long>(process.dwProcessId));
    fflush(stdout);
    if (WaitForSingleObject(process.hProcess, options.timeout) != WAIT_OBJECT_0) {
        // A process left behind would disturb the next test.
        TerminateProcess(process.hProcess, 255);
        CloseHandle(process.hProcess);
        return Fail(EXIT_TIMEOUT, "the program did not end in time and was terminated");
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    printf("exit %lu\n", static_cast<unsigned long>(code));
    return EXIT_OK;
}

int CmdPriority(Args args) {
    HWND window;
    int result = PlayerFor(args.count == 0, &window);
    if (result != EXIT_OK) {
        return result;
    }
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, WindowProcess(window));
    if (process == NULL) {
        return Fail(EXIT_FAILED, "OpenProcess failed");
    }
    DWORD priority = GetPriorityClass(process);
    CloseHandle(process);
    static const struct {
        DWORD value;
        const char* name;
    } names[] = {{IDLE_PRIORITY_CLASS, "idle"},     {BELOW_NORMAL_PRIORITY_CLASS, "below-normal"},
                 {NORMAL_PRIORITY_CLASS, "normal"}, {ABOVE_NORMAL_PRIORITY_CLASS, "above-normal"},
                 {HIGH_PRIORITY_CLASS, "high"},     {REALTIME_PRIORITY_CLASS, "realtime"}};
    const char* name = "unknown";
    for (unsigned i = 0; i < sizeof names / sizeof names[0]; ++i) {
        if (names[i].value == priority) {
            name = names[i].name;
        }
    }
    printf("priority %s 0x%lx\n", name, static_cast<unsigned long>(priority));
    return priority != 0 ? EXIT_OK : Fail(EXIT_FAILED, "GetPriorityClass failed");
}

// hold-mutex NAME MS: creates the named mutex and holds it for MS ms, as a start that is
// still starting up would; "held" is printed once it exists. One that exists already is
// not ours to hold: that is reported and fails.
int CmdHoldMutex(Args args) {
    char name[256];
    long ms = 0;
    if (args.count != 2 || !TextArgument(args.items[0], name, sizeof name) ||
        !NumberArgument(args.items[1], &ms) || ms < 0) {
        return EXIT_USAGE;
    }
    SetLastError(0);
    HANDLE mutex = CreateMutexA(NULL, FALSE, name);
    if (mutex == NULL) {
        return Fail(EXIT_FAILED, "CreateMutex failed");
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        printf("exists\n");
        return Fail(EXIT_FAILED, "the mutex exists already");
    }
    printf("held\n");
    fflush(stdout);
    Sleep(static_cast<DWORD>(ms));
    CloseHandle(mutex);
    printf("released\n");
    return EXIT_OK;
}
