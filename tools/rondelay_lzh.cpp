// rondelay-lzh: lists, tests and prints the entries of an LZH archive with the project's own
// reader, for the golden tests, the benchmark and a look at an archive by hand.
#include "lzh/lzh.h"
#include "lzh/cp932.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int EXIT_DAMAGED = 1;
const int EXIT_USAGE = 2;

int Usage() {
    std::fprintf(stderr, "usage: rondelay-lzh l [--raw] ARCHIVE\n"
                         "       rondelay-lzh t [--max-size BYTES] ARCHIVE\n"
                         "       rondelay-lzh p [--max-size BYTES] ARCHIVE [ENTRY...]\n"
                         "BYTES may end in K, M or G (units of 1024).\n"
                         "Names are shown as stored (CP932); a control byte or a byte of no\n"
                         "CP932 character is shown as \\xHH. l --raw shows names in hex.\n"
                         "An entry whose header stores no CRC lists ---- for it.\n");
    return EXIT_USAGE;
}

// A count of bytes with an optional binary unit; false when it is not one.
bool ParseSize(const char* text, uint64_t* size) {
    char* end = nullptr;
    if (*text < '0' || *text > '9')
        return false;
    unsigned long long n = std::strtoull(text, &end, 10);
    int shift = 0;
    if (*end == 'K' || *end == 'k')
        shift = 10;
    else if (*end == 'M' || *end == 'm')
        shift = 20;
    else if (*end == 'G' || *end == 'g')
        shift = 30;
    if (shift != 0)
        ++end;
    if (*end != '\0' || n > (UINT64_MAX >> shift))
        return false;
    *size = static_cast<uint64_t>(n) << shift;
    return true;
}

double Seconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

const char hexDigits[] = "0123456789abcdef";

std::string Hex(const char* bytes, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        s += hexDigits[c >> 4];
        s += hexDigits[c & 15];
    }
    return s;
}

// A stored name as it may reach a terminal: CP932 characters as they are, and each control
// byte (00-1F, 7F) or byte of no character (80, A0, FD-FF, a lead byte without its second
// half) as \xHH, so that no name can move the cursor, retitle the terminal or forge a line.
std::string Shown(const char* name, size_t n) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(name);
    const uint8_t* end = p + n;
    std::string s;
    while (p < end) {
        size_t length = Cp932CharLength(p, end);
        uint8_t c = *p;
        if (length == 2 || (c >= 0x20 && c < 0x7F) || (c >= 0xA1 && c <= 0xDF)) {
            s.append(reinterpret_cast<const char*>(p), length);
        } else {
            s += "\\x";
            s += hexDigits[c >> 4];
            s += hexDigits[c & 15];
        }
        p += length;
    }
    return s;
}

std::string Shown(const LzhEntry* entry) {
    return Shown(entry->name, entry->nameLength);
}

// The stored CRC in hex, or ---- for an entry whose header stores none.
std::string CrcText(const LzhEntry* entry) {
    if (entry->noCrc)
        return "----";
    char text[8];
    std::snprintf(text, sizeof text, "%04x", entry->crc);
    return text;
}

// Where decoded bytes go, and the progress of a long decode, shown on a terminal only: an
// entry may declare terabytes in a few bytes of packed data, and run for minutes.
struct Output {
    bool print;    // to standard output, else counted only
    bool progress; // standard error is a terminal
    const LzhEntry* entry;
    uint64_t done;
    double started;
    double shown; // when the progress line was last written, or 0
};

// Seconds of decoding before the first line; RONDELAY_LZH_PROGRESS_AFTER sets another, so a
// test sees the line whatever the decoder's speed.
double progressAfter = 1.0;
const double PROGRESS_EVERY = 0.25;

void ShowProgress(Output* out, double now) {
    const uint64_t total = out->entry->originalSize;
    std::fprintf(stderr, "\r%s: %" PRIu64 " of %" PRIu64 " bytes (%u%%)", Shown(out->entry).c_str(),
                 out->done, total,
                 total == 0 ? 100u : static_cast<unsigned>(out->done * 100.0 / total));
    out->shown = now;
}

void EndProgress(Output* out) {
    if (out->shown != 0) {
        std::fprintf(stderr, "\r\033[K"); // the line goes; what follows is the result
        out->shown = 0;
    }
}

int TakeOutput(void* context, const uint8_t* data, size_t size) {
    Output* out = static_cast<Output*>(context);
    if (out->print && std::fwrite(data, 1, size, stdout) != size)
        return 1;
    out->done += size;
    if (out->progress) {
        double now = Seconds();
        if (now - out->started >= progressAfter && now - out->shown >= PROGRESS_EVERY)
            ShowProgress(out, now);
    }
    return 0;
}

// Names on the command line may use slashes; stored names use backslashes. A slash is never
// the second byte of a Shift-JIS character, so the swap is safe.
std::string StoredForm(const char* arg) {
    std::string s(arg);
    for (char& c : s)
        if (c == '/')
            c = '\\';
    return s;
}

