// Folder search over the simulated file system: DOS-style patterns without
// regard to letter case, entries in a stable order (by name, as NTFS keeps it).
#include "platform/sim/kernel_internal.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace sim {

namespace {

// One open search. The matches are copied out when it starts, so later changes to the folder do
// not alter what it returns; next is the index of the entry that the following FindNextFile call
// gives.
struct Search {
    std::vector<FolderEntry> matches; // taken when the search starts
    size_t next;
    std::string pattern; // for the reports
};

std::map<HANDLE, Search> searches;

// Folds ASCII only. Bytes from 0x80 up pass unchanged, so folding never turns a lead byte into
// something else.
unsigned char Upper(unsigned char c) {
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// The length in bytes of the character at i. A lead byte that ends the string counts as 1, so
// stepping by Unit never runs past the end.
size_t Unit(const std::string& s, size_t i) {
    return IsCp932LeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
}

std::string Folded(const std::string& s) {
    std::string out = s;
    // Steps by whole characters because a CP932 trail byte may have the value of an ASCII letter
    // (0x61 to 0x7A), and folding it would make another character.
    for (size_t i = 0; i < out.size(); i += Unit(out, i))
        out[i] = static_cast<char>(Upper(static_cast<unsigned char>(out[i])));
    return out;
}

bool SameUnit(const std::string& p, size_t pi, size_t pl, const std::string& n, size_t ni,
              size_t nl) {
    if (pl != nl)
        return false;
    // Double-byte characters must agree byte for byte; only single bytes are compared without
    // regard to case.
    if (pl == 2)
        return p[pi] == n[ni] && p[pi + 1] == n[ni + 1];
    return Upper(static_cast<unsigned char>(p[pi])) == Upper(static_cast<unsigned char>(n[ni]));
}

// * any run of characters, ? one character (a double-byte character counts
// as one), ASCII letters in any case.
bool Match(const std::string& p, size_t pi, const std::string& n, size_t ni) {
    while (pi < p.size()) {
        if (p[pi] == '*') {
            // A run of stars means the same as one; skipping the extras saves a level of recursion
            // for each.
            while (pi + 1 < p.size() && p[pi + 1] == '*')
                pi++;
            // Tries the rest of the pattern at each character boundary from ni on, the end of the
            // name included, so a star can also take nothing. "a*.mid" on "AB.MID": after "A",
            // ".mid" fails at "B" (k = 1) and fits at "." (k = 2).
            for (size_t k = ni;; k += Unit(n, k)) {
                if (Match(p, pi + 1, n, k))
                    return true;
                if (k >= n.size())
                    return false;
            }
        }
        // Pattern left over but no name: even ? needs a character to take.
        if (ni >= n.size())
            return false;
        const size_t pl = Unit(p, pi), nl = Unit(n, ni);
        if (!(pl == 1 && p[pi] == '?') && !SameUnit(p, pi, pl, n, ni, nl))
            return false;
        pi += pl;
        ni += nl;
    }
    // The pattern is used up, so it matches only if the name is too: "a" does not match "ab".
    return ni == n.size();
}

// As the DOS rules have it, "X.*" also takes names without an extension, and
// a pattern ending in a dot takes only those.
bool MatchDos(const std::string& pattern, const std::string& name) {
    const bool hasDot = name.find('.') != std::string::npos;
    const size_t n = pattern.size();
    // "README.*" is tried as "README" on a name without a dot, and "*.*" as "*". If that fails, or
    // the name has a dot, the ordinary match below decides.
    if (n >= 2 && pattern.compare(n - 2, 2, ".*") == 0 && !hasDot &&
        Match(pattern.substr(0, n - 2), 0, name, 0))
        return true;
    if (n >= 1 && pattern[n - 1] == '.')
        return !hasDot && Match(pattern.substr(0, n - 1), 0, name, 0);
    return Match(pattern, 0, name, 0);
}

// Where the folder part of a pattern ends: after its last backslash, slash,
// or the colon of a drive.
size_t NameStart(const std::string& s) {
    size_t start = 0;
    // Stepping by characters keeps a trail byte of 0x5C from passing for a backslash.
    // "C:\songs\*.mid" gives 9, "C:*.mid" gives 2, and a bare "*.mid" gives 0.
    for (size_t i = 0; i < s.size(); i += Unit(s, i))
        if (s[i] == '\\' || s[i] == '/' || (i == 1 && s[i] == ':'))
            start = i + 1;
    return start;
}

bool ValidPattern(const std::string& name) {
    for (size_t i = 0; i < name.size(); i += Unit(name, i)) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // The test for c < 0x20 must come first: strchr would find a zero byte at the end of its
        // list. The wildcards * and ? are not in the list and so pass.
        if (Unit(name, i) == 1 && (c < 0x20 || std::strchr("<>:\"|", c)))
            return false;
    }
    return true;
}

bool IsWideKey(const std::string& name) {
    return !name.empty() && name[0] == wideKeyMark;
}

// The name as the A calls show it: the best fit of one that the ANSI code
// page cannot write.
std::string AnsiName(const FolderEntry& e) {
    return AnsiPathOf(IsWideKey(e.name) ? BestFitCp932(e.wide) : e.name, e.wide);
}

template <class Data> void FillCommon(const FolderEntry& e, Data* data) {
    // Clearing the whole structure also ends the names: the Fill functions copy at most MAX_PATH -
    // 1 and 13 characters and write no terminator of their own.
    std::memset(data, 0, sizeof *data);
    data->dwFileAttributes = e.folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    data->nFileSizeLow = e.folder ? 0 : e.size;
}

void Fill(const FolderEntry& e, LPWIN32_FIND_DATAA data) {
    FillCommon(e, data);
    const std::string name = AnsiName(e);
    std::memcpy(data->cFileName, name.c_str(), std::min<size_t>(name.size(), MAX_PATH - 1));
    std::memcpy(data->cAlternateFileName, e.shortName.c_str(),
                std::min<size_t>(e.shortName.size(), 13));
}

void Fill(const FolderEntry& e, LPWIN32_FIND_DATAW data) {
    FillCommon(e, data);
    std::memcpy(data->cFileName, e.wide.c_str(),
                std::min<size_t>(e.wide.size(), MAX_PATH - 1) * sizeof(WCHAR));
    const std::u16string alternate = WidenCp932(e.shortName);
    std::memcpy(data->cAlternateFileName, alternate.c_str(),
                std::min<size_t>(alternate.size(), 13) * sizeof(WCHAR));
}

// A pattern matches an entry by its name or by its short name, as on Windows.
bool Matches(const std::string& pattern, const FolderEntry& e) {
    // An empty short name must be skipped: "*." is tried as "*" on names without a dot, so the
    // empty short name of ".." would match although ".." itself does not.
    return MatchDos(pattern, e.name) || MatchDos(pattern, AnsiName(e)) ||
           (!e.shortName.empty() && MatchDos(pattern, e.shortName));
}

void ResetSearch() {
    searches.clear();
}

ResetHook hook(ResetSearch);

} // namespace

} // namespace sim

