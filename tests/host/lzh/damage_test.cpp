// Damaged archives: each fault ends with the error code that names it, never a crash, a hang
// or a read or write outside a buffer. Small archives are built here bit by bit, and each
// damaged one has a sound twin that must decode, so the error is the fault's and no other.
#include "lzh_test_util.h"

#include <functional>

using namespace lzhtest;

namespace {

typedef std::vector<uint8_t> Bytes;

// Bits MSB first, as the static-Huffman methods read them.
struct BitWriter {
    Bytes bytes;
    uint32_t acc = 0;
    int count = 0;
    void Put(unsigned value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            acc = (acc << 1) | ((value >> i) & 1);
            if (++count == 8) {
                bytes.push_back(static_cast<uint8_t>(acc));
                acc = 0;
                count = 0;
            }
        }
    }
    Bytes Finish() {
        if (count > 0) {
            Put(0, 8 - count);
        }
        return bytes;
    }
};

uint16_t Crc(const Bytes& b) {
    return LzhCrc16(0, b.data(), b.size());
}

// A level-0 header and its data, and the end mark.
Bytes Level0(const char* method, const Bytes& data, uint32_t original, uint16_t crc,
             const std::string& name = "A.MID") {
    Bytes h;
    h.push_back(0);
    h.push_back(0);
    h.insert(h.end(), method, method + 5);
    Put32(&h, static_cast<uint32_t>(data.size()));
    Put32(&h, original);
    Put32(&h, 0x4A210000); // 2017-01-01 00:00
    h.push_back(0x20);
    h.push_back(0);
    h.push_back(static_cast<uint8_t>(name.size()));
    h.insert(h.end(), name.begin(), name.end());
    Put16(&h, crc);
    SealLevel0Header(&h);
    h.insert(h.end(), data.begin(), data.end());
    h.push_back(0);
    return h;
}

// A level-2 header with a name and a header CRC; extra extended headers may follow, and
// padding bytes after the last, which the header's size and CRC count.
Bytes Level2(const char* method, const Bytes& data, uint32_t original, uint16_t crc,
             const std::string& name, const Bytes& extra = Bytes(), size_t padding = 0) {
    Bytes h(2, 0);
    h.insert(h.end(), method, method + 5);
    Put32(&h, static_cast<uint32_t>(data.size()));
    Put32(&h, original);
    Put32(&h, 1500000000);
    h.push_back(0x20);
    h.push_back(2);
    Put16(&h, crc);
    h.push_back('U');
    Put16(&h, 5); // first extended header: header CRC
    h.push_back(0x00);
    size_t crcAt = h.size();
    Put16(&h, 0);
    Put16(&h, static_cast<unsigned>(name.size() + 3));
    h.push_back(0x01);
    h.insert(h.end(), name.begin(), name.end());
    h.insert(h.end(), extra.begin(), extra.end());
    Put16(&h, 0);
    h.insert(h.end(), padding, 0);
    h[0] = static_cast<uint8_t>(h.size());
    h[1] = static_cast<uint8_t>(h.size() >> 8);
    uint16_t headerCrc = Crc(h);
    h[crcAt] = static_cast<uint8_t>(headerCrc);
    h[crcAt + 1] = static_cast<uint8_t>(headerCrc >> 8);
    h.insert(h.end(), data.begin(), data.end());
    h.push_back(0);
    return h;
}

// An -lh5- block of two symbols: the literal 'A', then a copy of 256 bytes from one back, so
// the entry is 257 times 'A'. The literal table has two codes of one bit, sent through the
// table code with two runs of zeros.
Bytes TwoSymbolBlock() {
    BitWriter w;
    w.Put(2, 16);  // symbols in the block
    w.Put(4, 5);   // table code: 4 lengths
    w.Put(0, 3);   // 0
    w.Put(0, 3);   // 0
    w.Put(1, 3);   // symbol 2: one bit
    w.Put(0, 2);   // no zero run
    w.Put(1, 3);   // symbol 3: one bit
    w.Put(510, 9); // literal table: 510 lengths
    w.Put(0, 1);   // run of 20 + 45 zeros
    w.Put(45, 9);
    w.Put(1, 1); // 'A': length 1
    w.Put(0, 1); // run of 20 + 423 zeros
    w.Put(423, 9);
    w.Put(1, 1); // symbol 509 (length 256): length 1
    w.Put(0, 4); // position table: one code ...
    w.Put(0, 4); // ... position 0, distance 1
    w.Put(0, 1); // 'A'
    w.Put(1, 1); // copy 256
    return w.Finish();
}

