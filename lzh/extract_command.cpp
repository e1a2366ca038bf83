// The strict reading of the extraction command: switches, then the quoted archive and entry.
#include "lzh/facade.h"

#include <string.h>

int ParseExtractCommand(const char* text, ExtractCommand* command) {
    const char* p = text;
    for (;;) {
        while (*p == ' ')
            ++p;
        if (*p != '-')
            break;
        ++p;
        if (*p == ' ' || *p == '\0')
            return 0;
        for (; *p != ' ' && *p != '\0'; ++p) {
            char c = *p;
            int plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '+' || c == '-';
            if (!plain)
                return 0;
        }
    }
    char* targets[2] = {command->archive, command->entry};
    const size_t limits[2] = {UNLHA_PATH_MAX, LZH_NAME_MAX};
    for (int k = 0; k < 2; ++k) {
        if (k == 1) {
            if (*p != ' ')
                return 0;
            while (*p == ' ')
                ++p;
        }
        if (*p != '"')
            return 0;
        ++p;
        // A double quote is never the second byte of a Shift-JIS character, so the first one
        // ends the name.
        const char* close = strchr(p, '"');
        if (close == nullptr || close == p || static_cast<size_t>(close - p) > limits[k])
            return 0;
        memcpy(targets[k], p, static_cast<size_t>(close - p));
        targets[k][close - p] = '\0';
        p = close + 1;
    }
    while (*p == ' ')
        ++p;
    return *p == '\0';
}
