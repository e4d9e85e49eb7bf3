// The harness of the dialog's fuzz target, run on scripts whose outcome is known: an update the
// script leaves alone succeeds (so the target's "success only when the controller holds the
// image" is ever put to the test), and each kind of fault ends the way the dialog promises.
// Inputs the fuzz target once found wanting are replayed here as well.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fuzzed_update.h"

namespace {

struct ScriptCase {
    const char* name;
    std::vector<uint8_t> input;  // row byte, report not taken, one fate per answer
    UpdateEnd end;               // None: the start-up query fails and no update starts
};

class FuzzedUpdateTest : public testing::TestWithParam<ScriptCase> {};

// Room for the wall-clock bounds: each case expects one particular end, which a worker kept off
// the core for the fuzz target's 10 ms of silence would turn into "no answer".
constexpr uint32_t kBoundScale = 20;

TEST_P(FuzzedUpdateTest, EndsAsPromisedAndSucceedsOnlyWithTheImageHeld) {
    const ScriptCase& c = GetParam();
    const FuzzedUpdateOutcome outcome = RunFuzzedUpdate(c.input, kBoundScale);
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.queryPassed, c.end != UpdateEnd::None);
    EXPECT_EQ(outcome.end, c.end) << UpdateEndName(outcome.end);
    EXPECT_EQ(outcome.successShown, c.end == UpdateEnd::Upgraded);
    EXPECT_EQ(outcome.holds, c.end == UpdateEnd::Upgraded);
    EXPECT_LE(outcome.fileChoices, 1u);
}

// Fates: 0 deliver, 1 lose, 2 double, 3 late (+ms), 4 corrupt (+byte, +mask), 5 stray (+count,
// +bytes), 6 unplug, 7 stop. Row 3 answers: record 0, record 1, start, blocks 1 and 2, App_Serial,
// commit, start, block 3, App_Serial, commit, finish. Row 1 answers: version, verification id,
// begin, data frames 1 to 3.
const ScriptCase kCases[] = {
    {"FramedClean", {0, 0}, UpdateEnd::Upgraded},
    {"BlockClean", {1, 0}, UpdateEnd::Upgraded},
    // A lost record is asked for again; a doubled start answer is drained before the first block.
    {"BlockRecordLost", {1, 0, 1}, UpdateEnd::Upgraded},
    {"BlockStartDoubled", {1, 0, 0, 0, 2}, UpdateEnd::Upgraded},
    {"BlockCommitLate", {1, 0, 0, 0, 0, 0, 0, 0, 3, 100}, UpdateEnd::Upgraded},
    {"FramedBeginLate", {0, 0, 0, 0, 3, 64}, UpdateEnd::Upgraded},
    {"FramedDataDoubled", {0, 0, 0, 0, 0, 2}, UpdateEnd::Upgraded},
    // Both records lost on every try: no update can be started.
    {"BlockRecordsNeverCome", {1, 0, 1, 1, 1, 1, 1}, UpdateEnd::None},
    // The fourth report of the update (block 2) is not taken by the controller: a try without
    // an answer, so the block is sent again and taken.
    {"BlockWriteNotTaken", {1, 6}, UpdateEnd::Upgraded},
    {"BlockUnplugAtBlock", {1, 0, 0, 0, 0, 6}, UpdateEnd::Removed},
    {"FramedUnplugAtData", {0, 0, 0, 0, 0, 6}, UpdateEnd::Removed},
    // The last data frame's answer lost: the controller drives the transfer, nothing drives it now.
    {"FramedLastAnswerLost", {0, 0, 0, 0, 0, 0, 0, 1}, UpdateEnd::NoAnswer},
    // The user's stop takes effect between blocks; after the last commit only the finish is
    // left and the update is complete. The framed worker stops after the step it was taking.
    {"BlockStopAtBlock", {1, 0, 0, 0, 0, 7}, UpdateEnd::Stopped},
    {"BlockStopAtLastCommit", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}, UpdateEnd::Upgraded},
    {"FramedStopAtBegin", {0, 0, 0, 0, 7}, UpdateEnd::Stopped},
    // Found by the fuzz target: the start-up query's version reply, one bit pattern away from a
    // verification id, opened a file choice before any click; the update then asked again. The
    // found input also refused output report 244; how many type-29 frames the host sends while it
    // waits out the silent controller depends on the wall clock, so whether that write came
    // before the silence bound did too, and the case ended either way. No write is refused here.
    {"FramedIdDuringTheQuery",
     {0xf8, 0x00, 0xdc, 0xfe, 0x0f, 0xf0, 0xf8, 0x84, 0x84, 0x84, 0x84, 0x00, 0x00, 0x08, 0xb1},
     UpdateEnd::NoAnswer},
    // A record made unreadable is skipped and asked for again; an acknowledgement the script
    // would forge is turned into a foreign report instead.
    {"BlockRecordCorrupted", {1, 0, 4, 43, 0x80}, UpdateEnd::Upgraded},
    {"FramedStrayAcknowledgementDefused",
     {0, 0, 0, 0, 5, 7, 0, 0x16, 3, 0, 0x14, 0, 0},
     UpdateEnd::Upgraded},
};

INSTANTIATE_TEST_SUITE_P(Scripts, FuzzedUpdateTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ScriptCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