// An -lh5- block long enough for the decoder's fast loop: ten literals 'A', three copies of 256
// bytes, then 222 literals, so 1000 times 'A'. Every copy uses the one position code given,
// with its further bits zero (code 0 is distance 1). Without literals, the literal table has
// lengths but no code. Zero bytes follow, as the next blocks would in a real entry.
Bytes LongBlock(unsigned positionCode, bool literals) {
    BitWriter w;
    w.Put(10 + 3 + 222, 16);
    w.Put(4, 5); // table code as in the two-symbol block
    w.Put(0, 3);
    w.Put(0, 3);
    w.Put(1, 3);
    w.Put(0, 2);
    w.Put(1, 3);
    w.Put(510, 9);
    if (literals) {
        w.Put(0, 1); // run of 20 + 45 zeros, 'A', run of 20 + 423 zeros, copy 256
        w.Put(45, 9);
        w.Put(1, 1);
        w.Put(0, 1);
        w.Put(423, 9);
        w.Put(1, 1);
    } else {
        w.Put(0, 1); // 20 + 490 zeros
        w.Put(490, 9);
    }
    w.Put(0, 4); // position table: one code
    w.Put(positionCode, 4);
    auto copy = [&] {
        w.Put(1, 1);
        if (positionCode > 1) {
            w.Put(0, static_cast<int>(positionCode - 1));
        }
    };
    for (int i = 0; i < 10; ++i) {
        w.Put(0, 1);
    }
    copy();
    copy();
    copy();
    for (int i = 0; i < 222; ++i) {
        w.Put(0, 1);
    }
    for (int i = 0; i < 32; ++i) {
        w.Put(0, 8); // 32 zero bytes after the block, a byte at a time
    }
    return w.Finish();
}

// An -lh5- block like data that does not compress: literals 0 to 253 have codes of 8 bits,
// literals 254 and 255 and the copies of 3 (symbol 256) and of 256 bytes (509) codes of 9,
// so the decoder takes runs of 8-bit codes six at a time and must stop at each other code.
// Every copy uses the one position code given. Bytes holds the block, out what it decodes to.
struct RunBlock {
    Bytes bytes;
    Bytes out;
};

RunBlock MakeRunBlock(unsigned positionCode, unsigned symbols) {
    BitWriter w;
    w.Put(symbols, 16);
    // Table code: 12 lengths; symbol 10 (length 8) one bit, 2 (zero run) and 11 (length 9) two.
    w.Put(12, 5);
    w.Put(0, 3);
    w.Put(0, 3);
    w.Put(2, 3);
    w.Put(3, 2); // symbols 3 to 5: no code
    for (int i = 6; i <= 9; ++i) {
        w.Put(0, 3);
    }
    w.Put(1, 3);
    w.Put(2, 3);
    // Literal table through the table code: "0" length 8, "11" length 9, "10" and 9 bits a run
    // of 20 and more zeros.
    w.Put(510, 9);
    for (int i = 0; i < 254; ++i) {
        w.Put(0, 1);
    }
    w.Put(3, 2); // 254
    w.Put(3, 2); // 255
    w.Put(3, 2); // 256
    w.Put(2, 2); // 257 to 508
    w.Put(252 - 20, 9);
    w.Put(3, 2); // 509
    w.Put(0, 4); // position table: one code
    w.Put(positionCode, 4);
    // Canonical codes: literals 0 to 253 are their own 8-bit values; then 9-bit 508 to 511.
    RunBlock block;
    uint32_t x = 12345;
    for (unsigned i = 0; i < symbols; ++i) {
        x = x * 1103515245u + 12345u;
        unsigned pick = (x >> 16) % 100;
        unsigned length = 0;
        if (pick < 3 && i > 0) {
            w.Put(pick == 0 ? 510 : 511, 9);
            length = pick == 0 ? 3 : 256;
        } else if (pick < 5) {
            w.Put(508 + pick - 3, 9);
            block.out.push_back(static_cast<uint8_t>(254 + pick - 3));
        } else {
            unsigned literal = (x >> 8) % 254;
            w.Put(literal, 8);
            block.out.push_back(static_cast<uint8_t>(literal));
        }
        if (length > 0) {
            if (positionCode > 1) {
                w.Put(0, static_cast<int>(positionCode - 1));
            }
            size_t distance = positionCode <= 1 ? positionCode + 1 : (1u << (positionCode - 1)) + 1;
            for (unsigned k = 0; k < length; ++k) {
                block.out.push_back(
                    distance <= block.out.size() ? block.out[block.out.size() - distance] : 0);
            }
        }
    }
    for (int i = 0; i < 32; ++i) {
        w.Put(0, 8);
    }
    block.bytes = w.Finish();
    return block;
}

