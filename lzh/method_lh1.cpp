// -lh1-: LZ77 over a 4 KiB window preset with spaces; literals and lengths in an adaptive
// Huffman code over 314 symbols, the top six position bits in a fixed code, then six raw bits.
#include "lzh/huffman.h"

namespace {

const int symbolCount = 314; // 256 literals and the lengths 3 to 60
const int treeSize = symbolCount * 2 - 1;
const int treeRoot = treeSize - 1;
const unsigned maxFrequency = 0x8000;

struct Lh1State {
    uint16_t freq[treeSize + 1];
    int16_t parent[treeSize + symbolCount]; // leaves' parents are at treeSize + symbol
    int16_t child[treeSize]; // a leaf stores treeSize + symbol; an inner node its left child
    LzhHuffman position;
};
static_assert(sizeof(Lh1State) <= methodStateBytes, "method state too large");

void StartTree(Lh1State* s) {
    for (int i = 0; i < symbolCount; ++i) {
        s->freq[i] = 1;
        s->child[i] = static_cast<int16_t>(i + treeSize);
        s->parent[i + treeSize] = static_cast<int16_t>(i);
    }
    for (int i = 0, j = symbolCount; j <= treeRoot; i += 2, ++j) {
        s->freq[j] = static_cast<uint16_t>(s->freq[i] + s->freq[i + 1]);
        s->child[j] = static_cast<int16_t>(i);
        s->parent[i] = s->parent[i + 1] = static_cast<int16_t>(j);
    }
    s->freq[treeSize] = 0xFFFF; // stops the search for a place to move a node to
    s->parent[treeRoot] = 0;
}

// Halves the counts and builds the tree anew, keeping the nodes ordered by count.
void Rebuild(Lh1State* s) {
    int j = 0;
    for (int i = 0; i < treeSize; ++i) {
        if (s->child[i] >= treeSize) {
            s->freq[j] = static_cast<uint16_t>((s->freq[i] + 1) / 2);
            s->child[j] = s->child[i];
            ++j;
        }
    }
    for (int i = 0, k = symbolCount; k < treeSize; i += 2, ++k) {
        unsigned f = static_cast<unsigned>(s->freq[i]) + s->freq[i + 1];
        int place = k - 1;
        while (f < s->freq[place])
            --place;
        ++place;
        for (int m = k; m > place; --m) {
            s->freq[m] = s->freq[m - 1];
            s->child[m] = s->child[m - 1];
        }
        s->freq[place] = static_cast<uint16_t>(f);
        s->child[place] = static_cast<int16_t>(i);
    }
    for (int i = 0; i < treeSize; ++i) {
        int k = s->child[i];
        if (k >= treeSize)
            s->parent[k] = static_cast<int16_t>(i);
        else
            s->parent[k] = s->parent[k + 1] = static_cast<int16_t>(i);
    }
}

void Update(Lh1State* s, int symbol) {
    if (s->freq[treeRoot] == maxFrequency)
        Rebuild(s);
    int c = s->parent[symbol + treeSize];
    do {
        unsigned k = ++s->freq[c];
        // Keep counts in order: swap the node with the last one of a smaller count.
        if (k > s->freq[c + 1]) {
            int l = c + 1;
            while (k > s->freq[l + 1])
                ++l;
            s->freq[c] = s->freq[l];
            s->freq[l] = static_cast<uint16_t>(k);
            int i = s->child[c];
            s->parent[i] = static_cast<int16_t>(l);
            if (i < treeSize)
                s->parent[i + 1] = static_cast<int16_t>(l);
            int j = s->child[l];
            s->child[l] = static_cast<int16_t>(i);
            s->parent[j] = static_cast<int16_t>(c);
            if (j < treeSize)
                s->parent[j + 1] = static_cast<int16_t>(c);
            s->child[c] = static_cast<int16_t>(j);
            c = l;
        }
        c = s->parent[c];
    } while (c != 0);
}

// The fixed code of the top six position bits: 1 code of 3 bits, 3 of 4, 8 of 5, 12 of 6,
// 24 of 7 and 16 of 8, in symbol order.
void MakePositionCode(Lh1State* s) {
    static const uint8_t counts[] = {1, 3, 8, 12, 24, 16};
    uint8_t lengths[64];
    unsigned n = 0;
    for (unsigned k = 0; k < 6; ++k)
        for (unsigned j = 0; j < counts[k]; ++j)
            lengths[n++] = static_cast<uint8_t>(k + 3);
    LzhBuildHuffman(&s->position, lengths, 64, 8);
}

} // namespace

int LzhDecodeLh1(LzhDecoder* d, const LzhMethod*) {
    Lh1State* s = reinterpret_cast<Lh1State*>(d->methodState);
    LzhBits* b = &d->bits;
    StartTree(s);
    MakePositionCode(s);
    uint8_t spaces[4096];
    memset(spaces, ' ', sizeof spaces);
    LzhPresetHistory(d, spaces, sizeof spaces);
    while (!LzhFinished(d)) {
        if (d->error != LZH_OK)
            return d->error;
        int node = s->child[treeRoot];
        while (node < treeSize) {
            if (b->count == 0)
                LzhRefill(d, b);
            node = s->child[node + static_cast<int>(LzhTake(b, 1))];
        }
        int symbol = node - treeSize;
        Update(s, symbol);
        if (symbol < 256) {
            if (d->out >= d->outStop && !LzhMakeRoom(d, 1))
                return d->error;
            *d->out++ = static_cast<uint8_t>(symbol);
            continue;
        }
        unsigned length = static_cast<unsigned>(symbol) - 253;
        LzhRefill(d, b);
        unsigned top = static_cast<unsigned>(LzhDecodeSymbol(&s->position, b));
        uint32_t distance = ((top << 6) | LzhTake(b, 6)) + 1;
        if (!LzhDistanceValid(d, d->out, distance))
            return LZH_ERR_BAD_DISTANCE;
        if (length > static_cast<size_t>(d->outStop - d->out) && !LzhMakeRoom(d, length))
            return d->error;
        LzhCopyMatch(d->out, distance, length);
        d->out += length;
    }
    return LZH_OK;
}
