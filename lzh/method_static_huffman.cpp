// -lh4- to -lh7-: LZ77 over a 4 to 64 KiB dictionary, coded in blocks with static canonical
// Huffman tables for literals and lengths, for position bits, and for the table lengths.
#include "lzh/huffman.h"

namespace {

const unsigned NC = 510; // 256 literals and the lengths 3 to 256
const unsigned CBIT = 9;
const unsigned NT = 19;
const unsigned TBIT = 5;

struct StaticState {
    LzhHuffman c;
    LzhHuffman p;
    LzhHuffman t;
    uint8_t cLength[NC];
    uint8_t pLength[32];
    uint8_t tLength[32];
};
static_assert(sizeof(StaticState) <= LZH_METHOD_STATE_BYTES, "method state too large");

// The length tables of the table code and of the positions: a count, then 3-bit lengths where
// 7 goes on in 1 bits; after the third length of the table code a 2-bit run of zeros.
int ReadShortLengths(LzhDecoder* d, uint8_t* lengths, unsigned nn, unsigned nbit, unsigned special,
                     LzhHuffman* h, unsigned rootBits) {
    LzhBits* b = &d->bits;
    LzhRefill(d, b);
    unsigned n = LzhTake(b, nbit);
    if (n == 0) {
        unsigned only = LzhTake(b, nbit);
        if (only >= nn) {
            return LZH_ERR_BAD_TABLE;
        }
        LzhSingleHuffman(h, only, rootBits);
        return LZH_OK;
    }
    if (n > nn) {
        return LZH_ERR_BAD_TABLE;
    }
    unsigned i = 0;
    while (i < n) {
        LzhRefill(d, b);
        unsigned len = LzhTake(b, 3);
        if (len == 7) {
            while (LzhTake(b, 1) == 1) {
                if (++len > LZH_HUFF_MAX_LENGTH) {
                    return LZH_ERR_BAD_TABLE;
                }
            }
        }
        lengths[i++] = static_cast<uint8_t>(len);
        if (i == special) {
            unsigned zeros = LzhTake(b, 2);
            while (zeros-- > 0 && i < nn) {
                lengths[i++] = 0;
            }
        }
    }
    while (i < nn) {
        lengths[i++] = 0;
    }
    return LzhBuildHuffman(h, lengths, nn, rootBits);
}

// The literal and length table: a 9-bit count, then each length coded by the table code, where
// codes 0 to 2 stand for runs of zero lengths.
int ReadLiteralLengths(LzhDecoder* d, StaticState* s) {
    LzhBits* b = &d->bits;
    LzhRefill(d, b);
    unsigned n = LzhTake(b, CBIT);
    if (n == 0) {
        unsigned only = LzhTake(b, CBIT);
        if (only >= NC) {
            return LZH_ERR_BAD_TABLE;
        }
        LzhSingleHuffman(&s->c, only, LZH_HUFF_MAX_ROOT);
        return LZH_OK;
    }
    if (n > NC) {
        return LZH_ERR_BAD_TABLE;
    }
    unsigned i = 0;
    while (i < n) {
        LzhRefill(d, b);
        int code = LzhDecodeSymbol(&s->t, b);
        if (code < 0) {
            return LZH_ERR_BAD_TABLE;
        }
        if (code <= 2) {
            unsigned run = code == 0 ? 1 : code == 1 ? LzhTake(b, 4) + 3 : LzhTake(b, CBIT) + 20;
            if (run > n - i) {
                return LZH_ERR_BAD_TABLE;
            }
            while (run-- > 0) {
                s->cLength[i++] = 0;
            }
        } else {
            s->cLength[i++] = static_cast<uint8_t>(code - 2);
        }
    }
    while (i < NC) {
        s->cLength[i++] = 0;
    }
    return LzhBuildHuffman(&s->c, s->cLength, NC, LZH_HUFF_MAX_ROOT);
}

} // namespace

int LzhDecodeStaticHuffman(LzhDecoder* d, const LzhMethod* method) {
    StaticState* s = reinterpret_cast<StaticState*>(d->methodState);
    const unsigned np = method->positionCodes;
    while (!LzhFinished(d)) {
        LzhRefill(d, &d->bits);
        unsigned blockSize = LzhTake(&d->bits, 16);
        int r = ReadShortLengths(d, s->tLength, NT, TBIT, 3, &s->t, 8);
        if (r == LZH_OK) {
            r = ReadLiteralLengths(d, s);
        }
        if (r == LZH_OK) {
            r = ReadShortLengths(d, s->pLength, np, method->positionBits, ~0u, &s->p, 8);
        }
        if (r != LZH_OK) {
            return r;
        }
        if (d->error != LZH_OK) {
            return d->error;
        }
        // The hot loop keeps the bits, the output pointer and its stop in locals; they go back
        // to the decoder before anything else looks at them.
        LzhBits bits = d->bits;
        uint8_t* out = d->out;
        uint8_t* stop = d->outStop;
        r = LZH_OK;
        for (; blockSize > 0; --blockSize) {
            if (out == stop) {
                d->out = out;
                if (LzhFinished(d)) {
                    break;
                }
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
            if (pcode > 1) {
                distance = (1u << (pcode - 1)) + LzhTake(&bits, static_cast<unsigned>(pcode - 1));
            }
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
        if (r != LZH_OK) {
            return r;
        }
    }
    return LZH_OK;
}
