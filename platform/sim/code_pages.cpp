// The code pages of the simulated system as Windows converts them: 932 (the
// exact two-way mappings, the best fit that the A calls and a conversion
// without WC_NO_BEST_FIT_CHARS use, é becoming e), and the ANSI code pages of
// other systems, 1252, 936 and 949 (exact or '?'). The tables are the C
// library's (iconv). The ANSI code page is 932 unless a test sets another.
#include "platform/sim/kernel_internal.h"

#include <iconv.h>

#include <cstring>
#include <set>

namespace sim {

namespace {

UINT ansiCodePage = 932;
std::set<UINT> missingPages;

void ResetCodePages() {
    ansiCodePage = 932;
    missingPages.clear();
}

ResetHook hook(ResetCodePages);

const UINT pages[] = {932, 1252, 936, 949};
const char* const iconvNames[] = {"CP932", "CP1252", "CP936", "CP949"};

// One table each way per page, opened at first use and kept for the run.
iconv_t Table(UINT page, bool toPage) {
    static iconv_t tables[2][4];
    size_t i = 0;
    while (i + 1 < 4 && pages[i] != page)
        i++;
    iconv_t& cd = tables[toPage][i];
    if (!cd)
        cd = toPage ? iconv_open(iconvNames[i], "UTF-16LE") : iconv_open("UTF-16LE", iconvNames[i]);
    return cd;
}

// One character, UTF-16 (one unit or a surrogate pair) to the page by the
// library's table; "" when it has none.
std::string TableBytes(UINT page, const char16_t* units, size_t count) {
    iconv_t cd = Table(page, true);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in[4], out[8];
    for (size_t i = 0; i < count; i++) {
        in[2 * i] = static_cast<char>(units[i] & 0xFF);
        in[2 * i + 1] = static_cast<char>(units[i] >> 8);
    }
    char* src = in;
    char* dst = out;
    size_t left = 2 * count, room = sizeof out;
    const size_t r = iconv(cd, &src, &left, &dst, &room);
    return r == static_cast<size_t>(-1) ? "" : std::string(out, dst);
}

// One character of the page (one or two bytes) to UTF-16; empty when invalid.
std::u16string TableUnits(UINT page, const std::string& bytes) {
    // Windows gives the five bytes that 1252 leaves out the C1 controls.
    if (page == 1252 && bytes.size() == 1) {
        const unsigned char c = static_cast<unsigned char>(bytes[0]);
        if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D)
            return std::u16string(1, static_cast<char16_t>(c));
    }
    iconv_t cd = Table(page, false);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in[2], out[8];
    std::memcpy(in, bytes.data(), bytes.size());
    char* src = in;
    char* dst = out;
    size_t left = bytes.size(), room = sizeof out;
    const size_t r = iconv(cd, &src, &left, &dst, &room);
    std::u16string units;
    if (r == static_cast<size_t>(-1))
        return units;
    for (char* p = out; p + 1 < dst; p += 2)
        units += static_cast<char16_t>(static_cast<unsigned char>(p[0]) |
                                       static_cast<unsigned char>(p[1]) << 8);
    return units;
}

// The best fit of Latin letters with marks: the letter without its mark.
char LatinBestFit(char16_t c) {
    static const char* const latin1 = // U+00C0 to U+00FF
        "AAAAAAACEEEEIIII"
        "DNOOOOOxOUUUUYTs"
        "aaaaaaaceeeeiiii"
        "dnooooo/ouuuuyty";
    return c >= 0xC0 && c <= 0xFF ? latin1[c - 0xC0] : 0;
}

size_t CharUnits(const std::u16string& s, size_t i) {
    return s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size() ? 2 : 1;
}

// The exact form of the character at i in the page, "" when it has none:
// the table's bytes must lead back to the same character.
std::string ExactBytes(UINT page, const std::u16string& s, size_t i, size_t n) {
    const std::string bytes = TableBytes(page, s.data() + i, n);
    return !bytes.empty() && TableUnits(page, bytes) == s.substr(i, n) ? bytes : "";
}

} // namespace

UINT AnsiCodePage() {
    return ansiCodePage;
}

void SetAnsiCodePage(UINT codePage) {
    ansiCodePage = codePage;
}

void SetCodePageInstalled(UINT codePage, bool installed) {
    if (installed)
        missingPages.erase(codePage);
    else
        missingPages.insert(codePage);
}

bool CodePageKnown(UINT codePage) {
    return (codePage == 932 || codePage == 1252 || codePage == 936 || codePage == 949) &&
           !missingPages.count(codePage);
}

bool IsLeadByteOf(UINT page, unsigned char c) {
    if (page == 932)
        return IsCp932LeadByte(c);
    return (page == 936 || page == 949) && c >= 0x81 && c <= 0xFE;
}

std::u16string Widen(UINT page, const std::string& text, bool* invalid) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t n = IsLeadByteOf(page, c) && i + 1 < text.size() ? 2 : 1;
        const std::u16string units = TableUnits(page, text.substr(i, n));
        // Windows shows a byte that is no character of 932 as the middle
        // dot, and as '?' in the other pages.
        out += !units.empty() ? units : page == 932 ? std::u16string(1, u'\u30FB') : u"?";
        if (units.empty() && invalid)
            *invalid = true;
        i += n - 1;
    }
    return out;
}

