// The command line's UI thread: closures sent from a worker run on it and the worker waits for
// them; timers and descriptors are served while it runs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/update_dlg.h"
#include "cli/event_loop.h"
#include "sim/sim_hid_platform.h"
#include "support/recording_view.h"
#include "support/test_pipe.h"

namespace {

constexpr uint32_t kBoundMs = 20000;
constexpr uintptr_t kBoundTimer = 0xB0;

// RunUntil with a bound, so a broken loop fails the test instead of hanging it. The loop asks
// `done` only after an event, so the bound is one: a timer.
bool RunBounded(CEventLoop& loop, const std::function<bool()>& done) {
    bool expired = false;
    loop.StartTimer(kBoundTimer, kBoundMs, [&] { expired = true; });
    loop.RunUntil([&] { return done() || expired; });
    loop.KillTimer(kBoundTimer);
    return done();
}

// A bound for a loop that must run without any timer: a thread that wakes the loop once the
// bound is over, unless the test ended before.
class WakeBound {
public:
    explicit WakeBound(CEventLoop& loop)
        : m_Thread([this, &loop] {
              std::unique_lock lock(m_Lock);
              if (!m_Ended.wait_for(lock, std::chrono::milliseconds(kBoundMs), [&] { return m_Over; })) {
                  m_Expired = true;
                  loop.Wake();
              }
          }) {}
    ~WakeBound() {
        {
            std::lock_guard lock(m_Lock);
            m_Over = true;
        }
        m_Ended.notify_all();
        m_Thread.join();
    }
    bool Expired() const { return m_Expired.load(); }

private:
    std::mutex m_Lock;
    std::condition_variable m_Ended;
    bool m_Over = false;
    std::atomic<bool> m_Expired{false};
    std::thread m_Thread;
};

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
        loop.Wake();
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
        loop.Wake();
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

// One byte per call: the loop must call again while more is pending, and a second read could
// block where pipes cannot be made non-blocking (Windows).
TEST(CliEventLoopTest, ReadableDescriptorRunsItsCallback) {
    CEventLoop loop;
    TestPipe pipe;
    std::string got;
    loop.WatchFd(pipe.read, [&] {
        char c;
        if (read(pipe.read, &c, 1) == 1) got += c;
    });
    std::thread writer([&] { ASSERT_EQ(write(pipe.write, "ok", 2), 2); });
    EXPECT_TRUE(RunBounded(loop, [&] { return got == "ok"; }));
    writer.join();
    loop.UnwatchFd(pipe.read);
}

// The device watch on Windows has no descriptor: its thread raises a flag, with its own locks
// held. The flag acts as a readable descriptor would: served on the loop's thread with no timer
// running, lowered before its callback (so a raise during the callback comes round again), and
// kept while nobody watches it, to be served once watched.
TEST(CliEventLoopTest, RaisedFlagIsServedOnTheLoopThreadLikeAReadableDescriptor) {
    CEventLoop loop;
    const std::thread::id loopThread = std::this_thread::get_id();
    constexpr uintptr_t kFlag = 7;
    int served = 0;
    bool offThread = false;
    loop.WatchFlag(kFlag, [&] {
        offThread = offThread || std::this_thread::get_id() != loopThread;
        // The first callback raises again: a source that queued more while it was being read.
        if (++served == 1) loop.RaiseFlag(kFlag);
    });
    {
        WakeBound bound(loop);
        std::thread source([&] { loop.RaiseFlag(kFlag); });
        loop.RunUntil([&] { return served == 2 || bound.Expired(); });
        source.join();
        EXPECT_FALSE(bound.Expired()) << "the raised flag did not wake the loop";
    }
    EXPECT_EQ(served, 2);
    EXPECT_FALSE(offThread);

    // Raised while unwatched: nothing runs, and watching it again serves it without a new raise.
    loop.UnwatchFlag(kFlag);
    loop.RaiseFlag(kFlag);
    bool ranUnwatched = false;
    loop.StartTimer(1, 1, [&] { loop.KillTimer(1); });
    loop.RunUntil([&] { return !loop.TimerRunning(1); });
    loop.WatchFlag(kFlag, [&] { ++served; });
    ranUnwatched = served != 2;
    EXPECT_FALSE(ranUnwatched) << "an unwatched flag ran a callback";
    {
        WakeBound bound(loop);
        loop.RunUntil([&] { return served == 3 || bound.Expired(); });
        EXPECT_FALSE(bound.Expired()) << "the flag raised while unwatched was lost";
    }
    EXPECT_EQ(served, 3);
}

// The end of a worker is what the command line's loop waits for at the end of an update, and
// nothing else happens then: no timer runs, no descriptor is watched. The worker's wake alone
// must end the wait, and `done` is asked once before the wait and once after the wake, not on a
// tick of its own.
TEST(CliEventLoopTest, WorkerEndWakesALoopWithNoTimerAndNoDescriptor) {
    CEventLoop loop;
    std::atomic<bool> ended{false};
    std::atomic<int> asked{0};
    std::thread worker([&] {
        // Ends only once the loop has asked and is about to wait, so the wake is what it sees.
        while (asked.load() == 0) std::this_thread::yield();
        ended = true;
        loop.Wake();
    });
    {
        WakeBound bound(loop);
        loop.RunUntil([&] {
            ++asked;
            return ended.load() || bound.Expired();
        });
        EXPECT_FALSE(bound.Expired()) << "the wake did not end the wait";
    }
    worker.join();
    EXPECT_EQ(asked.load(), 2);
}

// The same with the dialog's own worker: a click whose file choice is cancelled ends its worker
// at once, and the notice the session installs is the loop's only event.
TEST(CliEventLoopTest, DialogWorkerEndWakesTheLoop) {
    auto platform = std::make_shared<CSimHidPlatform>();
    platform->Plug(3);
    RecordingView view;  // no file queued: the file choice is cancelled
    CUpdateDlg dlg(platform, view);
    ASSERT_TRUE(dlg.OnInitDialog());
    CEventLoop loop;
    dlg.SetWorkerEndedNotice([&] { loop.Wake(); });
    dlg.OnBnClickedUsbUpdate();
    ASSERT_TRUE(dlg.WorkerJoinable());
    {
        WakeBound bound(loop);
        loop.RunUntil([&] { return !dlg.WorkerRunning() || bound.Expired(); });
        EXPECT_FALSE(bound.Expired()) << "the worker's end did not wake the loop";
    }
    dlg.JoinWorker();
    EXPECT_FALSE(dlg.WorkerRunning());
}

}  // namespace
