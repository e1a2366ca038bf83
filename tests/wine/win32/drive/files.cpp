// rondelay-drive: files as another program sees them: a folder search's order, a file held
// open without sharing, the temp folder.

#include "tests/wine/win32/drive/drive.h"
#include "tests/wine/win32/wire.h"

#include <shellapi.h>
#include <stdio.h>
#include <string.h>

// find-files PATTERN: every match of a folder search in the order FindFirstFileA and
// FindNextFileA give it, a folder marked as such; the order a folder sequence plays in.
int CmdFindFiles(Args args) {
    char pattern[MAX_PATH * 2];
    if (args.count != 1 || !TextArgument(args.items[0], pattern, sizeof pattern)) {
        return EXIT_USAGE;
    }
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(pattern, &entry);
    if (search == INVALID_HANDLE_VALUE) {
        printf("error %lu\n", static_cast<unsigned long>(GetLastError()));
        printf("files 0\n");
        return EXIT_OK;
    }
    int count = 0;
    do {
        PrintHex((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "folder" : "file",
                 entry.cFileName, static_cast<int>(strlen(entry.cFileName)));
        ++count;
    } while (FindNextFileA(search, &entry));
    DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) {
        printf("error %lu\n", static_cast<unsigned long>(error));
    }
    printf("files %d\n", count);
    return EXIT_OK;
}

// hold-file PATH MS: opens the file for reading without sharing and keeps it open for MS ms,
// as another program that has the file open would; "held" is printed once it is open.
int CmdHoldFile(Args args) {
    char path[MAX_PATH * 2];
    long ms = 0;
    if (args.count != 2 || !TextArgument(args.items[0], path, sizeof path) ||
        !NumberArgument(args.items[1], &ms) || ms < 0) {
        return EXIT_USAGE;
    }
    HANDLE file =
        CreateFileA(path, GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        printf("error %lu\n", static_cast<unsigned long>(GetLastError()));
        return Fail(EXIT_FAILED, "the file cannot be opened");
    }
    printf("held\n");
    fflush(stdout);
    Sleep(static_cast<DWORD>(ms));
    CloseHandle(file);
    printf("released\n");
    return EXIT_OK;
}

// temp-path: the temp folder as GetTempPathA reports it to a program of the session, where
// the player puts its temporary file.
int CmdTempPath(Args args) {
    char folder[MAX_PATH * 2];
    if (args.count != 0) {
        return EXIT_USAGE;
    }
    DWORD length = GetTempPathA(sizeof folder, folder);
    if (length == 0 || length >= sizeof folder) {
        return Fail(EXIT_FAILED, "GetTempPath failed");
    }
    PrintHex("temp-path", folder, static_cast<int>(length));
    WCHAR wide[MAX_PATH * 2];
    length = GetTempPathW(MAX_PATH * 2, wide);
    PrintWideHex("wide-temp-path", wide, length < MAX_PATH * 2 ? static_cast<int>(length) : 0);
    return EXIT_OK;
}

// shell-open PATH: opens a file as a double click in the shell does, through its type's
// association ("%1" in the command); prints ShellExecuteW's result.
int CmdShellOpen(Args args) {
    WCHAR path[MAX_PATH * 2];
    if (args.count != 1 || !WideArgument(args.items[0], path, MAX_PATH * 2)) {
        return EXIT_USAGE;
    }
    HINSTANCE result = ShellExecuteW(NULL, L"open", path, NULL, NULL, SW_SHOWNORMAL);
    printf("shell-open %ld\n", static_cast<long>(reinterpret_cast<INT_PTR>(result)));
    return reinterpret_cast<INT_PTR>(result) > 32 ? EXIT_OK : EXIT_FAILED;
}
