// Global memory blocks with an account of every block and lock, so a test
// sees what is left allocated or locked and what was freed while locked.
#include "platform/sim/kernel_internal.h"

#include <cstring>
#include <map>
#include <memory>

namespace sim {

namespace {

const SIZE_T defaultMemoryLimit = 64u << 20;

struct Block {
    UINT flags;
    SIZE_T size;
    std::unique_ptr<BYTE[]> bytes; // none for a movable block of 0 bytes
    int locks;
};

std::map<HGLOBAL, Block> blocks;
SIZE_T inUse = 0;
SIZE_T limit = defaultMemoryLimit;

bool Movable(const Block& b) {
    return (b.flags & GMEM_MOVEABLE) != 0;
}

std::string Describe(const Block& b) {
    std::string text = "memory " + std::to_string(b.size) + " bytes " +
                       (Movable(b) ? "GMEM_MOVEABLE" : "GMEM_FIXED");
    if (b.flags & GMEM_DDESHARE)
        text += "|GMEM_DDESHARE";
    if (b.locks)
        text += ", locked " + std::to_string(b.locks);
    return text;
}

Block* Find(HGLOBAL h) {
    auto it = blocks.find(h);
    return it == blocks.end() ? nullptr : &it->second;
}

void ResetMemory() {
    blocks.clear();
    inUse = 0;
    limit = defaultMemoryLimit;
}

ResetHook hook(ResetMemory);

} // namespace

std::vector<MemoryBlock> MemoryBlocks() {
    std::vector<MemoryBlock> out;
    for (auto& [h, b] : blocks)
        out.push_back(MemoryBlock{h, b.flags, b.size, b.locks});
    return out;
}

void SetMemoryLimit(SIZE_T bytes) {
    limit = bytes;
}

} // namespace sim

using namespace sim;

static HGLOBAL GlobalAllocUnreported(UINT flags, SIZE_T bytes) {
    if (FailWithLastError("GlobalAlloc"))
        return nullptr;
    if (bytes > limit || inUse > limit - bytes) {
        LastError() = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    Block b{flags, bytes, nullptr, 0};
    const bool movable = (flags & GMEM_MOVEABLE) != 0;
    // A movable block of no bytes is born discarded: it has a handle but no
    // memory to lock. A fixed one still gets an address.
    if (bytes || !movable) {
        b.bytes.reset(new BYTE[bytes ? bytes : 1]);
        // Windows promises nothing about fresh memory; make reliance on it show.
        std::memset(b.bytes.get(), (flags & GMEM_ZEROINIT) ? 0 : 0xCD, bytes ? bytes : 1);
    }
    // A fixed block's handle is its address, as on Windows.
    HGLOBAL h = movable ? NewHandle() : static_cast<HGLOBAL>(b.bytes.get());
    TrackOpen(h, Describe(b));
    inUse += bytes;
    blocks[h] = std::move(b);
    return h;
}

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
    HGLOBAL h = GlobalAllocUnreported(flags, bytes);
    if (Observed())
        Report("GlobalAlloc", "", h != nullptr, h ? 0 : LastError(), static_cast<long long>(bytes));
    return h;
}

LPVOID WINAPI GlobalLock(HGLOBAL mem) {
    if (FailWithLastError("GlobalLock"))
        return nullptr;
    Block* b = Find(mem);
    if (!b) {
        Misuse("GlobalLock of something that is no allocated block");
        LastError() = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    if (!b->bytes) {
        LastError() = ERROR_DISCARDED;
        return nullptr;
    }
    // A fixed block has no lock count.
    if (Movable(*b)) {
        b->locks++;
        TrackOpen(mem, Describe(*b));
    }
    return b->bytes.get();
}

BOOL WINAPI GlobalUnlock(HGLOBAL mem) {
    if (FailWithLastError("GlobalUnlock"))
        return FALSE;
    Block* b = Find(mem);
    if (!b) {
        Misuse("GlobalUnlock of something that is no allocated block");
        LastError() = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    if (!Movable(*b) || !b->bytes) {
        LastError() = ERROR_NOT_LOCKED;
        return FALSE;
    }
    if (b->locks == 0) {
        Misuse("GlobalUnlock of a block that is not locked (" + Describe(*b) + ")");
        LastError() = ERROR_NOT_LOCKED;
        return FALSE;
    }
    b->locks--;
    TrackOpen(mem, Describe(*b));
    if (b->locks == 0)
        LastError() = NO_ERROR;
    return b->locks > 0;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL mem) {
    DWORD error;
    const bool fail = ShouldFail("GlobalFree", &error);
    auto it = blocks.find(mem);
    if (it == blocks.end()) {
        Misuse("GlobalFree of something that is no allocated block");
        LastError() = ERROR_INVALID_HANDLE;
        return mem;
    }
    Block& b = it->second;
    // Windows frees a locked block without a word; the program's rule is to
    // unlock first, so it counts as a fault here.
    if (b.locks)
        Misuse("GlobalFree of a locked block (" + Describe(b) + ")");
    if (b.bytes)
        ForgetMidiBuffersIn(b.bytes.get(), b.size);
    inUse -= b.size;
    blocks.erase(it);
    TrackClose(mem);
    // As with the handle closes, a failure reported here still frees.
    if (fail) {
        LastError() = error;
        return mem;
    }
    return nullptr;
}
