// -lh4- to -lh7-: LZ77 over a 4 to 64 KiB dictionary, coded in blocks with static canonical
// Huffman tables for literals and lengths, for position bits, and for the table lengths.
#include "lzh/huffman.h"

namespace {

const unsigned cSymbols = 510; // 256 literals and the lengths 3 to 256
const unsigned cCountBits = 9;
const unsigned ptSymbols = 19;
const unsigned ptCountBits = 5;
// The share of the weight of all codes, in units of 2^-16, that literals of one length must
// carry for the fast loop to try runs of them. The 256 literals carry that much only in codes
// of 8 bits or fewer.
const uint32_t runWeight = 49152;
const unsigned runMaxLength = 8;
// A root entry below this is a literal whose whole code fits the root.
const unsigned literalEntryEnd = 256u << huffLengthBits;
// Root bits of the tables of the table code and of the positions: their codes are few.
const unsigned shortRootBits = 8;

struct StaticState {
    LzhHuffman c;
    LzhHuffman p;
    LzhHuffman t;
    uint8_t cLength[cSymbols];
    uint8_t pLength[32];
    uint8_t tLength[32];
    uint32_t reach;     // the longest distance the position codes give
    unsigned runLength; // the literals' usual code length, 0 if none is usual enough
    // By the next runLength bits: the literal whose code they are, or 256 if they are none.
    uint16_t runLiteral[1u << runMaxLength];
};
static_assert(sizeof(StaticState) <= methodStateBytes, "method state too large");

// Every table starts with its count of lengths in countBits bits. A count of 0 gives instead the
// table's one code, which takes no bits: the table is made here and n is 0.
int ReadTableCount(LzhBits* b, unsigned countBits, unsigned symbols, LzhHuffman* h,
                   unsigned rootBits, unsigned* n) {
    *n = LzhTake(b, countBits);
    if (*n == 0) {
        unsigned only = LzhTake(b, countBits);
        if (only >= symbols)
            return LZH_ERR_BAD_TABLE;
        LzhSingleHuffman(h, only, rootBits);
        return LZH_OK;
    }
    return *n > symbols ? LZH_ERR_BAD_TABLE : LZH_OK;
}

// The length tables of the table code and of the positions: a count, then 3-bit lengths where
// 7 goes on in 1 bits; after the third length of the table code a 2-bit run of zeros.
int ReadShortLengths(LzhDecoder* d, uint8_t* lengths, unsigned nn, unsigned nbit, unsigned special,
                     LzhHuffman* h, unsigned rootBits) {
    LzhBits* b = &d->bits;
    LzhRefill(d, b);
    unsigned n = 0;
    int r = ReadTableCount(b, nbit, nn, h, rootBits, &n);
    if (r != LZH_OK || n == 0)
        return r;
    unsigned i = 0;
    while (i < n) {
        LzhRefill(d, b);
        unsigned len = LzhTake(b, 3);
        if (len == 7) {
            while (LzhTake(b, 1) == 1)
                if (++len > huffMaxLength)
                    return LZH_ERR_BAD_TABLE;
        }
        lengths[i++] = static_cast<uint8_t>(len);
        if (i == special) {
            unsigned zeros = LzhTake(b, 2);
            while (zeros-- > 0 && i < nn)
                lengths[i++] = 0;
        }
    }
    while (i < nn)
        lengths[i++] = 0;
    return LzhBuildHuffman(h, lengths, nn, rootBits);
}

// Where most of the literals' weight lies in codes of one length, as in data that does not
// compress, the fast loop looks up six codes of that length at once (see DecodeFast).
unsigned UsualLiteralLength(const uint8_t* lengths) {
    uint32_t weight[runMaxLength + 1] = {};
    for (unsigned i = 0; i < 256; ++i)
        if (lengths[i] >= 1 && lengths[i] <= runMaxLength)
            weight[lengths[i]] += 1u << (huffMaxLength - lengths[i]);
    unsigned usual = 1;
    for (unsigned len = 2; len <= runMaxLength; ++len)
        if (weight[len] > weight[usual])
            usual = len;
    return weight[usual] >= runWeight ? usual : 0;
}

// The literal and length table: a 9-bit count, then each length coded by the table code, where
// codes 0 to 2 stand for runs of zero lengths.
int ReadLiteralLengths(LzhDecoder* d, StaticState* s) {
    LzhBits* b = &d->bits;
    LzhRefill(d, b);
    unsigned n = 0;
    s->runLength = 0;
    int r = ReadTableCount(b, cCountBits, cSymbols, &s->c, huffMaxRoot, &n);
    if (r != LZH_OK || n == 0)
        return r;
    unsigned i = 0;
    while (i < n) {
        LzhRefill(d, b);
        int code = LzhDecodeSymbol(&s->t, b);
        if (code < 0)
            return LZH_ERR_BAD_TABLE;
        if (code <= 2) {
            unsigned run = code == 0   ? 1
                           : code == 1 ? LzhTake(b, 4) + 3
                                       : LzhTake(b, cCountBits) + 20;
            if (run > n - i)
                return LZH_ERR_BAD_TABLE;
            while (run-- > 0)
                s->cLength[i++] = 0;
        } else {
            s->cLength[i++] = static_cast<uint8_t>(code - 2);
        }
    }
    while (i < cSymbols)
        s->cLength[i++] = 0;
    s->runLength = UsualLiteralLength(s->cLength);
    r = LzhBuildHuffman(&s->c, s->cLength, cSymbols, huffMaxRoot);
    // A root entry covers every index that starts with its code.
    const unsigned run = s->runLength;
    for (unsigned code = 0; run != 0 && code < (1u << run); ++code) {
        unsigned e = s->c.root[code << (huffMaxRoot - run)];
        s->runLiteral[code] = static_cast<uint16_t>(
            (e & huffLengthMask) == run && e < literalEntryEnd ? e >> huffLengthBits : 256);
    }
    return r;
}

// Distance codes: code j stands for j - 1 further bits over a base of 2^(j - 1), plus one.
struct PositionCode {
    uint16_t base;
    uint16_t extraBits;
};

constexpr PositionCode MakePositionCode(unsigned j) {
    return j <= 1 ? PositionCode{static_cast<uint16_t>(j + 1), 0}
                  : PositionCode{static_cast<uint16_t>((1u << (j - 1)) + 1),
                                 static_cast<uint16_t>(j - 1)};
}

// Position symbols stay below the method's NP, and -lh7- has the most, 17.
constexpr PositionCode positionCodes[17] = {
    MakePositionCode(0),  MakePositionCode(1),  MakePositionCode(2),  MakePositionCode(3),
    MakePositionCode(4),  MakePositionCode(5),  MakePositionCode(6),  MakePositionCode(7),
    MakePositionCode(8),  MakePositionCode(9),  MakePositionCode(10), MakePositionCode(11),
    MakePositionCode(12), MakePositionCode(13), MakePositionCode(14), MakePositionCode(15),
    MakePositionCode(16),
};

// A step of the fast loop writes at most six literals of a run, or four literals and one
// longest match, and the copy's overshoot stays in the window's slack.
const unsigned fastOutputRoom = 4 + 256;
// ... and refills twice, each taking at most 7 bytes; the refill loads 8.
const unsigned fastInputRoom = 7 + 7 + 8;
// ... and decodes at most six symbols (a run) or five.
const unsigned fastSymbols = 6;

// In the fast loop only the low six bits of the bit count are kept right: a whole entry is
// taken off it, as its symbol lies above those bits, which saves a mask on every code.
inline void ConsumeEntry(LzhBits* b, unsigned e) {
    b->buffer <<= e & huffLengthMask;
    b->count -= e;
}

// Unchecked 8-byte load: the caller has made sure of the room.
inline void RefillFast(LzhBits* b) {
    unsigned count = b->count & 63;
    b->buffer |= LzhLoadBig64(b->next) >> count;
    b->next += (63 - count) >> 3;
    b->count |= 56;
}

inline unsigned LiteralEntry(const uint16_t* root, uint64_t buffer) {
    return root[buffer >> (64 - huffMaxRoot)];
}

// Decodes while the block, the input and the output all have room for a whole step, so that
// a step checks none of them: in blocks with a usual literal length a run of six such literals
// on one refill, or else up to four literals on one refill, then a match on another, which
// needs at most 16 + 16 + 15 bits. Each step starts with at least 56 bits and the entry
// of the next code already looked up: it is looked up as soon as its bits are known, before
// the branches and the copy of the current code. A refill only adds bits below those an
// entry was looked up from, so the entry stays right.
int DecodeFast(LzhDecoder* d, const StaticState* s, LzhBits* bits, uint8_t** outp,
               const uint8_t* stop, unsigned* blockSize) {
    LzhBits b = *bits;
    uint8_t* out = *outp;
    unsigned left = *blockSize;
    if (left < fastSymbols || static_cast<size_t>(stop - out) < fastOutputRoom ||
        static_cast<size_t>(b.limit - b.next) < fastInputRoom)
        return LZH_OK;
    const uint8_t* outEnd = stop - fastOutputRoom;
    const uint8_t* inEnd = b.limit - fastInputRoom;
    const uint16_t* croot = s->c.root;
    const uint16_t* proot = s->p.root;
    const uint8_t* validStart = d->validStart;
    const uint32_t dictionarySize = d->dictionarySize;
    // The position codes reach 2^(NP - 1) back at most; once that much is written, and when
    // the dictionary is as long, no distance needs a test.
    const bool checkDistance =
        static_cast<size_t>(out - validStart) < s->reach || s->reach > dictionarySize;
    int r = LZH_OK;
    const unsigned run = s->runLength;
    RefillFast(&b);
    unsigned e = LiteralEntry(croot, b.buffer);
    while (left >= fastSymbols && out <= outEnd && b.next <= inEnd) {
        if (run != 0) {
            // Six look-ups at once, where each code would start if those before it had the
            // usual length: where all six are literals of that length, one step does the work
            // of six dependent look-ups. The usual length is at most 8, so they take 48 bits.
            const uint16_t* runLiteral = s->runLiteral;
            const unsigned shift = 64 - run;
            uint64_t at1 = b.buffer << run;
            uint64_t at2 = at1 << run;
            uint64_t at3 = at2 << run;
            uint64_t at4 = at3 << run;
            uint64_t at5 = at4 << run;
            unsigned v0 = runLiteral[b.buffer >> shift];
            unsigned v1 = runLiteral[at1 >> shift];
            unsigned v2 = runLiteral[at2 >> shift];
            unsigned v3 = runLiteral[at3 >> shift];
            unsigned v4 = runLiteral[at4 >> shift];
            unsigned v5 = runLiteral[at5 >> shift];
            if ((v0 | v1 | v2 | v3 | v4 | v5) < 256) {
                out[0] = static_cast<uint8_t>(v0);
                out[1] = static_cast<uint8_t>(v1);
                out[2] = static_cast<uint8_t>(v2);
                out[3] = static_cast<uint8_t>(v3);
                out[4] = static_cast<uint8_t>(v4);
                out[5] = static_cast<uint8_t>(v5);
                out += 6;
                left -= 6;
                LzhConsume(&b, 6 * run);
                RefillFast(&b);
                continue;
            }
            // Otherwise the steps below decode from here, a code at a time.
            e = LiteralEntry(croot, b.buffer);
        }
        if (e < literalEntryEnd) {
            // Each literal resolved in the root takes at most 12 bits, so three leave enough
            // for the look-up of a fourth; after that the refill must come first.
            ConsumeEntry(&b, e);
            *out++ = static_cast<uint8_t>(e >> huffLengthBits);
            e = LiteralEntry(croot, b.buffer);
            if (e < literalEntryEnd) {
                ConsumeEntry(&b, e);
                *out++ = static_cast<uint8_t>(e >> huffLengthBits);
                e = LiteralEntry(croot, b.buffer);
                if (e < literalEntryEnd) {
                    ConsumeEntry(&b, e);
                    *out++ = static_cast<uint8_t>(e >> huffLengthBits);
                    e = LiteralEntry(croot, b.buffer);
                    if (e < literalEntryEnd) {
                        ConsumeEntry(&b, e);
                        *out++ = static_cast<uint8_t>(e >> huffLengthBits);
                        RefillFast(&b);
                        e = LiteralEntry(croot, b.buffer);
                        left -= 4;
                        continue;
                    }
                    left -= 3;
                } else {
                    left -= 2;
                }
            } else {
                left -= 1;
            }
            RefillFast(&b);
        }
        if (e == huffLong) {
            int longEntry = LzhDecodeLong(&s->c, b.buffer);
            if (longEntry < 0) {
                r = LZH_ERR_BAD_TABLE;
                break;
            }
            e = static_cast<unsigned>(longEntry);
            if (e < literalEntryEnd) {
                ConsumeEntry(&b, e);
                *out++ = static_cast<uint8_t>(e >> huffLengthBits);
                --left;
                e = LiteralEntry(croot, b.buffer);
                RefillFast(&b);
                continue;
            }
        }
        ConsumeEntry(&b, e);
        unsigned length = (e >> huffLengthBits) - 253;
        unsigned pe = proot[b.buffer >> (64 - shortRootBits)];
        if (pe == huffLong) {
            int longEntry = LzhDecodeLong(&s->p, b.buffer);
            if (longEntry < 0) {
                r = LZH_ERR_BAD_TABLE;
                break;
            }
            pe = static_cast<unsigned>(longEntry);
        }
        ConsumeEntry(&b, pe);
        const PositionCode pc = positionCodes[pe >> huffLengthBits];
        // Shifting by 64 is undefined, so no extra bits shift the top bit out in two steps.
        uint32_t distance = pc.base + static_cast<uint32_t>((b.buffer >> 1) >> (63 - pc.extraBits));
        LzhConsume(&b, pc.extraBits);
        RefillFast(&b);
        e = LiteralEntry(croot, b.buffer);
        if (checkDistance &&
            (distance > static_cast<size_t>(out - validStart) || distance > dictionarySize)) {
            r = LZH_ERR_BAD_DISTANCE;
            break;
        }
        LzhCopyMatch(out, distance, length);
        out += length;
        --left;
    }
    b.count &= 63;
    *bits = b;
    *outp = out;
    *blockSize = left;
    return r;
}

} // namespace