// A block whose first symbol copies from before the start.
Bytes CopyBeforeStart() {
    BitWriter w;
    w.Put(1, 16);
    w.Put(0, 5); // table code: one code
    w.Put(0, 5);
    w.Put(0, 9); // literal table: one code, length 3
    w.Put(256, 9);
    w.Put(0, 4); // position table: one code, 16 + 4 bits
    w.Put(5, 4);
    w.Put(0, 4);
    return w.Finish();
}

// A block whose table code has three codes of one bit: no prefix code.
Bytes OversubscribedTable() {
    BitWriter w;
    w.Put(1, 16);
    w.Put(3, 5);
    w.Put(1, 3);
    w.Put(1, 3);
    w.Put(1, 3);
    w.Put(0, 2);
    w.Put(0, 16);
    return w.Finish();
}

const Bytes a257(257, 'A');

struct DamageCase {
    const char* what;
    std::function<Bytes()> make;
    int header; // LzhReadEntry on the first entry
    int decode; // LzhDecodeEntry, when the header read
};

const DamageCase cases[] = {
    {"sound two-symbol block", [] { return Level0("-lh5-", TwoSymbolBlock(), 257, Crc(a257)); },
     LZH_OK, LZH_OK},
    {"sound block at level 2",
     [] { return Level2("-lh5-", TwoSymbolBlock(), 257, Crc(a257), "A.MID"); }, LZH_OK, LZH_OK},
    {"match past the declared size",
     [] { return Level0("-lh5-", TwoSymbolBlock(), 10, Crc(a257)); }, LZH_OK,
     LZH_ERR_OUTPUT_OVERRUN},
    {"data CRC wrong", [] { return Level0("-lh5-", TwoSymbolBlock(), 257, 0x1234); }, LZH_OK,
     LZH_ERR_DATA_CRC},
    {"packed data cut short",
     [] {
         Bytes data = TwoSymbolBlock();
         data.resize(5);
         return Level0("-lh5-", data, 257, Crc(a257));
     },
     LZH_OK, LZH_ERR_TRUNCATED_DATA},
    {"declared size far beyond the data",
     [] { return Level0("-lh5-", TwoSymbolBlock(), 0xFFFFFFFF, Crc(a257)); }, LZH_OK,
     LZH_ERR_TRUNCATED_DATA},
    {"copy from before the start", [] { return Level0("-lh5-", CopyBeforeStart(), 3, 0); }, LZH_OK,
     LZH_ERR_BAD_DISTANCE},
    {"table that is no prefix code", [] { return Level0("-lh5-", OversubscribedTable(), 3, 0); },
     LZH_OK, LZH_ERR_BAD_TABLE},
    {"stored data cut short", [] { return Level0("-lh0-", Bytes(5, 'x'), 10, 0); }, LZH_OK,
     LZH_ERR_TRUNCATED_DATA},
    {"unknown method", [] { return Level0("-lhx-", Bytes(5, 'x'), 5, 0); }, LZH_OK,
     LZH_ERR_UNKNOWN_METHOD},
    {"folder has no data", [] { return Level0("-lhd-", Bytes(), 0, 0, "DIR"); }, LZH_OK,
     LZH_ERR_FOLDER},
    {"level 0 checksum wrong",
     [] {
         Bytes b = Level0("-lh5-", TwoSymbolBlock(), 257, Crc(a257));
         b[1] ^= 0x40;
         return b;
     },
     LZH_ERR_HEADER_CHECKSUM, 0},
    {"level 2 header CRC wrong",
     [] {
         Bytes b = Level2("-lh5-", TwoSymbolBlock(), 257, Crc(a257), "A.MID");
         b[33] ^= 0x01; // a letter of the name
         return b;
     },
     LZH_ERR_HEADER_CRC, 0},
    {"file ends inside the header",
     [] {
         Bytes b = Level0("-lh5-", TwoSymbolBlock(), 257, Crc(a257));
         b.resize(12);
         return b;
     },
     LZH_ERR_TRUNCATED_HEADER, 0},
    {"level 2 header longer than the file",
     [] {
         Bytes b = Level2("-lh5-", TwoSymbolBlock(), 257, Crc(a257), "A.MID");
         b[1] = 0x40;
         return b;
     },
     LZH_ERR_TRUNCATED_HEADER, 0},
    {"packed size beyond the file",
     [] {
         Bytes b = Level0("-lh5-", TwoSymbolBlock(), 257, Crc(a257));
         b.resize(b.size() - 4); // the end mark and three data bytes
         return b;
     },
     LZH_ERR_BEYOND_FILE, 0},
    {"packed size of 4 GiB",
     [] {
         Bytes b = Level2("-lh5-", TwoSymbolBlock(), 257, Crc(a257), "A.MID");
         b[7] = b[8] = b[9] = b[10] = 0xFF;
         Bytes h(b.begin(), b.begin() + b[0]);
         h[27] = h[28] = 0;
         uint16_t c = Crc(h);
         b[27] = static_cast<uint8_t>(c);
         b[28] = static_cast<uint8_t>(c >> 8);
         return b;
     },
     LZH_ERR_BEYOND_FILE, 0},
    {"unknown header level",
     [] {
         Bytes b = Level0("-lh5-", TwoSymbolBlock(), 257, Crc(a257));
         b[20] = 5;
         return b;
     },
     LZH_ERR_BAD_HEADER, 0},
    {"method text without dashes",
     [] {
         Bytes b = Level0("-lh5-", TwoSymbolBlock(), 257, Crc(a257));
         b[2] = 'x';
         b[1] = static_cast<uint8_t>(b[1] + 'x' - '-');
         return b;
     },
     LZH_ERR_BAD_HEADER, 0},
    {"extended header shorter than its own size field",
     [] {
         Bytes extra = {2, 0}; // the name's "next size" of 2
         return Level2("-lh5-", TwoSymbolBlock(), 257, Crc(a257), "A.MID", extra);
     },
     LZH_ERR_BAD_HEADER, 0},
    {"extended header past the header's end",
     [] {
         Bytes extra = {0x40, 0, 0x3F}; // next size 64, a comment that the header lacks
         return Level2("-lh5-", TwoSymbolBlock(), 257, Crc(a257), "A.MID", extra);
     },
     LZH_ERR_BAD_HEADER, 0},
    // 34 bytes and the name: a header of 256 bytes begins with the byte 0, the end mark, and a
    // file that begins with the end mark and goes on is no archive. Makers pad such a header
    // by a byte, and the padded twin reads.
    {"level 2 header of 256 bytes reads as the end mark",
     [] {
         Bytes b =
             Level2("-lh5-", TwoSymbolBlock(), 257, Crc(a257), std::string(218, 'A') + ".MID");
         return b[0] == 0 && b[1] == 1 ? b : Bytes(1, 0xFF); // not the size meant: fails
     },
     LZH_ERR_NOT_ARCHIVE, 0},
    {"level 2 header padded to 257 bytes",
     [] {
         Bytes b = Level2("-lh5-", TwoSymbolBlock(), 257, Crc(a257), std::string(218, 'A') + ".MID",
                          {}, 1);
         return b[0] == 1 && b[1] == 1 ? b : Bytes(1, 0xFF);
     },
     LZH_OK, LZH_OK},
    {"name longer than the record",
     [] { return Level2("-lh5-", TwoSymbolBlock(), 257, Crc(a257), std::string(1100, 'n')); },
     LZH_ERR_NAME_TOO_LONG, 0},
};

