// The debug log's default sink, standard error, can be turned off (the window does so unless
// TOLVEX_DEBUG_LOG=1); a sink that a front end or a test installs is not affected by that.
#include <gtest/gtest.h>

#include <string>

#include "base/debug_log.h"
#include "support/log_capture.h"

namespace {

class DebugLogTest : public testing::Test {
protected:
    ~DebugLogTest() override { SetDefaultDebugLogOn(true); }

    // What reaches standard error while `write` runs.
    template <typename Write>
    static std::string StandardError(Write write) {
        testing::internal::CaptureStderr();
        write();
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(DebugLogTest, DefaultSinkWritesOnlyWhileOn) {
    EXPECT_EQ(StandardError([] { DebugLog("step %d\n", 1); }), "step 1\n");
    SetDefaultDebugLogOn(false);
    EXPECT_EQ(StandardError([] {
                  DebugLog("step %d\n", 2);
                  DebugLogText("caption\n");
              }),
              "");
    SetDefaultDebugLogOn(true);
    EXPECT_EQ(StandardError([] { DebugLogText("caption\n"); }), "caption\n");
}

TEST_F(DebugLogTest, InstalledSinkGetsEveryLineWhileTheDefaultIsOff) {
    SetDefaultDebugLogOn(false);
    std::string captured;
    const std::string written = StandardError([&] {
        LogCapture capture;
        DebugLog("block at 0x%x\n", 0x4000u);
        DebugLogText("update ended: upgraded\n");
        captured = capture.Text();
    });
    EXPECT_EQ(captured, "block at 0x4000\nupdate ended: upgraded\n");
    EXPECT_EQ(written, "");
    // The capture has put the default back, and it is still off.
    EXPECT_EQ(StandardError([] { DebugLog("after\n"); }), "");
}

}  // namespace
