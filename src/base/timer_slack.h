// How late the system may wake the calling thread from a timed wait, so that it can batch
// wake-ups. The default (50 µs on Linux) is added to every pause and every bounded read of the
// update worker; thousands of short pauses add it up.
#pragma once

#include <cstdint>

// For the calling thread only, in nanoseconds. Does nothing where the system has no such
// setting; failing is harmless (the waits are only a little later), so nothing is returned.
void SetThreadTimerSlack(uint64_t nanoseconds);