using namespace sim;

namespace {

// Both searches: the pattern's folder resolved, its entries matched and kept.
HANDLE StartSearch(const std::string& text, bool wideKeys, const FolderEntry** first) {
    const size_t start = NameStart(text);
    const std::string name = text.substr(start);
    // A pattern without a folder part searches the current folder.
    const std::string folder = start ? text.substr(0, start) : std::string(".");
    const ResolvedPath r = ResolvePath(folder.c_str(), wideKeys);
    // The first error found is the one reported, as each later check runs only while error is 0.
    // The order of the checks therefore decides what the caller sees.
    DWORD error = r.error ? r.error : CheckFoldersOnTheWay(r);
    std::vector<FolderEntry> entries;
    // Callers with wide keys have already checked the length in UTF-16 units, before the text
    // became a key path.
    if (!error && !wideKeys && text.size() > MAX_PATH)
        error = ERROR_FILENAME_EXCED_RANGE;
    if (!error && !(wideKeys && IsWideKey(name)) && !ValidPattern(name))
        error = ERROR_INVALID_NAME;
    if (!error && !ListFolder(r.full, &entries))
        error = ERROR_PATH_NOT_FOUND;
    // A pattern that ends in a separator, such as "C:\songs\", names no entry. It is checked after
    // the listing, so a missing folder still gives ERROR_PATH_NOT_FOUND.
    if (!error && name.empty())
        error = ERROR_FILE_NOT_FOUND;
    if (error) {
        LastError() = error;
        return INVALID_HANDLE_VALUE;
    }
    // The order of an NTFS folder: by name, ASCII letters in any case; a name
    // beyond CP932 by its best fit, before its twin.
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
        // Folding to upper case affects the order: "_" (0x5F) sorts after "Z" (0x5A), so "zoo"
        // comes before "_x". Names equal after folding are ordered by their stored name.
        const std::string x = Folded(AnsiName(a)), y = Folded(AnsiName(b));
        return x != y ? x < y : a.name < b.name;
    });
    // Every folder but a drive's root begins with its entries "." and "..".
    if (!r.parts.empty()) {
        // Inserted after the sort, since a name that starts with "!" would sort before "."; ".."
        // goes in first so that "." ends up ahead of it. Both must still match the pattern, so
        // "*.mid" leaves them out.
        entries.insert(entries.begin(), FolderEntry{"..", true, 0, u"..", ""});
        entries.insert(entries.begin(), FolderEntry{".", true, 0, u".", ""});
    }
    Search search{{}, 0, {}};
    for (auto& e : entries)
        if (Matches(name, e))
            search.matches.push_back(e);
    // Checked before a handle is made, so a search that finds nothing leaves nothing to close.
    if (search.matches.empty()) {
        LastError() = ERROR_FILE_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    // Entry 0 goes to the caller through first, so FindNextFile begins with entry 1.
    search.next = 1;
    search.pattern = DisplayPath(text);
    HANDLE h = NewHandle();
    // The map holds a copy, and first must point into that copy because the local one ends with
    // this function. A std::map does not move its elements, so the pointer holds until the search
    // is erased.
    searches[h] = search;
    *first = &searches[h].matches[0];
    TrackOpen(h, "search " + DisplayPath(text));
    return h;
}

