// rondelay-inspect: shows what the player would make of MIDI files, by
// passing each file's bytes and base name to the program's own inspection.
//
//   rondelay-inspect [--no-route] [--raw] FILE...
#include "song/inspect.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Inspection looks at the first INSPECT_WINDOW bytes only, so that is all
// that is read: a huge file costs no memory, an endless one (/dev/zero) no
// time. What is not a regular file is refused before it is opened, since
// opening a FIFO without a writer would wait forever; the check is made again
// on the opened file in case the name was swapped in between.
enum HeadResult { HEAD_READ, HEAD_NOT_REGULAR, HEAD_FAILED };

static HeadResult ReadHead(const char* path, BYTE* head, size_t* count) {
    struct stat st;
    if (stat(path, &st) != 0)
        return HEAD_FAILED;
    if (!S_ISREG(st.st_mode))
        return HEAD_NOT_REGULAR;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return HEAD_FAILED;
    HeadResult result = HEAD_READ;
    *count = 0;
    if (fstat(fd, &st) != 0) {
        result = HEAD_FAILED;
    } else if (!S_ISREG(st.st_mode)) {
        result = HEAD_NOT_REGULAR;
    } else {
        while (*count < INSPECT_WINDOW) {
            const ssize_t n = read(fd, head + *count, INSPECT_WINDOW - *count);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                result = HEAD_FAILED;
            if (n <= 0)
                break;
            *count += static_cast<size_t>(n);
        }
    }
    const int saved = errno;
    close(fd);
    errno = saved;
    return result;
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
    bool routePorts = true;
    std::vector<const char*> files;
    for (int i = 1; i < argc; i++)
        if (std::strcmp(argv[i], "--raw") == 0)
            raw = true;
        else if (std::strcmp(argv[i], "--no-route") == 0)
            routePorts = false;
        else
            files.push_back(argv[i]);
    if (files.empty()) {
        std::fprintf(stderr, "usage: rondelay-inspect [--no-route] [--raw] FILE...\n");
        return 2;
    }
    int status = 0;
    for (const char* path : files) {
        BYTE head[INSPECT_WINDOW];
        size_t count = 0;
        const HeadResult read = ReadHead(path, head, &count);
        if (read == HEAD_NOT_REGULAR) {
            std::fprintf(stderr, "rondelay-inspect: %s is not a regular file\n", path);
            status = 2;
            continue;
        }
        if (read == HEAD_FAILED) {
            std::fprintf(stderr, "rondelay-inspect: cannot read %s: %s\n", path,
                         std::strerror(errno));
            status = 2;
            continue;
        }
        const char* slash = std::strrchr(path, '/');
        const char* name = slash ? slash + 1 : path;
        SongInfo info{};
        const int result = InspectSong(head, static_cast<DWORD>(count), name, routePorts, &info);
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
