// What one report costs through CBoundedWriteChannel: the time a caller waits per write, and the
// CPU the process spends per write, back to back (a fast controller) and with a pause between
// writes (a controller that replies after a few milliseconds, where any spinning shows as CPU).
//
// Usage: bench_bounded_write [WRITES [PAUSE_US]]   defaults: 200000 writes, 5000 us
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "device/bounded_write_channel.h"

namespace {

using Clock = std::chrono::steady_clock;

// Takes every report at once, as the simulated controller nearly does.
class InstantChannel : public IHidWriteChannel {
public:
    bool WriteReport(const uint8_t*, size_t) override { return true; }
    HidError TryLockExclusive() override { return HidError::Unsupported; }
    void UnlockExclusive() override {}
};

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Figures {
    double wallPerWriteUs;  // the caller's time inside Write
    double cpuPerWriteUs;   // the whole process, both threads
    double cpuShare;        // CPU time over wall time of the whole run, pauses included
};

Figures Run(CBoundedWriteChannel& channel, long writes, std::chrono::microseconds pause) {
    const uint8_t report[65] = {0x00, 0x01, 0x02};
    Clock::duration inWrite{};
    const double cpuStart = CpuSeconds();
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < writes; ++i) {
        const Clock::time_point before = Clock::now();
        if (channel.Write(report, sizeof report) != BoundedWriteStatus::Written) {
            std::fprintf(stderr, "write %ld was not written\n", i);
            std::exit(1);
        }
        inWrite += Clock::now() - before;
        if (pause.count() != 0) {
            std::this_thread::sleep_for(pause);
        }
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = CpuSeconds() - cpuStart;
    return {
        std::chrono::duration<double, std::micro>(inWrite).count() / static_cast<double>(writes),
        cpu * 1e6 / static_cast<double>(writes), cpu / wall};
}

}  // namespace

int main(int argc, char** argv) {
    const long writes = argc > 1 ? std::atol(argv[1]) : 200000;
    const long pauseUs = argc > 2 ? std::atol(argv[2]) : 5000;
    if (writes <= 0 || pauseUs < 0) {
        std::fprintf(stderr, "usage: %s [WRITES [PAUSE_US]]\n", argv[0]);
        return 2;
    }
    CBoundedWriteChannel channel(std::make_unique<InstantChannel>());
    Run(channel, writes / 10 + 1, std::chrono::microseconds(0));  // warm up both threads

    // key=value lines (key a word, value without spaces): each a row of scripts/bench's table.
    const Figures fast = Run(channel, writes, std::chrono::microseconds(0));
    std::printf("back_to_back_caller_us_per_write=%.2f\n", fast.wallPerWriteUs);
    std::printf("back_to_back_cpu_us_per_write=%.2f\n", fast.cpuPerWriteUs);
    // Few writes: each costs a pause.
    const long paused = std::max(1L, std::min(writes, 2000000L / std::max(pauseUs, 1L)));
    const Figures slow = Run(channel, paused, std::chrono::microseconds(pauseUs));
    std::printf("writes_%ldus_apart_caller_us_per_write=%.2f\n", pauseUs, slow.wallPerWriteUs);
    std::printf("writes_%ldus_apart_cpu_us_per_write=%.2f\n", pauseUs, slow.cpuPerWriteUs);
    std::printf("writes_%ldus_apart_cpu_percent_of_wall=%.2f\n", pauseUs, slow.cpuShare * 100);
    return 0;
}
