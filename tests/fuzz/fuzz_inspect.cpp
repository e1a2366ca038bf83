// Fuzzes song inspection: any bytes, any length, any name, routing on or off.
// The song is copied into a buffer of exactly its length, so a read past the
// window is caught, and inspecting only the window, or the song with other
// prefix bytes, must give the same result as inspecting the whole song.
#include "song/inspect.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

bool routePorts;

struct Outcome {
    int result;
    SongInfo info;
};

Outcome Inspect(const std::vector<uint8_t>& bytes, size_t length, const char* name) {
    Outcome o;
    std::memset(&o.info, 0xEE, sizeof o.info);
    o.result = InspectSong(bytes.empty() ? nullptr : bytes.data(), static_cast<DWORD>(length), name,
                           routePorts, &o.info);
    return o;
}

bool Same(const Outcome& a, const Outcome& b) {
    return a.result == b.result && a.info.kind == b.info.kind &&
           std::strcmp(a.info.title, b.info.title) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    routePorts = data[0] & 1;
    size_t nameLength = data[1] % 80;
    if (nameLength > size - 2)
        nameLength = size - 2;
    std::vector<char> name(data + 2, data + 2 + nameLength);
    name.push_back(0);
    const size_t songLength = size - 2 - nameLength;
    const std::vector<uint8_t> song(data + 2 + nameLength, data + size);
    const Outcome whole = Inspect(song, songLength, name.data());
    if (whole.result < 0 || whole.result > 2 ||
        std::memchr(whole.info.title, 0, sizeof whole.info.title) == nullptr)
        __builtin_trap();
    if (whole.result != 0 && (whole.info.kind < Default || whole.info.kind > Other))
        __builtin_trap();
    // Not a MIDI file: the kind is left as it was.
    if (whole.result == 0 && static_cast<uint32_t>(whole.info.kind) != 0xEEEEEEEEu)
        __builtin_trap();

    // The window: only the first 1024 bytes may be read, whatever length is given. The
    // copy holds just those, so the sanitizer sees a read beyond them.
    const size_t window = songLength < INSPECT_WINDOW ? songLength : INSPECT_WINDOW;
    const std::vector<uint8_t> head(song.begin(), song.begin() + static_cast<long>(window));
    if (!Same(whole, Inspect(head, songLength, name.data())) ||
        !Same(whole, Inspect(head, window, name.data())))
        __builtin_trap();

    // Behind a prefix, only the test for "MThd" at byte 0 looks at the prefix's bytes.
    if (whole.result == PREFIXED_MIDI) {
        std::vector<uint8_t> other = head;
        for (size_t i = 4; i < MIDI_PREFIX_SIZE; i++)
            other[i] = static_cast<uint8_t>(~other[i]);
        if (!Same(whole, Inspect(other, songLength, name.data())))
            __builtin_trap();
    }
    return 0;
}