class Damage : public ::testing::TestWithParam<DamageCase> {};

} // namespace

TEST_P(Damage, GivesTheErrorThatNamesIt) {
    const DamageCase& c = GetParam();
    Bytes bytes = c.make();
    LzhArchive archive;
    LzhOpenMemory(&archive, bytes.data(), bytes.size());
    LzhEntry entry;
    ASSERT_EQ(LzhReadEntry(&archive, 0, &entry), c.header) << LzhResultText(c.header);
    if (c.header == LZH_OK) {
        Bytes out(static_cast<size_t>(std::min<uint64_t>(entry.originalSize, 1000)));
        size_t written = 0;
        int r = entry.originalSize <= out.size()
                    ? LzhExtractToBuffer(&archive, &entry, out.data(), out.size(), &written)
                    : Decode(&archive, entry, &out);
        EXPECT_EQ(r, c.decode) << "got " << LzhResultText(r) << ", want "
                               << LzhResultText(c.decode);
        if (c.decode == LZH_OK) {
            EXPECT_TRUE(out == a257);
            EXPECT_EQ(LzhReadEntry(&archive, entry.nextOffset, &entry), LZH_END);
        }
    }
    LzhClose(&archive);
}

INSTANTIATE_TEST_SUITE_P(Table, Damage, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<DamageCase>& param) {
                             std::string s;
                             for (const char* p = param.param.what; *p; ++p) {
                                 s += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return s;
                         });

