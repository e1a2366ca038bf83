// Common ground of the host tests: a freshly booted simulated Windows and a
// program whose process-wide state is back at its start values.
#pragma once

#include "platform/sim/sim.h"
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline void ResetProgram() {
    settings = Settings{};
}

class HostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::Reset();
        ResetProgram();
    }
    // Every test ends with nothing left open: keys, files, memory, devices.
    void TearDown() override {
        EXPECT_EQ(sim::OpenObjects(), std::vector<std::string>{});
    }
};

inline std::vector<BYTE> Bytes(std::initializer_list<int> list) {
    std::vector<BYTE> out;
    for (int b : list)
        out.push_back(static_cast<BYTE>(b));
    return out;
}

inline std::vector<BYTE> Bytes(const std::string& s) {
    return std::vector<BYTE>(s.begin(), s.end());
}

// The bytes of a text, for comparing CP932 texts with explicit values.
inline std::vector<BYTE> TextBytes(const std::string& s) {
    return Bytes(s);
}
