// The whole dialog, start-up query to the end of an update, against a simulated controller whose
// answers libFuzzer's input loses, doubles, delays, corrupts, interleaves with stray reports or
// cuts off by pulling the controller, and whose user may stop the update at any answer
// (support/fuzzed_update.h). Whatever it does, "Firmware
// upgraded!" is shown only when the controller holds the confirmed image, the worker ends, and
// the user is asked for a file once.
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/debug_log.h"
#include "fuzz_check.h"
#include "support/fuzzed_update.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // Thousands of updates a minute: their log lines would only bury libFuzzer's.
    SetDebugLogSink([](std::string_view) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FuzzedUpdateOutcome outcome = RunFuzzedUpdate(std::span<const uint8_t>(data, size));
    FUZZ_CHECK(outcome.ended);
    FUZZ_CHECK(!outcome.successShown || outcome.holds);
    FUZZ_CHECK(outcome.successShown == (outcome.end == UpdateEnd::Upgraded));
    FUZZ_CHECK(outcome.fileChoices <= 1);
    return 0;
}
