// The methods this reader decodes: each method text with its dictionary and its decoder.
#include "lzh/decode.h"

namespace {

const LzhMethod methods[] = {
    {"-lh0-", 0, LzhDecodeStored, 0, 0},
    {"-lz4-", 0, LzhDecodeStored, 0, 0},
    {"-lh1-", 4096, LzhDecodeLh1, 0, 0},
    // -lh4- uses the position codes of -lh5-, as the makers write it.
    {"-lh4-", 4096, LzhDecodeStaticHuffman, 14, 4},
    {"-lh5-", 8192, LzhDecodeStaticHuffman, 14, 4},
    {"-lh6-", 32768, LzhDecodeStaticHuffman, 16, 5},
    {"-lh7-", 65536, LzhDecodeStaticHuffman, 17, 5},
    {"-lzs-", 2048, LzhDecodeLzs, 0, 0},
    {"-lz5-", 4096, LzhDecodeLz5, 0, 0},
};

} // namespace

const LzhMethod* LzhFindMethod(const char* id) {
    for (const LzhMethod& m : methods)
        if (memcmp(m.id, id, 5) == 0)
            return &m;
    return nullptr;
}
