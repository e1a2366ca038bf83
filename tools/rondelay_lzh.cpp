// rondelay-lzh: lists, tests and prints the entries of an LZH archive with the project's own
// reader, for the golden tests, the benchmark and a look at an archive by hand.
#include "lzh/lzh.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int EXIT_DAMAGED = 1;
const int EXIT_USAGE = 2;

int Usage() {
    std::fprintf(stderr, "usage: rondelay-lzh l [--raw] ARCHIVE\n"
                         "       rondelay-lzh t ARCHIVE\n"
                         "       rondelay-lzh p ARCHIVE [ENTRY...]\n");
    return EXIT_USAGE;
}

int WriteOut(void*, const uint8_t* data, size_t size) {
    return std::fwrite(data, 1, size, stdout) == size ? 0 : 1;
}

int DiscardOut(void*, const uint8_t*, size_t) {
    return 0;
}

std::string Hex(const char* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// Names on the command line may use slashes; stored names use backslashes. A slash is never
// the second byte of a Shift-JIS character, so the swap is safe.
std::string StoredForm(const char* arg) {
    std::string s(arg);
    for (char& c : s) {
        if (c == '/') {
            c = '\\';
        }
    }
    return s;
}

void Damaged(const char* archive, const LzhEntry* entry, int r) {
    if (entry != nullptr) {
        std::fprintf(stderr, "rondelay-lzh: %s: %.*s: %s\n", archive,
                     static_cast<int>(entry->nameLength), entry->name, LzhResultText(r));
    } else {
        std::fprintf(stderr, "rondelay-lzh: %s: %s\n", archive, LzhResultText(r));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return Usage();
    }
    std::string command = argv[1];
    int next = 2;
    bool raw = false;
    if (command == "l" && std::strcmp(argv[next], "--raw") == 0) {
        raw = true;
        ++next;
    }
    if (next >= argc || (command != "l" && command != "t" && command != "p") ||
        (command != "p" && next + 1 != argc)) {
        return Usage();
    }
    const char* path = argv[next++];
    std::vector<std::string> wanted;
    std::vector<bool> found;
    for (int i = next; i < argc; ++i) {
        wanted.push_back(StoredForm(argv[i]));
        found.push_back(false);
    }

    LzhArchive archive;
    if (LzhOpenFile(&archive, path) != LZH_OK) {
        std::fprintf(stderr, "rondelay-lzh: %s: cannot open\n", path);
        return EXIT_USAGE;
    }

    int status = 0;
    uint64_t offset = 0;
    LzhEntry entry;
    if (command == "l" && !raw) {
        std::printf("method lv   original     packed  crc  name\n");
    }
    for (;;) {
        int r = LzhReadEntry(&archive, offset, &entry);
        if (r == LZH_END) {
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
                std::printf("%s\t%d\t%" PRIu64 "\t%" PRIu64 "\t%04x\t%s\n", entry.method,
                            entry.level, entry.originalSize, entry.packedSize, entry.crc,
                            Hex(entry.name, entry.nameLength).c_str());
            } else {
                std::printf("%s  %d %10" PRIu64 " %10" PRIu64 " %04x %.*s\n", entry.method,
                            entry.level, entry.originalSize, entry.packedSize, entry.crc,
                            static_cast<int>(entry.nameLength), entry.name);
            }
            continue;
        }
        if (entry.isFolder) {
            continue;
        }
        if (command == "p" && !wanted.empty()) {
            bool match = false;
            for (size_t i = 0; i < wanted.size(); ++i) {
                if (wanted[i].size() == entry.nameLength &&
                    std::memcmp(wanted[i].data(), entry.name, entry.nameLength) == 0) {
                    found[i] = true;
                    match = true;
                }
            }
            if (!match) {
                continue;
            }
        }
        r = LzhDecodeEntry(&archive, &entry, command == "p" ? WriteOut : DiscardOut, nullptr);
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
            std::printf("%.*s: ok\n", static_cast<int>(entry.nameLength), entry.name);
        }
    }
    for (size_t i = 0; i < wanted.size(); ++i) {
        if (!found[i]) {
            std::fprintf(stderr, "rondelay-lzh: %s: %s: no such entry\n", path, wanted[i].c_str());
            if (status == 0) {
                status = EXIT_USAGE;
            }
        }
    }
    if (std::fflush(stdout) != 0 && status == 0) {
        std::fprintf(stderr, "rondelay-lzh: cannot write the output\n");
        status = EXIT_USAGE;
    }
    LzhClose(&archive);
    return status;
}