std::optional<std::string> Narrow(UINT page, const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const size_t n = CharUnits(text, i);
        const std::string bytes = ExactBytes(page, text, i, n);
        if (bytes.empty())
            return std::nullopt;
        out += bytes;
        i += n;
    }
    return out;
}

std::string BestFit(UINT page, const std::u16string& text, bool bestFit, bool* usedDefault) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const size_t n = CharUnits(text, i);
        std::string bytes = ExactBytes(page, text, i, n);
        if (bytes.empty() && bestFit && page == 932) {
            // The library's one-way mappings (the wave dash to ～) and the
            // letters without their marks stand for Windows' best-fit table.
            bytes = TableBytes(page, text.data() + i, n);
            if (bytes.empty() && n == 1 && LatinBestFit(text[i]))
                bytes = std::string(1, LatinBestFit(text[i]));
        }
        if (bytes.empty()) {
            bytes = "?";
            if (usedDefault)
                *usedDefault = true;
        }
        out += bytes;
        i += n;
    }
    return out;
}

std::u16string WidenCp932(const std::string& text, bool* invalid) {
    return Widen(932, text, invalid);
}

std::optional<std::string> NarrowCp932(const std::u16string& text) {
    return Narrow(932, text);
}

std::string BestFitCp932(const std::u16string& text, bool bestFit, bool* usedDefault) {
    return BestFit(932, text, bestFit, usedDefault);
}

std::u16string AnsiShown(const std::string& bytes) {
    return Widen(ansiCodePage, bytes, nullptr);
}

std::string AnsiBytes(const std::u16string& text) {
    return BestFit(ansiCodePage, text, true, nullptr);
}

std::string AnsiPathOf(const std::string& stored, const std::u16string& wide) {
    return ansiCodePage == 932 ? stored : AnsiBytes(wide);
}

std::string Utf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

namespace {

std::u16string FromUtf8(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        uint32_t c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
        for (size_t k = 1; k < n && i + k < text.size(); k++)
            c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += n;
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

} // namespace

std::string ReadInPage(UINT page, const std::string& bytes) {
    return Utf8(Widen(page, bytes, nullptr));
}

std::optional<std::string> ExactInPage(UINT page, const std::string& utf8) {
    return Narrow(page, FromUtf8(utf8));
}

std::string BestFitInPage(UINT page, const std::string& utf8) {
    return BestFit(page, FromUtf8(utf8), true, nullptr);
}

bool IsLeadByteInPage(UINT page, unsigned char c) {
    return IsLeadByteOf(page, c);
}

std::u16string WideText(LPCWSTR text, int units) {
    if (!text)
        return {};
    if (units < 0)
        return std::u16string(text);
    return std::u16string(text, static_cast<size_t>(units));
}

} // namespace sim

using namespace sim;

namespace {

// CP_ACP is the system's ANSI code page; an unknown page is refused.
bool PageOf(UINT codePage, UINT* page) {
    *page = codePage == CP_ACP ? AnsiCodePage() : codePage;
    return CodePageKnown(*page);
}

} // namespace

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int bytes, LPWSTR wide,
                               int units) {
    if (FailWithLastError("MultiByteToWideChar"))
        return 0;
    UINT page;
    if (!PageOf(codePage, &page) || !text || units < 0 || (units > 0 && !wide)) {
        LastError() = ERROR_INVALID_PARAMETER;
        return 0;
    }
    const std::string source = bytes < 0 ? std::string(text, std::strlen(text) + 1)
                                         : std::string(text, static_cast<size_t>(bytes));
    bool invalid = false;
    const std::u16string out = Widen(page, source, &invalid);
    if ((flags & MB_ERR_INVALID_CHARS) && invalid) {
        LastError() = ERROR_NO_UNICODE_TRANSLATION;
        return 0;
    }
    if (units == 0)
        return static_cast<int>(out.size());
    if (out.size() > static_cast<size_t>(units)) {
        LastError() = ERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    std::memcpy(wide, out.data(), out.size() * sizeof(WCHAR));
    return static_cast<int>(out.size());
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int units, LPSTR text,
                               int bytes, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    if (FailWithLastError("WideCharToMultiByte"))
        return 0;
    UINT page;
    if (!PageOf(codePage, &page) || !wide || bytes < 0 || (bytes > 0 && !text) || defaultChar) {
        LastError() = ERROR_INVALID_PARAMETER;
        return 0;
    }
    std::u16string source = WideText(wide, units);
    if (units < 0)
        source += u'\0';
    bool usedDefault = false;
    const std::string out = BestFit(page, source, !(flags & WC_NO_BEST_FIT_CHARS), &usedDefault);
    if (usedDefaultChar)
        *usedDefaultChar = usedDefault;
    if (bytes == 0)
        return static_cast<int>(out.size());
    if (out.size() > static_cast<size_t>(bytes)) {
        LastError() = ERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    std::memcpy(text, out.data(), out.size());
    return static_cast<int>(out.size());
}

UINT WINAPI GetACP() {
    CountCall("GetACP");
    return AnsiCodePage();
}

BOOL WINAPI IsValidCodePage(UINT codePage) {
    CountCall("IsValidCodePage");
    return CodePageKnown(codePage);
}

BOOL WINAPI IsDBCSLeadByte(BYTE c) {
    return IsLeadByteOf(AnsiCodePage(), c);
}