// The faults the decoder checks once per symbol in a short block, met inside a long one,
// where it decodes without checks on the room of its input and output.
TEST(DamageLongBlock, GivesTheErrorThatNamesIt) {
    const Bytes a1000(1000, 'A');
    const struct {
        const char* what;
        Bytes block;
        uint32_t size;
        int decode;
    } cases[] = {
        {"sound", LongBlock(0, true), 1000, LZH_OK},
        {"copy from before the start", LongBlock(13, true), 1000, LZH_ERR_BAD_DISTANCE},
        {"literal table without codes", LongBlock(0, false), 1000, LZH_ERR_BAD_TABLE},
        {"data past the declared size", LongBlock(0, true), 600, LZH_ERR_OUTPUT_OVERRUN},
    };
    for (const auto& c : cases) {
        Bytes bytes = Level0("-lh5-", c.block, c.size, Crc(a1000));
        LzhArchive archive;
        LzhOpenMemory(&archive, bytes.data(), bytes.size());
        LzhEntry entry;
        ASSERT_EQ(LzhReadEntry(&archive, 0, &entry), LZH_OK) << c.what;
        Bytes out(c.size);
        int r = LzhExtractToBuffer(&archive, &entry, out.data(), out.size(), nullptr);
        EXPECT_EQ(r, c.decode) << c.what << ": got " << LzhResultText(r);
        if (c.decode == LZH_OK) {
            EXPECT_TRUE(out == a1000) << c.what;
        }
        LzhClose(&archive);
    }
}

