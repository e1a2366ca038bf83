// CRC-16/ARC (reflected polynomial 0xA001, no final XOR) over data and level-2 headers,
// sixteen bytes a step: the running CRC meets only the first two of them, so the table
// look-ups of the other fourteen overlap, and each four bytes come in one load.
#include "lzh/lzh.h"

namespace {

struct CrcTables {
    uint16_t t[16][256];
};

constexpr CrcTables MakeTables() {
    CrcTables tables = {};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t c = static_cast<uint16_t>(i);
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : static_cast<uint16_t>(c >> 1);
        }
        tables.t[0][i] = c;
    }
    // t[k][i]: the CRC of byte i followed by k zero bytes.
    for (unsigned i = 0; i < 256; ++i) {
        for (int k = 1; k < 16; ++k) {
            uint16_t prev = tables.t[k - 1][i];
            tables.t[k][i] = static_cast<uint16_t>((prev >> 8) ^ tables.t[0][prev & 0xFF]);
        }
    }
    return tables;
}

constexpr CrcTables crcTables = MakeTables();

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
    const uint16_t(*t)[256] = crcTables.t;
    while (size >= 16) {
        uint32_t w0 = LoadLittle32(data) ^ crc;
        unsigned first = Word(t, w0, 0) ^ Word(t, LoadLittle32(data + 4), 4);
        unsigned second = Word(t, LoadLittle32(data + 8), 8) ^ Word(t, LoadLittle32(data + 12), 12);
        crc = static_cast<uint16_t>(first ^ second);
        data += 16;
        size -= 16;
    }
    while (size--) {
        crc = static_cast<uint16_t>((crc >> 8) ^ t[0][(crc ^ *data++) & 0xFF]);
    }
    return crc;
}
