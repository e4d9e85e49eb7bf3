// How the calling thread waits for a time: the update worker's pauses before the controller's
// acknowledgements are many and short, so how late each one ends adds up over an update.
#pragma once

#include <chrono>
#include <cstdint>

// How late the system may wake the calling thread from a timed wait, so that it can batch
// wake-ups; the default on Linux is 50 µs on every wait. For the calling thread only, in
// nanoseconds. Does nothing where the system has no such setting; failing is harmless (the
// waits are only a little later), so nothing is returned.
void SetThreadTimerSlack(uint64_t nanoseconds);

// Sleeps until `deadline`, measured by the system against the absolute time: a sleep for a
// duration starts counting only once the call is made, and so ends late by however long the
// caller took since it read the clock. Returns at once for a deadline that has passed.
void SleepUntil(std::chrono::steady_clock::time_point deadline);

// The steady clock in milliseconds, for times kept in an atomic (when a step went out, when a
// stop was first seen).
inline int64_t SteadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
