// One whole update as the window drives it (start-up query, click, file choice, confirmation,
// worker) against a simulated controller whose answers go through a script of wire faults
// (reply_fault_platform.h). The fuzz target of the dialog runs it on libFuzzer's inputs, the
// app tests on the inputs it once found wanting.
//
// Input: byte 0 picks the controller (even: row 1, framed protocol; odd: row 3, block protocol),
// byte 1 the output report the controller does not take (0: none), the rest is the script.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "session/update_end.h"

struct FuzzedUpdateOutcome {
    int row = 0;
    bool queryPassed = false;   // the start-up left the update button enabled
    bool ended = true;          // the worker ended within its bound
    bool successShown = false;  // "Firmware upgraded!"
    // The controller's own verdict: it holds the confirmed image (framed: and took the end frame
    // after App_Serial), as the fault matrix judges it.
    bool holds = false;
    size_t fileChoices = 0;
    UpdateEnd end = UpdateEnd::None;
};

// `boundScale` multiplies the bounds the dialog measures on the wall clock (the silence and
// settle waits). The fuzz target keeps them short so an execution takes milliseconds; a test
// that expects one particular end gives them room, so that a worker thread kept off the core for
// a few milliseconds (sanitizers, a loaded machine) does not turn a removal into silence.
FuzzedUpdateOutcome RunFuzzedUpdate(std::span<const uint8_t> input, uint32_t boundScale = 1);
