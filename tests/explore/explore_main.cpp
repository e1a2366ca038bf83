// The explorer's long run: seeds FIRST to FIRST + COUNT - 1 over PROCESSES
// processes; prints the findings' replays, schedules per second, steps,
// invariant checks, the median schedule length and the share of schedules
// that played three songs or more.
//   rondelay-explore [FIRST [COUNT [PROCESSES]]]
//   rondelay-explore --trace SEED   one schedule with the simulation's trace
#include "tests/explore/explorer.h"

#include "platform/sim/sim.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Schedules by their number of steps, the last bin holding the longer ones.
const int kLengths = 1024;

struct Totals {
    long long schedules = 0, steps = 0, checks = 0, findings = 0;
    long long threeSongs = 0; // schedules in which three songs or more were opened
    long long byLength[kLengths] = {};
};

// The median schedule length.
long Median(const Totals& t) {
    long long seen = 0;
    for (int n = 0; n < kLengths; n++) {
        seen += t.byLength[n];
        if (2 * seen >= t.schedules)
            return n;
    }
    return kLengths - 1;
}

// One process's share: every seed first + k + i * processes.
Totals RunShare(unsigned long long first, unsigned long long count, int k, int processes) {
    Totals t;
    for (unsigned long long i = k; i < count; i += processes) {
        const explore::Outcome out = explore::RunSeed(first + i);
        t.schedules++;
        t.steps += out.steps;
        t.checks += out.checks;
        t.threeSongs += out.songs >= 3;
        t.byLength[out.steps < kLengths ? out.steps : kLengths - 1]++;
        if (out.finding.empty())
            continue;
        // The first replays in full, a line for the next ones.
        if (t.findings < 3)
            std::printf("%s\n", explore::Describe(out).c_str());
        else if (t.findings < 50)
            std::printf("seed %llu: %s\n", first + i, out.finding.c_str());
        t.findings++;
        std::fflush(stdout);
    }
    return t;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--trace") {
        const explore::Outcome out = explore::RunSeed(std::strtoull(argv[2], nullptr, 10), true);
        std::printf("%s", explore::Describe(out).c_str());
        for (const std::string& line : out.timeline)
            std::printf("  | %s\n", line.c_str());
        return out.finding.empty() ? 0 : 1;
    }
    const unsigned long long first = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1;
    const unsigned long long count = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100000;
    const int processes = argc > 3 ? std::atoi(argv[3]) : 1;
    if (processes < 1 || processes > 64) {
        std::fprintf(stderr, "usage: rondelay-explore [FIRST [COUNT [PROCESSES 1-64]]]\n");
        return 2;
    }
    const auto began = std::chrono::steady_clock::now();
    int pipes[64][2];
    for (int k = 0; k < processes; k++) {
        if (pipe(pipes[k]) != 0 || fork() == 0) {
            static Totals share;
            share = RunShare(first, count, k, processes);
            const char* bytes = reinterpret_cast<const char*>(&share);
            for (size_t done = 0; done < sizeof share;) {
                const ssize_t n = write(pipes[k][1], bytes + done, sizeof share - done);
                if (n <= 0)
                    _exit(3);
                done += static_cast<size_t>(n);
            }
            _exit(0);
        }
        close(pipes[k][1]);
    }
    static Totals sum, t;
    bool complete = true;
    for (int k = 0; k < processes; k++) {
        char* bytes = reinterpret_cast<char*>(&t);
        size_t done = 0;
        for (ssize_t n;
             done < sizeof t && (n = read(pipes[k][0], bytes + done, sizeof t - done)) > 0;)
            done += static_cast<size_t>(n);
        if (done != sizeof t) {
            complete = false; // the process died: its crash is a finding too
            continue;
        }
        sum.schedules += t.schedules;
        sum.steps += t.steps;
        sum.checks += t.checks;
        sum.findings += t.findings;
        sum.threeSongs += t.threeSongs;
        for (int n = 0; n < kLengths; n++)
            sum.byLength[n] += t.byLength[n];
    }
    while (wait(nullptr) > 0) {
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf(
        "%lld schedules (seeds %llu to %llu) in %.1f s with %d processes: %.0f schedules/s, "
        "%lld steps, %lld invariant checks\n",
        sum.schedules, first, first + count - 1, seconds, processes, sum.schedules / seconds,
        sum.steps, sum.checks);
    std::printf("median schedule: %ld steps; three songs or more: %.1f %% of the schedules\n",
                Median(sum), sum.schedules ? 100.0 * sum.threeSongs / sum.schedules : 0.0);
    std::printf("findings: %lld%s\n", sum.findings, complete ? "" : " (a process died)");
    return complete && sum.findings == 0 ? 0 : 1;
}
