// rondelay-inspect: shows what the player would make of MIDI files, by
// passing each file's bytes and base name to the program's own inspection.
//
//   rondelay-inspect [--no-route] [--raw] FILE...
#include "settings/settings.h"
#include "song/inspect.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <string>
#include <vector>

// Inspection reads one field of the settings, routePorts; the tool links
// only the song library and keeps the record itself.
Settings settings;

static bool ReadWhole(const char* path, std::vector<BYTE>* bytes) {
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    BYTE chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Titles are CP932; the terminal wants UTF-8. Bytes that do not convert are
// shown as \xNN so that nothing is hidden.
static std::string ToUtf8(const char* text) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    std::string out;
    const char* in = text;
    size_t left = std::strlen(text);
    while (left > 0) {
        char buffer[256];
        char* outp = buffer;
        size_t room = sizeof buffer;
        char* inp = const_cast<char*>(in);
        size_t r = cd == reinterpret_cast<iconv_t>(-1) ? static_cast<size_t>(-1)
                                                       : iconv(cd, &inp, &left, &outp, &room);
        out.append(buffer, outp);
        in = inp;
        if (r == static_cast<size_t>(-1) && errno != E2BIG && left > 0) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(*in));
            out += escaped;
            in++;
            left--;
        }
    }
    if (cd != reinterpret_cast<iconv_t>(-1))
        iconv_close(cd);
    return out;
}

static const char* ResultText(int result) {
    switch (result) {
    case PLAIN_MIDI: return "MIDI";
    case PREFIXED_MIDI: return "MIDI after prefix";
    default: return "not MIDI";
    }
}

static const char* KindText(SongKind kind) {
    switch (kind) {
    case Default: return "Default";
    case GS: return "GS";
    case XG: return "XG";
    default: return "Other";
    }
}

int main(int argc, char** argv) {
    bool raw = false;
    settings.routePorts = 1;
    std::vector<const char*> files;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--raw") == 0)
            raw = true;
        else if (std::strcmp(argv[i], "--no-route") == 0)
            settings.routePorts = 0;
        else
            files.push_back(argv[i]);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: rondelay-inspect [--no-route] [--raw] FILE...\n");
        return 2;
    }
    int status = 0;
    for (const char* path : files) {
        std::vector<BYTE> bytes;
        if (!ReadWhole(path, &bytes)) {
            std::fprintf(stderr, "rondelay-inspect: cannot read %s: %s\n", path,
                         std::strerror(errno));
            status = 2;
            continue;
        }
        const char* slash = std::strrchr(path, '/');
        const char* name = slash ? slash + 1 : path;
        SongInfo info{};
        const int result = InspectSong(bytes.data(), static_cast<DWORD>(bytes.size()), name, &info);
        if (raw) {
            std::printf("%d\t", result);
            if (result == NOT_MIDI)
                std::printf("-");
            else
                std::printf("%d", static_cast<int>(info.kind));
            std::printf("\t");
            for (const char* p = info.title; *p; p++)
                std::printf("%02x", static_cast<unsigned char>(*p));
            std::printf("\t%s\n", name);
        } else if (result == NOT_MIDI) {
            std::printf("%s: not MIDI \"%s\"\n", path, ToUtf8(info.title).c_str());
        } else {
            std::printf("%s: %s %s \"%s\"\n", path, ResultText(result), KindText(info.kind),
                        ToUtf8(info.title).c_str());
        }
    }
    return status;
}
