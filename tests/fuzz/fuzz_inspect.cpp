// Fuzzes song inspection: any bytes, any length, any name, routing on or off.
// The song is copied into a buffer of exactly its length, so a read past the
// window is caught.
#include "settings/settings.h"
#include "song/inspect.h"

#include <cstdint>
#include <cstring>
#include <vector>

// Inspection reads only this one field of the settings.
Settings settings;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    settings.routePorts = data[0] & 1;
    size_t nameLength = data[1] % 80;
    if (nameLength > size - 2)
        nameLength = size - 2;
    std::vector<char> name(data + 2, data + 2 + nameLength);
    name.push_back(0);
    const size_t songLength = size - 2 - nameLength;
    std::vector<uint8_t> song(data + 2 + nameLength, data + size);
    SongInfo info;
    std::memset(&info, 0xEE, sizeof info);
    const int result = InspectSong(song.empty() ? nullptr : song.data(),
                                   static_cast<DWORD>(songLength), name.data(), &info);
    if (result < 0 || result > 2 || std::memchr(info.title, 0, sizeof info.title) == nullptr)
        __builtin_trap();
    if (result != 0 && (info.kind < Default || info.kind > Other))
        __builtin_trap();
    return 0;
}
