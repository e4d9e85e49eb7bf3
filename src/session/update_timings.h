// The bounds and pauses of the update logic, in milliseconds. The product uses the defaults;
// tests shrink them, and replace the pause so that they count pauses instead of sleeping.
#pragma once

#include <cstdint>
#include <functional>

#include "device/bounded_write_channel.h"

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
    // How long replies still owed by a block request are waited for before the next request goes
    // out, and before a block is sent again: a reply this late is taken for what it answers.
    uint32_t blockSettleMs = 1000;
    // The framed update waits this long for a refusal of App_Serial before it sends the end frame,
    // and as long again after it for a refusal of the end frame.
    uint32_t framedEndSettleMs = 100;
    // Told to stop while a block request is out, the worker still takes its answer for this long:
    // a commit already carried out must not be reported as not done.
    uint32_t stopGraceMs = 300;
    // Before an information request, whatever the controller still sends (a doubled record) is
    // waited out for this long: records carry nothing that says which one they are.
    uint32_t blockInfoQuietMs = 20;

    // How long one output report may wait to be taken (the device link's write bound); above the
    // system's own bound where it has one. Tests shorten it along with a simulated system bound.
    uint32_t writeBoundMs = HID_WRITE_BOUND_MS;

    // Sleeps the calling thread; a test may replace it (it is called with the pause in ms).
    std::function<void(uint32_t)> pause;
};