template <class Data> BOOL NextEntry(const char* function, HANDLE handle, Data* data) {
    // A fault asked for returns before next moves, so the call after it still gives the entry that
    // was due.
    if (FailWithLastError(function))
        return FALSE;
    auto it = searches.find(handle);
    if (it == searches.end()) {
        Misuse(std::string(function) + " on something that is no open search");
        LastError() = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    Search& s = it->second;
    // At the end the search stays open and data is left untouched; further calls fail the same way
    // until FindClose.
    if (s.next >= s.matches.size()) {
        LastError() = ERROR_NO_MORE_FILES;
        return FALSE;
    }
    Fill(s.matches[s.next++], data);
    return TRUE;
}

} // namespace

static HANDLE FindFirstFileAUnreported(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
    if (FailWithLastError("FindFirstFileA"))
        return INVALID_HANDLE_VALUE;
    const FolderEntry* first = nullptr;
    const std::string text = pattern ? pattern : "";
    // Another ANSI code page spells the wide names in its own bytes.
    const std::u16string wide = AnsiShown(text);
    // Here the limit counts UTF-16 units of the converted text; under code page 932 StartSearch
    // counts the bytes instead.
    if (AnsiCodePage() != 932 && wide.size() > MAX_PATH) {
        LastError() = ERROR_FILENAME_EXCED_RANGE;
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = AnsiCodePage() == 932 ? StartSearch(text, false, &first)
                                     : StartSearch(KeyPath(wide), true, &first);
    if (h != INVALID_HANDLE_VALUE)
        Fill(*first, data);
    return h;
}

namespace {

HANDLE FindFirstFileWUnreported(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
    if (WideStubbed("FindFirstFileW") || FailWithLastError("FindFirstFileW"))
        return INVALID_HANDLE_VALUE;
    const std::u16string text = WideText(pattern);
    if (text.size() > MAX_PATH) {
        LastError() = ERROR_FILENAME_EXCED_RANGE;
        return INVALID_HANDLE_VALUE;
    }
    const FolderEntry* first = nullptr;
    HANDLE h = StartSearch(KeyPath(text), true, &first);
    if (h != INVALID_HANDLE_VALUE)
        Fill(*first, data);
    return h;
}

std::string PatternOf(HANDLE h) {
    // Uses find, not [], which would add an empty search under an unknown handle.
    auto it = searches.find(h);
    return it == searches.end() ? "" : it->second.pattern;
}

} // namespace

HANDLE WINAPI FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
    HANDLE h = FindFirstFileWUnreported(pattern, data);
    if (Observed()) {
        std::string matches;
        // The report lists all the matches at once, though the caller has received only the first.
        if (h != INVALID_HANDLE_VALUE)
            for (const FolderEntry& e : searches[h].matches)
                matches += Utf8(e.wide) + "\t" + e.shortName + "\t" + (e.folder ? "d" : "f") + "\n";
        Report("FindFirstFileW", pattern ? Utf8(pattern) : "", h != INVALID_HANDLE_VALUE,
               h != INVALID_HANDLE_VALUE ? 0 : LastError(), 0, matches);
    }
    return h;
}

