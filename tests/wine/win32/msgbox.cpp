// msgbox.exe: shows one message box and ends with its answer; a stand-in for the
// player's boxes, so the harness's box reading is proved on known bytes.
//
// msgbox FLAGS CAPTION TEXT   (texts as they are, or CP932 bytes in hex after "x:")

#include <windows.h>
#include <stdlib.h>
#include <string.h>

static int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Decodes in place: the hex form is never longer than its bytes.
static int DecodeText(char* text) {
    if (text[0] != 'x' || text[1] != ':') {
        return 1;
    }
    const char* hex = text + 2;
    size_t length = strlen(hex);
    if (length % 2 != 0) {
        return 0;
    }
    for (size_t i = 0; i < length / 2; ++i) {
        int high = HexDigit(hex[2 * i]);
        int low = HexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            return 0;
        }
        text[i] = static_cast<char>(high * 16 + low);
    }
    text[length / 2] = 0;
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 4 || !DecodeText(argv[2]) || !DecodeText(argv[3])) {
        return 100;
    }
    UINT flags = static_cast<UINT>(strtoul(argv[1], NULL, 0));
    return MessageBoxA(NULL, argv[3], argv[2], flags);
}
