// The command line's UI thread: closures sent from a worker run on it and the worker waits for
// them; timers and descriptors are served while it runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "cli/event_loop.h"

namespace {

constexpr auto kBound = std::chrono::seconds(20);

// RunUntil with a bound, so a broken loop fails the test instead of hanging it.
bool RunBounded(CEventLoop& loop, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    loop.RunUntil([&] { return done() || std::chrono::steady_clock::now() > deadline; });
    return done();
}

TEST(CliEventLoopTest, SentClosureRunsOnTheLoopThreadAndTheSenderWaitsForIt) {
    CEventLoop loop;
    const std::thread::id loopThread = std::this_thread::get_id();
    std::thread::id ranOn;
    int value = 0;
    std::atomic<bool> senderSawValue{false};
    std::thread worker([&] {
        loop.Send([&] {
            ranOn = std::this_thread::get_id();
            value = 42;
        });
        // Send returned: the closure has run, and its writes are visible here.
        senderSawValue = value == 42;
    });
    EXPECT_TRUE(RunBounded(loop, [&] { return senderSawValue.load(); }));
    worker.join();
    EXPECT_EQ(ranOn, loopThread);
}

TEST(CliEventLoopTest, SendOnTheLoopThreadRunsAtOnce) {
    CEventLoop loop;
    bool ran = false;
    loop.Send([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(CliEventLoopTest, ExceptionOfASentClosureReachesTheSender) {
    CEventLoop loop;
    std::atomic<bool> caught{false};
    std::thread worker([&] {
        try {
            loop.Send([] { throw std::runtime_error("view failed"); });
        } catch (const std::runtime_error&) {
            caught = true;
        }
    });
    EXPECT_TRUE(RunBounded(loop, [&] { return caught.load(); }));
    worker.join();
}

TEST(CliEventLoopTest, TimerTicksUntilKilledFromItsOwnTick) {
    CEventLoop loop;
    int ticks = 0;
    loop.StartTimer(1, 1, [&] {
        if (++ticks == 3) loop.KillTimer(1);
    });
    EXPECT_TRUE(loop.TimerRunning(1));
    EXPECT_TRUE(RunBounded(loop, [&] { return !loop.TimerRunning(1); }));
    EXPECT_EQ(ticks, 3);
}

TEST(CliEventLoopTest, ReadableDescriptorRunsItsCallback) {
    CEventLoop loop;
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    std::string got;
    loop.WatchFd(fds[0], [&] {
        char c;
        while (read(fds[0], &c, 1) == 1) got += c;
    });
    std::thread writer([&] { ASSERT_EQ(write(fds[1], "ok", 2), 2); });
    EXPECT_TRUE(RunBounded(loop, [&] { return got == "ok"; }));
    writer.join();
    loop.UnwatchFd(fds[0]);
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
