#include "base/thread_timing.h"

#include <thread>

#ifdef __linux__
#include <sys/prctl.h>

#include <cerrno>
#include <ctime>
#endif

void SetThreadTimerSlack(uint64_t nanoseconds) {
#ifdef __linux__
    // 0 would mean "back to the process's default", not "no slack".
    prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(nanoseconds == 0 ? 1 : nanoseconds), 0, 0,
          0);
#else
    (void)nanoseconds;
#endif
}

void SleepUntil(std::chrono::steady_clock::time_point deadline) {
#ifdef __linux__
    // The standard library sleeps until a steady time by sleeping for the difference; the
    // steady clock is CLOCK_MONOTONIC here, so the kernel can take the deadline itself.
    const auto since = deadline.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    timespec until{};
    until.tv_sec = static_cast<time_t>(seconds.count());
    until.tv_nsec = static_cast<long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
    // clock_nanosleep returns the error number itself; a signal only interrupts the sleep.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
#else
    std::this_thread::sleep_until(deadline);
#endif
}
