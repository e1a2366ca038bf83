// Small Standard MIDI Files for the host tests, built from bytes.
#pragma once

#include "platform/win32.h"

#include <string>
#include <vector>

// A format-0 file with one track: an optional track name, a note, the end.
// manufacturer 0x41 or 0x43 adds a System Exclusive message of that maker.
inline std::vector<BYTE> Song(const std::string& name = "", int manufacturer = 0) {
    std::vector<BYTE> track;
    if (!name.empty()) {
        track.insert(track.end(), {0x00, 0xFF, 0x03, static_cast<BYTE>(name.size())});
        track.insert(track.end(), name.begin(), name.end());
    }
    if (manufacturer)
        track.insert(track.end(), {0x00, 0xF0, 0x0A, static_cast<BYTE>(manufacturer), 0x10, 0x42,
                                   0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});
    track.insert(track.end(),
                 {0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00});
    std::vector<BYTE> song = {
        'M', 'T', 'h',  'd', 0,   0,   0,   6, 0, 0, 0,
        1,   0,   0x60, 'M', 'T', 'r', 'k', 0, 0, 0, static_cast<BYTE>(track.size())};
    song.insert(song.end(), track.begin(), track.end());
    return song;
}

// The same behind a 128-byte prefix, as some files carry it.
inline std::vector<BYTE> PrefixedSong(const std::string& name = "", int manufacturer = 0) {
    std::vector<BYTE> song(128, 0x55);
    const std::vector<BYTE> body = Song(name, manufacturer);
    song.insert(song.end(), body.begin(), body.end());
    return song;
}

inline std::vector<BYTE> TextFile(const std::string& text = "this is not a MIDI file\r\n") {
    return std::vector<BYTE>(text.begin(), text.end());
}