// Runs of literals with codes of one length decode as single codes do, and the faults met
// inside them are still caught: a copy from before the start, output past the declared size,
// data cut short in the middle of a run.
TEST(DamageLiteralRuns, GivesTheErrorThatNamesIt) {
    const RunBlock sound = MakeRunBlock(0, 3000);
    ASSERT_GT(sound.out.size(), 3000u);
    const RunBlock far = MakeRunBlock(13, 3000); // distances of 4097: more than is written
    Bytes cut = sound.bytes;
    cut.resize(cut.size() / 2);
    const size_t size = sound.out.size();
    const struct {
        const char* what;
        Bytes block;
        size_t size;
        int decode;
    } cases[] = {
        {"sound", sound.bytes, size, LZH_OK},
        {"copy from before the start", far.bytes, size, LZH_ERR_BAD_DISTANCE},
        {"data past the declared size", sound.bytes, size / 2 + 1, LZH_ERR_OUTPUT_OVERRUN},
        {"data cut short", cut, size, LZH_ERR_TRUNCATED_DATA},
    };
    for (const auto& c : cases) {
        Bytes bytes = Level0("-lh5-", c.block, static_cast<uint32_t>(c.size),
                             Crc(Bytes(sound.out.begin(), sound.out.begin() + c.size)));
        LzhArchive archive;
        LzhOpenMemory(&archive, bytes.data(), bytes.size());
        LzhEntry entry;
        ASSERT_EQ(LzhReadEntry(&archive, 0, &entry), LZH_OK) << c.what;
        Bytes out;
        int r = Decode(&archive, entry, &out);
        EXPECT_EQ(r, c.decode) << c.what << ": got " << LzhResultText(r);
        if (c.decode == LZH_OK) {
            EXPECT_TRUE(out == sound.out) << c.what;
        }
        LzhClose(&archive);
    }
}

TEST(DamageBuffer, ExtractNeedsRoomForTheWholeEntry) {
    Bytes bytes = Level0("-lh5-", TwoSymbolBlock(), 257, Crc(a257));
    LzhArchive archive;
    LzhOpenMemory(&archive, bytes.data(), bytes.size());
    LzhEntry entry;
    ASSERT_EQ(LzhReadEntry(&archive, 0, &entry), LZH_OK);
    Bytes out(256, 0);
    EXPECT_EQ(LzhExtractToBuffer(&archive, &entry, out.data(), out.size(), nullptr),
              LZH_ERR_BUFFER_TOO_SMALL);
    LzhClose(&archive);
}

// Every way of cutting a real archive, and flipped bytes throughout it, give an error or the
// right bytes; the decoder never reads or writes out of bounds (checked for real by the fuzz
// target under the sanitizers). The archives are the corpus's small entries, copied header
// and data as they stand.
TEST(DamageSweep, CutsAndFlipsOfCorpusArchives) {
    ASSERT_FALSE(CorpusDir().empty());
    for (const char* name : {"g_lh1_1.lzh", "j_lh5_2.lzh", "g_lzs_0.lzh", "g_lz5_3.lzh",
                             "j_lh7_0.lzh", "g_lh4_2.lzh"}) {
        SCOPED_TRACE(name);
        Bytes whole = ReadBytes(CorpusDir() + "/" + name);
        LzhArchive archive;
        LzhOpenMemory(&archive, whole.data(), whole.size());
        std::vector<LzhEntry> entries;
        ListEntries(&archive, &entries);
        LzhClose(&archive);
        Bytes small;
        std::vector<Bytes> sources;
        for (const LzhEntry& e : entries) {
            if (e.packedSize < 16384) {
                small.insert(small.end(), whole.begin() + static_cast<long>(e.headerOffset),
                             whole.begin() + static_cast<long>(e.nextOffset));
            }
        }
        small.push_back(0);
        ASSERT_GT(small.size(), 5000u);
        for (size_t step = 0; step < 300; ++step) {
            Bytes cut(small.begin(), small.begin() + static_cast<long>(step * small.size() / 300));
            Bytes flipped = small;
            flipped[(step * 7919) % flipped.size()] ^= static_cast<uint8_t>(1 + step % 255);
            for (const Bytes* variant : {&cut, &flipped}) {
                LzhArchive a;
                LzhOpenMemory(&a, variant->data(), variant->size());
                uint64_t offset = 0;
                for (int k = 0; k < 64; ++k) {
                    LzhEntry e;
                    int r = LzhReadEntry(&a, offset, &e);
                    if (r != LZH_OK) {
                        EXPECT_LT(r, LZH_RESULT_COUNT);
                        break;
                    }
                    Bytes out(static_cast<size_t>(std::min<uint64_t>(e.originalSize, 1u << 16)));
                    size_t written = 0;
                    r = LzhExtractToBuffer(&a, &e, out.data(), out.size(), &written);
                    EXPECT_LT(r, LZH_RESULT_COUNT);
                    EXPECT_LE(written, out.size());
                    offset = e.nextOffset;
                }
                LzhClose(&a);
            }
        }
    }
}
