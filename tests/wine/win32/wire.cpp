// The wire format shared by the test programs: hex of CP932 texts both ways.

#include "tests/wine/win32/wire.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Carries texts between command line or stdout and memory. The readers build on one another:
// WideArgument handles "u:" itself and leaves other forms to TextArgument, which gives whatever
// follows "x:" to DecodeHex. Going out, PrintWideHex converts to UTF-8 and prints through
// PrintHex.
void PrintHex(const char* key, const char* bytes, int length) {
    printf("%s ", key);
    for (int i = 0; i < length; ++i) {
        printf("%02x", static_cast<unsigned char>(bytes[i]));
    }
    printf("\n");
    fflush(stdout);
}

static int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

int DecodeHex(const char* hex, char* out, int size) {
    int length = static_cast<int>(strlen(hex));
    // Equality is refused too, to keep room for the closing zero: a size of 4 takes at most 6
    // digits.
    if (length % 2 != 0 || length / 2 >= size) {
        return -1;
    }
    for (int i = 0; i < length / 2; ++i) {
        int high = HexDigit(hex[2 * i]);
        int low = HexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            return -1;
        }
        // "4a" gives 4 * 16 + 10 = 74. A bad digit further on leaves the earlier bytes written.
        out[i] = static_cast<char>(high * 16 + low);
    }
    out[length / 2] = 0;
    return length / 2;
}

int TextArgument(const char* arg, char* out, int size) {
    if (arg[0] == 'x' && arg[1] == ':') {
        return DecodeHex(arg + 2, out, size) >= 0;
    }
    if (static_cast<int>(strlen(arg)) >= size) {
        return 0;
    }
    strcpy(out, arg);
    return 1;
}

int NumberArgument(const char* arg, long* out) {
    char* end = NULL;
    *out = strtol(arg, &end, 0);
    // The first test refuses text with no number at all, the second trailing characters as in
    // "12x".
    return end != arg && *end == 0;
}

int WideArgument(const char* arg, WCHAR* out, int size) {
    char bytes[4096];
    UINT codePage = CP_ACP;
    if (arg[0] == 'u' && arg[1] == ':') {
        if (DecodeHex(arg + 2, bytes, sizeof bytes) < 0) {
            return 0;
        }
        codePage = CP_UTF8;
    } else if (!TextArgument(arg, bytes, sizeof bytes)) {
        return 0;
    }
    // Length -1 converts the closing zero as well, so an empty text yields 1 and 0 means failure.
    int length = MultiByteToWideChar(codePage, 0, bytes, -1, out, size);
    return length > 0;
}

void PrintWideHex(const char* key, const WCHAR* text, int length) {
    char bytes[8192];
    int count = WideCharToMultiByte(CP_UTF8, 0, text, length, bytes, sizeof bytes, NULL, NULL);
    // A failed conversion still prints the key, with no hex after it.
    PrintHex(key, bytes, count > 0 ? count : 0);
}
