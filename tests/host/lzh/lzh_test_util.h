// Helpers of the LZH tests: the corpus made by make_corpus.sh, files, commands and the
// reader's entries.
#pragma once

#include "lzh/lzh.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace lzhtest {

// The environment variable wins over the folder compiled in, even when it is set to an empty
// string. With neither, the result is empty, which the fixtures treat as a failure.
inline std::string CorpusDir() {
    const char* dir = std::getenv("LZH_CORPUS");
#ifdef LZH_CORPUS_DIR
    if (dir == nullptr) {
        dir = LZH_CORPUS_DIR;
    }
#endif
    return dir != nullptr ? dir : "";
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty vector,
    // not an error.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    // An existing file is replaced. The stream closes on return, so a test can open the file right
    // after the call.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

struct Expected {
    char kind;          // 'f' file, 'd' folder
    std::string name;   // CP932 bytes, backslashes
    std::string source; // path under src/
};

inline std::vector<Expected> ReadExpected() {
    std::vector<Expected> list;
    std::ifstream in(CorpusDir() + "/expected.tsv");
    std::string line;
    while (std::getline(in, line)) {
        // A row is the kind, the name in hex and the source path, separated by tabs. For "f",
        // "412E4D4944" and "A.MID" the tabs are at 1 and 12, and the ten digits between them give
        // the five bytes of A.MID. Hex lets the table carry CP932 names whatever its own encoding
        // is.
        size_t a = line.find('\t');
        size_t b = line.find('\t', a + 1);
        Expected e;
        e.kind = line[0];
        std::string hex = line.substr(a + 1, b - a - 1);
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            e.name += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        }
        e.source = line.substr(b + 1);
        list.push_back(e);
    }
    return list;
}

inline std::vector<std::string> CorpusArchives() {
    std::vector<std::string> list;
    std::string dir = CorpusDir();
    // The shell expands the pattern. If nothing matches, ls writes no line to its standard output
    // and the list stays empty.
    FILE* p = popen(("ls " + dir + "/*.lzh").c_str(), "r");
    if (p == nullptr) {
        return list;
    }
    char line[4096];
    while (std::fgets(line, sizeof line, p) != nullptr) {
        std::string s(line);
        if (!s.empty() && s.back() == '\n') {
            s.pop_back();
        }
        list.push_back(s);
    }
    pclose(p);
    return list;
}

struct CommandResult {
    // The exit code, or -1 if the command could not be started or did not exit normally.
    int status;
    std::string out;
};

// Runs a shell command and keeps its standard output and exit status.
inline CommandResult RunCommand(const std::string& command) {
    CommandResult r{-1, {}};
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) {
        return r;
    }
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) {
        // Appending by count keeps zero bytes, which matter when the output is the content of a
        // file.
        r.out.append(chunk, n);
    }
    int status = pclose(p);
    // pclose returns a wait status, from which the exit code must be taken.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') {
            // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
            // added and a new one opened: it's becomes 'it'\''s'.
            q += "'\\''";
        } else {
            q += c;
        }
    }
    return q + "'";
}

// Every entry of an archive until the end or the first bad header, and that result.
inline int ListEntries(LzhArchive* archive, std::vector<LzhEntry>* entries) {
    uint64_t offset = 0;
    for (;;) {
        LzhEntry e;
        int r = LzhReadEntry(archive, offset, &e);
        if (r != LZH_OK) {
            return r;
        }
        entries->push_back(e);
        // The reader gives the start of the next header, so the walk skips the packed data without
        // decoding it.
        offset = e.nextOffset;
    }
}

inline int CollectInto(void* context, const uint8_t* data, size_t size) {
    // The context is the vector that Decode passes in. Appending joins the pieces in the order
    // they arrive, however the decoder divides them.
    static_cast<std::vector<uint8_t>*>(context)->insert(
        static_cast<std::vector<uint8_t>*>(context)->end(), data, data + size);
    return 0;
}

