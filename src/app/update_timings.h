// The bounds and pauses of the update logic, in milliseconds. The product uses the defaults;
// tests shrink them, and replace the pause so that they count pauses instead of sleeping.
#pragma once

#include <cstdint>
#include <functional>

struct UpdateTimings {
    // The version query gives up after this long without a version reply.
    uint32_t versionQueryLimitMs = 3000;
    // A framed update fails when it has sent no step (data, begin, App_Serial, end) for this
    // long; long enough for a controller that erases its flash before answering the begin frame.
    uint32_t transferSilenceLimitMs = 15000;
    // Block protocol pauses.
    uint32_t blockStartPauseMs = 1000;   // after every start request
    uint32_t blockWritePauseMs = 10;     // before every acknowledgement read of a write
    uint32_t blockInfoRetryPauseMs = 300;  // after an information read that brought nothing

    // Sleeps the calling thread; a test may replace it (it is called with the pause in ms).
    std::function<void(uint32_t)> pause;
};
