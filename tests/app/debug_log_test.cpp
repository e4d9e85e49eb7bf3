// The debug log's default sink, standard error, can be turned off (the window does so unless
// TOLVEX_DEBUG_LOG=1); a sink that a front end or a test installs is not affected by that.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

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

// Threads that work for one controller of several write to that controller's log; the rest of
// the process keeps its sink, and a thread's earlier route comes back after a scope.
TEST_F(DebugLogTest, ARouteTakesTheLinesOfItsThreadsOnly) {
    SetDefaultDebugLogOn(false);
    LogCapture process;
    std::vector<std::string> first;
    std::vector<std::string> second;
    auto routeInto = [](std::vector<std::string>& lines) {
        return std::make_shared<CLogRoute>(
            [&lines](std::string_view text) { lines.emplace_back(text); });
    };
    const LogRoute firstRoute = routeInto(first);
    const LogRoute secondRoute = routeInto(second);
    {
        CScopedLogRoute route(firstRoute);
        EXPECT_EQ(CurrentLogRoute(), firstRoute);
        DebugLog("first %d\n", 1);
        // A thread started for the same controller hands the route on.
        std::thread worker([route = CurrentLogRoute()] {
            CScopedLogRoute inherited(route);
            DebugLog("first worker\n");
        });
        worker.join();
        std::thread other([&] {
            CScopedLogRoute own(secondRoute);
            DebugLogText("second\n");
        });
        other.join();
        std::thread unrouted([] { DebugLogText("process\n"); });
        unrouted.join();
        {
            CScopedLogRoute nested(secondRoute);
            DebugLogText("second nested\n");
        }
        DebugLogText("first again\n");
    }
    EXPECT_EQ(CurrentLogRoute(), nullptr);
    DebugLogText("process again\n");
    EXPECT_EQ(first, (std::vector<std::string>{"first 1\n", "first worker\n", "first again\n"}));
    EXPECT_EQ(second, (std::vector<std::string>{"second\n", "second nested\n"}));
    EXPECT_EQ(process.Text(), "process\nprocess again\n");
}

}  // namespace
