// CRC-16/ARC (reflected polynomial 0xA001, no final XOR) over data and level-2 headers,
// eight bytes a step so that checking the CRC costs little beside decoding.
#include "lzh/lzh.h"

namespace {

struct CrcTables {
    uint16_t t[8][256];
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
    for (unsigned i = 0; i < 256; ++i) {
        for (int k = 1; k < 8; ++k) {
            uint16_t prev = tables.t[k - 1][i];
            tables.t[k][i] = static_cast<uint16_t>((prev >> 8) ^ tables.t[0][prev & 0xFF]);
        }
    }
    return tables;
}

constexpr CrcTables crcTables = MakeTables();

} // namespace

uint16_t LzhCrc16(uint16_t crc, const uint8_t* data, size_t size) {
    const uint16_t(*t)[256] = crcTables.t;
    while (size >= 8) {
        unsigned c = crc ^ (data[0] | (data[1] << 8));
        crc = static_cast<uint16_t>(t[7][c & 0xFF] ^ t[6][c >> 8] ^ t[5][data[2]] ^ t[4][data[3]] ^
                                    t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]]);
        data += 8;
        size -= 8;
    }
    while (size--) {
        crc = static_cast<uint16_t>((crc >> 8) ^ t[0][(crc ^ *data++) & 0xFF]);
    }
    return crc;
}