int LzhDecodeStaticHuffman(LzhDecoder* d, const LzhMethod* method) {
    StaticState* s = reinterpret_cast<StaticState*>(d->methodState);
    const unsigned np = method->positionCodes;
    s->reach = 1u << (np - 1);
    while (!LzhFinished(d)) {
        LzhRefill(d, &d->bits);
        unsigned blockSize = LzhTake(&d->bits, 16);
        int r = ReadShortLengths(d, s->tLength, ptSymbols, ptCountBits, 3, &s->t, shortRootBits);
        if (r == LZH_OK)
            r = ReadLiteralLengths(d, s);
        if (r == LZH_OK) {
            r = ReadShortLengths(d, s->pLength, np, method->positionBits, ~0u, &s->p,
                                 shortRootBits);
        }
        if (r != LZH_OK)
            return r;
        if (d->error != LZH_OK)
            return d->error;
        // The hot loop keeps the bits, the output pointer and its stop in locals; they go back
        // to the decoder before anything else looks at them.
        LzhBits bits = d->bits;
        uint8_t* out = d->out;
        uint8_t* stop = d->outStop;
        r = LZH_OK;
        for (; blockSize > 0; --blockSize) {
            if (blockSize >= fastSymbols && static_cast<size_t>(stop - out) >= fastOutputRoom &&
                static_cast<size_t>(bits.limit - bits.next) >= fastInputRoom) {
                r = DecodeFast(d, s, &bits, &out, stop, &blockSize);
                if (blockSize == 0 || r != LZH_OK)
                    break;
            }
            if (out == stop) {
                d->out = out;
                if (LzhFinished(d))
                    break;
            }
            LzhRefill(d, &bits);
            int code = LzhDecodeSymbol(&s->c, &bits);
            if (code < 256) {
                if (code < 0) {
                    r = LZH_ERR_BAD_TABLE;
                    break;
                }
                if (out >= stop) {
                    d->out = out;
                    if (!LzhMakeRoom(d, 1)) {
                        r = d->error;
                        break;
                    }
                    out = d->out;
                    stop = d->outStop;
                }
                *out++ = static_cast<uint8_t>(code);
                continue;
            }
            unsigned length = static_cast<unsigned>(code) - 253;
            int pcode = LzhDecodeSymbol(&s->p, &bits);
            if (pcode < 0) {
                r = LZH_ERR_BAD_TABLE;
                break;
            }
            uint32_t distance = static_cast<uint32_t>(pcode);
            if (pcode > 1)
                distance = (1u << (pcode - 1)) + LzhTake(&bits, static_cast<unsigned>(pcode - 1));
            distance += 1;
            if (!LzhDistanceValid(d, out, distance)) {
                r = LZH_ERR_BAD_DISTANCE;
                break;
            }
            if (length > static_cast<size_t>(stop - out)) {
                d->out = out;
                if (!LzhMakeRoom(d, length)) {
                    r = d->error;
                    break;
                }
                out = d->out;
                stop = d->outStop;
            }
            LzhCopyMatch(out, distance, length);
            out += length;
        }
        d->bits = bits;
        d->out = out;
        if (r != LZH_OK)
            return r;
    }
    return LZH_OK;
}
