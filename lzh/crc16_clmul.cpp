// The data CRC by carry-less multiplication, on x86 processors that have it: four 16-byte
// lanes fold forward 64 bytes a step, then into one, whose CRC the table routine finishes with
// the last bytes.
// Elsewhere, and where cpuid says no, decoders take the table routine. UNLHA32.DLL takes it
// always: its entries are songs below a megabyte, whose CRC costs microseconds either way,
// and the folds would carry the DLL past 32 KiB.
#include "lzh/decode.h"

int lzhPlainOnly = 0;

#if defined(__x86_64__) || (defined(__i386__) && !defined(_WIN32))

#include <cpuid.h>
#include <immintrin.h>

namespace {

// x^n mod P for P = x^16 + x^15 + x^2 + 1, the unreflected form of 0xA001.
constexpr uint64_t PowerModP(unsigned n) {
    uint32_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x10000)
            r ^= 0x18005;
    }
    return r;
}

constexpr uint64_t Reflect64(uint64_t v) {
    uint64_t r = 0;
    for (int i = 0; i < 64; ++i)
        if (v >> i & 1)
            r |= 1ull << (63 - i);
    return r;
}

// The data is reflected: byte 0's low bit is the highest power. A lane's low half holds the
// higher 64 powers, and multiplying two reflected halves gives the product one power short,
// so moving a lane n bits on multiplies its halves by x^(n + 63) and x^(n - 1).
constexpr uint64_t LowHalfFactor(unsigned n) {
    return Reflect64(PowerModP(n + 63));
}
constexpr uint64_t HighHalfFactor(unsigned n) {
    return Reflect64(PowerModP(n - 1));
}

// Each product has at most 80 bits, so it lands inside the lane n bits on.
__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i lane, __m128i factors,
                                                           __m128i next) {
    __m128i low = _mm_clmulepi64_si128(lane, factors, 0x00);
    __m128i high = _mm_clmulepi64_si128(lane, factors, 0x11);
    return _mm_xor_si128(next, _mm_xor_si128(low, high));
}

__attribute__((target("pclmul,sse2"))) inline __m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// 32-bit code may be entered with a stack aligned to 4 bytes only; spilled lanes need 16.
#if defined(__i386__)
#define LZH_ALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define LZH_ALIGN_STACK
#endif

LZH_ALIGN_STACK __attribute__((target("pclmul,sse2"))) uint16_t
Crc16Clmul(const LzhCrcTables* tables, uint16_t crc, const uint8_t* data, size_t size) {
    if (size < 64)
        return LzhCrc16Wide(tables, crc, data, size);
    const __m128i by512 = _mm_set_epi64x(static_cast<long long>(HighHalfFactor(512)),
                                         static_cast<long long>(LowHalfFactor(512)));
    const __m128i by128 = _mm_set_epi64x(static_cast<long long>(HighHalfFactor(128)),
                                         static_cast<long long>(LowHalfFactor(128)));
    // With no final XOR, a running CRC is the same as its two bytes XORed into the data.
    __m128i x0 = _mm_xor_si128(Load(data), _mm_cvtsi32_si128(crc));
    __m128i x1 = Load(data + 16);
    __m128i x2 = Load(data + 32);
    __m128i x3 = Load(data + 48);
    data += 64;
    size -= 64;
    for (; size >= 64; data += 64, size -= 64) {
        x0 = Fold(x0, by512, Load(data));
        x1 = Fold(x1, by512, Load(data + 16));
        x2 = Fold(x2, by512, Load(data + 32));
        x3 = Fold(x3, by512, Load(data + 48));
    }
    // The lanes fold into the last; the table routine takes it and the rest, under 64 bytes.
    x3 = Fold(Fold(Fold(x0, by128, x1), by128, x2), by128, x3);
    alignas(16) uint8_t last[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(last), x3);
    return LzhCrc16Wide(tables, LzhCrc16Wide(tables, 0, last, 16), data, size);
}

#if defined(__x86_64__)

// Where the multiply also takes 256-bit registers, each holds two lanes side by side, so that
// four registers fold 128 bytes a step; then the last register's lanes fold into one.
__attribute__((target("avx2,pclmul,vpclmulqdq"))) inline __m256i
Fold2(__m256i lanes, __m256i factors, __m256i next) {
    __m256i low = _mm256_clmulepi64_epi128(lanes, factors, 0x00);
    __m256i high = _mm256_clmulepi64_epi128(lanes, factors, 0x11);
    return _mm256_xor_si256(next, _mm256_xor_si256(low, high));
}

__attribute__((target("avx2,pclmul,vpclmulqdq"))) inline __m256i Load2(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2,pclmul,vpclmulqdq"))) uint16_t
Crc16Clmul2(const LzhCrcTables* tables, uint16_t crc, const uint8_t* data, size_t size) {
    if (size < 256)
        return Crc16Clmul(tables, crc, data, size);
    const __m256i by1024 = _mm256_set_epi64x(
        static_cast<long long>(HighHalfFactor(1024)), static_cast<long long>(LowHalfFactor(1024)),
        static_cast<long long>(HighHalfFactor(1024)), static_cast<long long>(LowHalfFactor(1024)));
    const __m256i by256 = _mm256_set_epi64x(
        static_cast<long long>(HighHalfFactor(256)), static_cast<long long>(LowHalfFactor(256)),
        static_cast<long long>(HighHalfFactor(256)), static_cast<long long>(LowHalfFactor(256)));
    const __m128i by128 = _mm_set_epi64x(static_cast<long long>(HighHalfFactor(128)),
                                         static_cast<long long>(LowHalfFactor(128)));
    __m256i y0 = _mm256_xor_si256(Load2(data), _mm256_zextsi128_si256(_mm_cvtsi32_si128(crc)));
    __m256i y1 = Load2(data + 32);
    __m256i y2 = Load2(data + 64);
    __m256i y3 = Load2(data + 96);
    data += 128;
    size -= 128;
    for (; size >= 128; data += 128, size -= 128) {
        y0 = Fold2(y0, by1024, Load2(data));
        y1 = Fold2(y1, by1024, Load2(data + 32));
        y2 = Fold2(y2, by1024, Load2(data + 64));
        y3 = Fold2(y3, by1024, Load2(data + 96));
    }
    y3 = Fold2(Fold2(Fold2(y0, by256, y1), by256, y2), by256, y3);
    __m128i x = Fold(_mm256_castsi256_si128(y3), by128, _mm256_extracti128_si256(y3, 1));
    alignas(16) uint8_t last[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(last), x);
    return LzhCrc16Wide(tables, LzhCrc16Wide(tables, 0, last, 16), data, size);
}

#endif

} // namespace

LzhCrcRoutine LzhFastestCrc() {
#if defined(__x86_64__)
    // __builtin_cpu_supports also asks whether the system saves the 256-bit registers.
    if (!lzhPlainOnly && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq"))
        return Crc16Clmul2;
#endif
    // Every processor the i686 build runs on answers cpuid leaf 1.
    unsigned a, b, c, d;
    __cpuid(1, a, b, c, d);
    if (!lzhPlainOnly && (c & bit_PCLMUL) && (d & bit_SSE2))
        return Crc16Clmul;
    return LzhCrc16Wide;
}

#else

LzhCrcRoutine LzhFastestCrc() {
    return LzhCrc16Wide;
}

#endif