inline int Decode(LzhArchive* archive, const LzhEntry& entry, std::vector<uint8_t>* out) {
    // Bytes from an earlier call would otherwise stand before the new ones.
    out->clear();
    return LzhDecodeEntry(archive, &entry, CollectInto, out);
}

inline std::string EntryName(const LzhEntry& e) {
    return std::string(e.name, e.nameLength);
}

} // namespace lzhtest

namespace lzhtest {

// Little-endian fields of the headers a test builds byte by byte.
inline void Put16(std::vector<uint8_t>* b, unsigned v) {
    // Low byte first: 0x1234 is written as 34 12.
    b->push_back(static_cast<uint8_t>(v));
    b->push_back(static_cast<uint8_t>(v >> 8));
}

inline void Put32(std::vector<uint8_t>* b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// Fills in a level-0 header's size and checksum (the sum of bytes 2 on, mod 256).
inline void SealLevel0Header(std::vector<uint8_t>* h) {
    (*h)[0] = static_cast<uint8_t>(h->size() - 2);
    // The size leaves out the first two bytes, so a header of 29 bytes stores 27. It has to fit
    // one byte, which limits a name from StoredArchive to 233 bytes. The sum needs the finished
    // header: a byte changed afterwards makes it wrong.
    unsigned sum = 0;
    for (size_t i = 2; i < h->size(); ++i) {
        sum += (*h)[i];
    }
    (*h)[1] = static_cast<uint8_t>(sum);
}

// Takes the data CRC out of the level-0 header at offset at, as a maker that stores none
// writes it: the header is then 20 bytes and the name, and the data follows the name.
inline void DropLevel0Crc(std::vector<uint8_t>* a, size_t at) {
    const long crcAt = static_cast<long>(at + 22 + (*a)[at + 21]);
    a->erase(a->begin() + crcAt, a->begin() + crcAt + 2);
    std::vector<uint8_t> h(a->begin() + static_cast<long>(at), a->begin() + crcAt);
    SealLevel0Header(&h);
    (*a)[at] = h[0];
    (*a)[at + 1] = h[1];
}

// A level-0 archive of stored entries (-lh0-, or -lhd- for names ending in a backslash).
inline std::vector<uint8_t>
StoredArchive(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<uint8_t> a;
    for (const auto& [name, data] : entries) {
        bool folder = !name.empty() && name.back() == '\\';
        // Places for the size and the checksum, which SealLevel0Header fills in.
        std::vector<uint8_t> h = {0, 0};
        const char* method = folder ? "-lhd-" : "-lh0-";
        h.insert(h.end(), method, method + 5);
        uint32_t n = static_cast<uint32_t>(data.size());
        // Packed size, original size and DOS time. The sizes are equal because the data is stored
        // as it is; the time is 2017-01-01 at midnight.
        for (uint32_t v : {n, n, 0x4A210000u}) {
            for (int k = 0; k < 4; ++k) {
                h.push_back(static_cast<uint8_t>(v >> (8 * k)));
            }
        }
        // The DOS attributes for a directory and for an ordinary file with the archive bit.
        h.push_back(folder ? 0x10 : 0x20);
        // The header level.
        h.push_back(0);
        h.push_back(static_cast<uint8_t>(name.size()));
        h.insert(h.end(), name.begin(), name.end());
        uint16_t crc = LzhCrc16(0, reinterpret_cast<const uint8_t*>(data.data()), data.size());
        h.push_back(static_cast<uint8_t>(crc));
        h.push_back(static_cast<uint8_t>(crc >> 8));
        // Comes after the CRC, the header's last field, and before the copy into the archive.
        SealLevel0Header(&h);
        a.insert(a.end(), h.begin(), h.end());
        a.insert(a.end(), data.begin(), data.end());
    }
    // A header size of 0 marks the end, so an empty list gives an archive of this one byte.
    a.push_back(0);
    return a;
}

} // namespace lzhtest
