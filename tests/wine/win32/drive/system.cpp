// rondelay-drive: what the session's system says: its code page, the desktop's size and
// the text of an error code.

#include "tests/wine/win32/drive/drive.h"
#include "tests/wine/win32/wire.h"

#include <stdio.h>

int CmdDesktop(Args args) {
    RECT rect;
    if (args.count != 0) {
        return EXIT_USAGE;
    }
    GetWindowRect(GetDesktopWindow(), &rect);
    printf("desktop %ldx%ld\n", rect.right - rect.left, rect.bottom - rect.top);
    return EXIT_OK;
}

// error-text CODE: the system's message text for an error code as FormatMessageA gives it
// to a program of the session (system table, neutral language), so that a box that shows
// the system's text can be compared byte for byte.
int CmdErrorText(Args args) {
    long code = 0;
    if (args.count != 1 || !NumberArgument(args.items[0], &code)) {
        return EXIT_USAGE;
    }
    char* text = NULL;
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, NULL, static_cast<DWORD>(code),
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&text), 0, NULL);
    if (length == 0 || text == NULL) {
        return Fail(EXIT_FAILED, "the system has no text for the code");
    }
    PrintHex("text", text, static_cast<int>(length));
    LocalFree(text);
    return EXIT_OK;
}

int CmdAcp(Args args) {
    if (args.count != 0) {
        return EXIT_USAGE;
    }
    printf("acp %u\n", GetACP());
    return EXIT_OK;
}
