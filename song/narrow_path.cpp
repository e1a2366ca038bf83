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

int NarrowPath(const WCHAR* wide, char* path) {
    if (NarrowExact(wide, -1, path, PATH_SIZE))
        return 1;
    WCHAR shortPath[PATH_SIZE];
    const DWORD n = GetShortPathNameW(wide, shortPath, PATH_SIZE);
    return n > 0 && n < PATH_SIZE && NarrowExact(shortPath, -1, path, PATH_SIZE);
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