// The A search shows each name by its best fit, in CP932.
HANDLE WINAPI FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
    HANDLE h = FindFirstFileAUnreported(pattern, data);
    if (Observed()) {
        std::string matches;
        if (h != INVALID_HANDLE_VALUE)
            for (const FolderEntry& e : searches[h].matches)
                matches += AnsiName(e) + "\t" + e.shortName + "\t" + (e.folder ? "d" : "f") + "\n";
        Report("FindFirstFileA", pattern ? pattern : "", h != INVALID_HANDLE_VALUE,
               h != INVALID_HANDLE_VALUE ? 0 : LastError(), 0, matches);
    }
    return h;
}

BOOL WINAPI FindNextFileA(HANDLE handle, LPWIN32_FIND_DATAA data) {
    const BOOL ok = NextEntry("FindNextFileA", handle, data);
    if (Observed())
        Report("FindNextFileA", PatternOf(handle), ok, ok ? 0 : LastError(), 0,
               ok ? data->cFileName : "");
    return ok;
}

BOOL WINAPI FindNextFileW(HANDLE handle, LPWIN32_FIND_DATAW data) {
    // A stubbed call does not reach NextEntry, so the search keeps its place.
    const BOOL ok = !WideStubbed("FindNextFileW") && NextEntry("FindNextFileW", handle, data);
    if (Observed())
        Report("FindNextFileW", PatternOf(handle), ok, ok ? 0 : LastError(), 0,
               ok ? Utf8(data->cFileName) : "");
    return ok;
}

static BOOL FindCloseUnreported(HANDLE handle) {
    DWORD error;
    // The fault is asked for first but applied last: the search is closed even when the call is
    // made to fail, so a second FindClose on that handle counts as a misuse. A handle that names
    // no search gives ERROR_INVALID_HANDLE whether or not a fault was asked for.
    const bool fail = ShouldFail("FindClose", &error);
    if (!searches.erase(handle)) {
        Misuse("FindClose of something that is no open search");
        LastError() = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    TrackClose(handle);
    if (fail) {
        LastError() = error;
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI FindClose(HANDLE handle) {
    // The pattern is read before the close, which erases the search that holds it.
    const std::string pattern = Observed() ? PatternOf(handle) : "";
    const BOOL ok = FindCloseUnreported(handle);
    if (Observed())
        Report("FindClose", pattern, ok, ok ? 0 : LastError());
    return ok;
}
