// The explorer: a whole life of a user with the program on the simulated
// Windows, drawn from a seed (or from a fuzzer's bytes), with the program's
// invariants checked after every step and at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace explore {

struct Outcome {
    std::string finding;               // the first invariant that failed; empty when all held
    std::vector<std::string> replay;   // the schedule, one step a line
    long steps = 0;                    // actions of the user and the world
    long songs = 0;                    // songs that the sequencer opened for the program
    long checks = 0;                   // invariant checks made
    std::vector<std::string> timeline; // with a trace: every call the model follows
};

// timeline: keep every call that the model follows in the outcome, for a trace.
Outcome RunSeed(uint64_t seed, bool timeline = false);
// The bytes are the schedule: each choice takes one byte; once they run out
// every choice is the calm one and the life winds down.
Outcome RunBytes(const uint8_t* data, size_t size);
// The replay and the finding, as printed for a failing schedule.
std::string Describe(const Outcome& outcome);

} // namespace explore
