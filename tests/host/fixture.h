// Common ground of the host tests: a freshly booted simulated Windows and a
// program whose process-wide state is back at its start values.
#pragma once

#include "app/shell.h"
#include "tests/host/program_reset.h"
#include "platform/sim/sim.h"
#include "playback/playback.h"
#include "settings/settings.h"
#include "sources/sources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

class HostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The program lets go of what an earlier test left it holding before
        // the system reboots under it.
        ResetProgram();
        sim::Reset();
    }
    // Every test ends with nothing left open: keys, files, memory, devices.
    void TearDown() override {
        EXPECT_EQ(sim::OpenObjects(), std::vector<std::string>{});
    }
    // Between the cases of a table: the test's own TearDown (nothing may be
    // left open), then its SetUp (the program reset, then the system).
    void NextCase(const std::string& what = {}) {
        SCOPED_TRACE(what);
        TearDown();
        SetUp();
    }
};

// The main window as start-up creates it (its creation builds both menus).
inline HWND CreateMainWindow() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = MainWndProc;
    wc.lpszClassName = "RONDELAY";
    RegisterClassA(&wc);
    return CreateWindowExA(0, "RONDELAY", "RONDELAY", WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr,
                           nullptr);
}

// A song as inspection leaves it: kind and title, the title CP932 up to
// ansiStart and a path's ANSI bytes from there (none by default).
inline SongInfo Inspected(SongKind kind, const std::string& title, unsigned ansiStart = ~0u) {
    SongInfo song{};
    song.kind = kind;
    std::strncpy(song.title, title.c_str(), sizeof song.title - 1);
    song.ansiStart = ansiStart;
    return song;
}

inline std::vector<BYTE> Bytes(std::initializer_list<int> list) {
    std::vector<BYTE> out;
    for (int b : list)
        out.push_back(static_cast<BYTE>(b));
    return out;
}

inline std::vector<BYTE> Bytes(const std::string& s) {
    return std::vector<BYTE>(s.begin(), s.end());
}

// The lines of the simulation's trace that begin with one of the prefixes.
inline std::vector<std::string> TraceOf(std::initializer_list<const char*> prefixes) {
    std::vector<std::string> out;
    for (const auto& line : sim::Trace())
        for (const char* p : prefixes)
            if (line.rfind(p, 0) == 0) {
                out.push_back(line);
                break;
            }
    return out;
}

// A number value of the program's key, 0xFFFFFFFF when missing or not 4 bytes.
inline DWORD StoredNumber(const char* name) {
    auto v = sim::RegistryGet("Software\\TALVIK\\RONDELAY", name);
    DWORD n = 0xFFFFFFFF;
    if (v && v->data.size() == 4)
        std::memcpy(&n, v->data.data(), 4);
    return n;
}

// A text value of the program's key up to its terminator, "(missing)" when absent.
inline std::string StoredText(const char* name) {
    auto v = sim::RegistryGet("Software\\TALVIK\\RONDELAY", name);
    if (!v)
        return "(missing)";
    std::string text(v->data.begin(), v->data.end());
    return text.substr(0, text.find('\0'));
}

// The bytes of a text, for comparing CP932 texts with explicit values.
inline std::vector<BYTE> TextBytes(const std::string& s) {
    return Bytes(s);
}
