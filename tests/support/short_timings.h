// The update's pauses and waits cut short for whole updates against the simulated controllers
// (an update takes a second or two), in the relations the product has: a start's pause is longer
// than a write's, and replies owed are waited for longer than one read. The framed bounds stay
// the product's.
#pragma once

#include "session/update_timings.h"

inline UpdateTimings ShortTimings() {
    UpdateTimings timings;
    timings.blockStartPauseMs = 20;
    timings.blockWritePauseMs = 1;
    timings.blockInfoRetryPauseMs = 20;
    timings.blockSettleMs = 200;
    return timings;
}
