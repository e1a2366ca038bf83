// Wide paths to the ANSI code page and back, and the texts the program shows
// for the wide calls. Paths are converted with the ANSI code page, the one
// the A calls that open them use, so that a path that survives the round
// trip is the path those calls open; the program's own texts are CP932
// whatever the system, and are converted as such.
#include "song/narrow_path.h"

#include "song/text.h"

int WideLength(const WCHAR* wide) {
    int n = 0;
    while (wide[n])
        n++;
    return n;
}

int NarrowExact(const WCHAR* wide, int units, char* text, int size) {
    text[0] = 0;
    if (units < 0)
        units = WideLength(wide);
    if (units == 0)
        return 1;
    // Without WC_NO_BEST_FIT_CHARS, é would become e and name another file.
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, units, text, size - 1,
                                      nullptr, nullptr);
    if (n <= 0) // also a text longer than fits
        return 0;
    text[n] = 0;
    // A character without an exact form became the default character; only
    // the way back tells it from a '?' of the text itself.
    WCHAR back[2 * PATH_SIZE];
    const int m = units <= 2 * PATH_SIZE
                      ? MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, n, back, units)
                      : 0;
    bool same = m == units;
    for (int i = 0; same && i < units; i++)
        same = back[i] == wide[i];
    if (!same)
        text[0] = 0;
    return same;
}

// Where the name part of a wide path starts: after its last separator.
static int WideNameStart(const WCHAR* wide) {
    int start = 0;
    for (int i = 0; wide[i]; i++)
        if (wide[i] == '\\' || wide[i] == '/' || wide[i] == ':')
            start = i + 1;
    return start;
}

// The short form of an existing path, in wide: its length, 0 when it has
// none, PATH_SIZE or more when it does not fit. Where the wide call is a stub
// (the 9x family), the A call gives it: there every name has its exact form
// in the ANSI code page.
static DWORD ShortForm(const WCHAR* wide, WCHAR* shortPath) {
    const DWORD units = GetShortPathNameW(wide, shortPath, PATH_SIZE);
    if (units != 0 || GetLastError() != ERROR_CALL_NOT_IMPLEMENTED)
        return units;
    char longPath[4 * PATH_SIZE];
    char shortBytes[PATH_SIZE];
    if (!NarrowExact(wide, -1, longPath, sizeof longPath))
        return 0;
    const DWORD bytes = GetShortPathNameA(longPath, shortBytes, PATH_SIZE);
    if (bytes == 0 || bytes >= PATH_SIZE)
        return bytes;
    const int n = MultiByteToWideChar(CP_ACP, 0, shortBytes, static_cast<int>(bytes), shortPath,
                                      PATH_SIZE - 1);
    shortPath[n > 0 ? n : 0] = 0;
    return n > 0 ? static_cast<DWORD>(n) : 0;
}

int NarrowPath(const WCHAR* wide, char* path, int size) {
    if (NarrowExact(wide, -1, path, size))
        return 1;
    WCHAR shortPath[PATH_SIZE];
    const DWORD n = ShortForm(wide, shortPath);
    path[0] = 0;
    if (n == 0 || n >= PATH_SIZE)
        return 0;
    // The short form shortens the file's own name too; its long name, where
    // it is exact and fits, names the same file and gives the song's title.
    WCHAR mixed[2 * PATH_SIZE];
    const int folder = WideNameStart(shortPath);
    const WCHAR* name = wide + WideNameStart(wide);
    int used = 0;
    for (int i = 0; i < folder; i++)
        mixed[used++] = shortPath[i];
    while (*name && used < 2 * PATH_SIZE - 1)
        mixed[used++] = *name++;
    mixed[used] = 0;
    return (!*name && NarrowExact(mixed, used, path, size)) ||
           NarrowExact(shortPath, -1, path, size);
}

static void Widen(UINT codePage, const char* text, WCHAR* wide, int size) {
    const int n = MultiByteToWideChar(codePage, 0, text, TextLength(text), wide, size - 1);
    // A text that does not fit gives an empty one; callers give room for a
    // whole path.
    wide[n > 0 ? n : 0] = 0;
}

void WidenPath(const char* path, WCHAR* wide, int size) {
    Widen(CP_ACP, path, wide, size);
}

void WidenText(const char* text, WCHAR* wide, int size) {
    Widen(932, text, wide, size);
}

void WidenShown(const char* text, unsigned ansiStart, WCHAR* wide, int size) {
    const unsigned n = TextLength(text);
    const unsigned split = ansiStart < n ? ansiStart : n;
    int used =
        split ? MultiByteToWideChar(932, 0, text, static_cast<int>(split), wide, size - 1) : 0;
    unsigned whole = split;
    for (unsigned i = split; i < n; i++) {
        if (IsDBCSLeadByte(static_cast<BYTE>(text[i])) && ++i == n)
            break;
        whole = i + 1;
    }
    if (whole > split && used < size - 1)
        used += MultiByteToWideChar(CP_ACP, 0, text + split, static_cast<int>(whole - split),
                                    wide + used, size - 1 - used);
    wide[used] = 0;
}

unsigned NameStart(const char* path) {
    unsigned start = 0;
    for (unsigned i = 0; path[i]; i++) {
        // The file dialog splits the path by the lead bytes of its code page.
        if (IsDBCSLeadByte(static_cast<BYTE>(path[i])) && path[i + 1])
            i++;
        else if (path[i] == '\\')
            start = i + 1;
    }
    return start;
}
