// Fuzzes the explorer: the bytes are one schedule of a user's life with the
// program on the simulated Windows (each choice takes a byte). A finding
// prints its replay and aborts, so libFuzzer keeps the schedule and can
// shrink it (-minimize_crash=1).
#include "tests/explore/explorer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const explore::Outcome out = explore::RunBytes(data, size);
    if (!out.finding.empty()) {
        std::fprintf(stderr, "%s", explore::Describe(out).c_str());
        std::abort();
    }
    return 0;
}
