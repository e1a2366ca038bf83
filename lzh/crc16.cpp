// CRC-16/ARC (reflected polynomial 0xA001, no final XOR) over data and level-2 headers. Headers
// are short and take a byte a step, from two tables of 32 bytes. Decoded data takes sixteen
// bytes a step: the running CRC meets only the first two of them, so the look-ups of the other
// fourteen overlap, and each four bytes come in one load. Its sixteen tables, 8 KiB, are made
// in each decoder rather than carried in the library.
#include "lzh/decode.h"

namespace {

constexpr uint16_t ByteCrc(unsigned byte) {
    uint16_t c = static_cast<uint16_t>(byte);
    for (int k = 0; k < 8; ++k)
        c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : static_cast<uint16_t>(c >> 1);
    return c;
}

// The CRC is linear, so a byte's entry is the XOR of those of its two halves: two tables of 16
// give what one of 256 gives, with the two look-ups side by side.
struct HalfTables {
    uint16_t low[16];
    uint16_t high[16];
};

constexpr HalfTables MakeHalfTables() {
    HalfTables t = {};
    for (unsigned i = 0; i < 16; ++i) {
        t.low[i] = ByteCrc(i);
        t.high[i] = ByteCrc(i << 4);
    }
    return t;
}

constexpr HalfTables halfTables = MakeHalfTables();

// Compilers turn this into one load where the machine is little-endian.
inline uint32_t LoadLittle32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The four look-ups of the word w at byte k of the sixteen, k = 0, 4, 8 or 12, in pairs so
// that the XORs need not wait for each other.
inline unsigned Word(const uint16_t (*t)[256], uint32_t w, int k) {
    unsigned low = t[15 - k][w & 0xFF] ^ t[14 - k][(w >> 8) & 0xFF];
    unsigned high = t[13 - k][(w >> 16) & 0xFF] ^ t[12 - k][w >> 24];
    return low ^ high;
}

} // namespace

uint16_t LzhCrc16(uint16_t crc, const uint8_t* data, size_t size) {
    while (size--) {
        unsigned x = (crc ^ *data++) & 0xFF;
        crc = static_cast<uint16_t>((crc >> 8) ^ halfTables.low[x & 0xF] ^ halfTables.high[x >> 4]);
    }
    return crc;
}

void LzhMakeCrcTables(LzhCrcTables* tables) {
    // t[k][i]: the CRC of byte i followed by k zero bytes.
    for (unsigned i = 0; i < 256; ++i) {
        uint8_t byte = static_cast<uint8_t>(i);
        tables->t[0][i] = LzhCrc16(0, &byte, 1);
    }
    for (unsigned k = 1; k < 16; ++k) {
        for (unsigned i = 0; i < 256; ++i) {
            uint16_t prev = tables->t[k - 1][i];
            tables->t[k][i] = static_cast<uint16_t>((prev >> 8) ^ tables->t[0][prev & 0xFF]);
        }
    }
}

uint16_t LzhCrc16Wide(const LzhCrcTables* tables, uint16_t crc, const uint8_t* data, size_t size) {
    const uint16_t(*t)[256] = tables->t;
    while (size >= 16) {
        uint32_t w0 = LoadLittle32(data) ^ crc;
        unsigned first = Word(t, w0, 0) ^ Word(t, LoadLittle32(data + 4), 4);
        unsigned second = Word(t, LoadLittle32(data + 8), 8) ^ Word(t, LoadLittle32(data + 12), 12);
        crc = static_cast<uint16_t>(first ^ second);
        data += 16;
        size -= 16;
    }
    return LzhCrc16(crc, data, size);
}
