// -lh0- and -lz4-: the packed data is the original bytes.
#include "lzh/decode.h"

int LzhDecodeStored(LzhDecoder* d, const LzhMethod*) {
    return LzhCopyStored(d);
}