void Damaged(const char* archive, const LzhEntry* entry, int r) {
    if (entry != nullptr) {
        std::fprintf(stderr, "rondelay-lzh: %s: %s: %s\n", archive, Shown(entry).c_str(),
                     LzhResultText(r));
    } else {
        std::fprintf(stderr, "rondelay-lzh: %s: %s\n", archive, LzhResultText(r));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return Usage();
    std::string command = argv[1];
    if (command != "l" && command != "t" && command != "p")
        return Usage();
    int next = 2;
    bool raw = false;
    bool limited = false;
    uint64_t maxSize = 0;
    while (next < argc && argv[next][0] == '-' && argv[next][1] == '-') {
        if (command == "l" && std::strcmp(argv[next], "--raw") == 0) {
            raw = true;
            ++next;
        } else if (command != "l" && std::strcmp(argv[next], "--max-size") == 0 &&
                   next + 1 < argc && ParseSize(argv[next + 1], &maxSize)) {
            limited = true;
            next += 2;
        } else {
            return Usage();
        }
    }
    if (next >= argc || (command != "p" && next + 1 != argc))
        return Usage();
    const char* path = argv[next++];
    std::vector<std::string> wanted;
    std::vector<bool> found;
    for (int i = next; i < argc; ++i) {
        wanted.push_back(StoredForm(argv[i]));
        found.push_back(false);
    }

    // A FIFO would block the open until a writer comes, and a device may never end.
    struct stat info;
    if (stat(path, &info) != 0) {
        std::fprintf(stderr, "rondelay-lzh: %s: cannot open\n", path);
        return EXIT_USAGE;
    }
    if (!S_ISREG(info.st_mode)) {
        std::fprintf(stderr, "rondelay-lzh: %s: not a regular file\n", path);
        return EXIT_USAGE;
    }
    LzhArchive archive;
    if (LzhOpenFile(&archive, path) != LZH_OK) {
        std::fprintf(stderr, "rondelay-lzh: %s: cannot open\n", path);
        return EXIT_USAGE;
    }

    const bool progress = isatty(STDERR_FILENO) != 0;
    if (const char* after = std::getenv("RONDELAY_LZH_PROGRESS_AFTER"))
        progressAfter = std::atof(after);
    int status = 0;
    uint64_t offset = 0;
    LzhEntry entry;
    if (command == "l" && !raw)
        std::printf("method lv   original     packed  crc  name\n");
    for (;;) {
        int r = LzhReadEntry(&archive, offset, &entry);
        if (r == LZH_END)
            break;
        if (r == LZH_ERR_NOT_ARCHIVE) {
            std::fprintf(stderr, "rondelay-lzh: %s: %s\n", path, LzhResultText(r));
            status = EXIT_DAMAGED;
            break;
        }
        if (r != LZH_OK) {
            std::fflush(stdout);
            std::fprintf(stderr, "rondelay-lzh: %s: header at offset %" PRIu64 ": %s\n", path,
                         offset, LzhResultText(r));
            status = r == LZH_ERR_IO ? EXIT_USAGE : EXIT_DAMAGED;
            break;
        }
        offset = entry.nextOffset;
        if (command == "l") {
            if (raw) {
                std::printf("%s\t%d\t%" PRIu64 "\t%" PRIu64 "\t%s\t%s\n", entry.method, entry.level,
                            entry.originalSize, entry.packedSize, CrcText(&entry).c_str(),
                            Hex(entry.name, entry.nameLength).c_str());
            } else {
                std::printf("%s  %d %10" PRIu64 " %10" PRIu64 " %s %s\n", entry.method, entry.level,
                            entry.originalSize, entry.packedSize, CrcText(&entry).c_str(),
                            Shown(&entry).c_str());
            }
            continue;
        }
        if (entry.isFolder)
            continue;
        if (command == "p" && !wanted.empty()) {
            bool match = false;
            for (size_t i = 0; i < wanted.size(); ++i) {
                if (wanted[i].size() == entry.nameLength &&
                    std::memcmp(wanted[i].data(), entry.name, entry.nameLength) == 0) {
                    found[i] = true;
                    match = true;
                }
            }
            if (!match)
                continue;
        }
        if (limited && entry.originalSize > maxSize) {
            std::fflush(stdout);
            std::fprintf(stderr,
                         "rondelay-lzh: %s: %s: %" PRIu64 " bytes, over the limit of %" PRIu64
                         "; not decoded\n",
                         path, Shown(&entry).c_str(), entry.originalSize, maxSize);
            status = EXIT_DAMAGED;
            continue;
        }
        Output out = {command == "p", progress, &entry, 0, Seconds(), 0};
        r = LzhDecodeEntry(&archive, &entry, TakeOutput, &out);
        EndProgress(&out);
        if (r == LZH_ERR_SINK) {
            std::fprintf(stderr, "rondelay-lzh: cannot write the output\n");
            status = EXIT_USAGE;
            break;
        }
        if (r != LZH_OK) {
            std::fflush(stdout);
            Damaged(path, &entry, r);
            status = EXIT_DAMAGED;
        } else if (command == "t") {
            std::printf("%s: ok\n", Shown(&entry).c_str());
        }
    }
    for (size_t i = 0; i < wanted.size(); ++i) {
        if (!found[i]) {
            std::fprintf(stderr, "rondelay-lzh: %s: %s: no such entry\n", path,
                         Shown(wanted[i].data(), wanted[i].size()).c_str());
            if (status == 0)
                status = EXIT_USAGE;
        }
    }
    if (std::fflush(stdout) != 0 && status == 0) {
        std::fprintf(stderr, "rondelay-lzh: cannot write the output\n");
        status = EXIT_USAGE;
    }
    LzhClose(&archive);
    return status;
}
