// The bounded write: a write the wrapped channel does not finish is given up on within the bound,
// a later write waits for it only within its own bound and never queues a second report behind
// it, and nothing waits for it when the channel goes.
#include "device/bounded_write_channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "device/report_envelope.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Far beyond anything a working channel needs; only reached when something hangs.
constexpr auto kHang = 5s;
// A short bound for the cases about what happens after the bound, not the bound itself.
constexpr uint32_t kShortBoundMs = 50;
// A bound no case reaches: the wait must end for another reason.
constexpr uint32_t kHangBoundMs = 10000;

// What the fake channel saw, kept apart from it so a test can look after the channel is gone.
struct GateState {
    std::mutex lock;
    std::condition_variable changed;
    bool holding = false;  // writes wait until this is false
    bool answer = true;    // what a write returns
    HidError lockAnswer = HidError::None;
    std::vector<std::vector<uint8_t>> written;  // as each write saw the report when it came in
    int returned = 0;
    bool bufferChangedWhileWriting = false;
    int lockCalls = 0;
    int unlockCalls = 0;
    bool destroyed = false;
    bool destroyedDuringWrite = false;
    int writing = 0;

    std::vector<std::vector<uint8_t>> Written() {
        std::lock_guard guard(lock);
        return written;
    }

    void Release() {
        std::lock_guard guard(lock);
        holding = false;
        changed.notify_all();
    }

    template <typename Predicate>
    bool WaitFor(Predicate predicate) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, kHang, predicate);
    }
};

// Writes wait while the gate holds, like a controller that takes nothing.
class GateChannel : public IHidWriteChannel {
public:
    explicit GateChannel(std::shared_ptr<GateState> state) : m_State(std::move(state)) {}
    ~GateChannel() override {
        std::lock_guard guard(m_State->lock);
        m_State->destroyed = true;
        m_State->destroyedDuringWrite = m_State->writing != 0;
        m_State->changed.notify_all();
    }

    bool WriteReport(const uint8_t* report, size_t length) override {
        std::unique_lock guard(m_State->lock);
        const std::vector<uint8_t> seen(report, report + length);
        m_State->written.push_back(seen);
        ++m_State->writing;
        m_State->changed.notify_all();
        m_State->changed.wait(guard, [&] { return !m_State->holding; });
        // A real channel reads the buffer until the write ends.
        if (std::vector<uint8_t>(report, report + length) != seen) {
            m_State->bufferChangedWhileWriting = true;
        }
        --m_State->writing;
        ++m_State->returned;
        m_State->changed.notify_all();
        return m_State->answer;
    }

    HidError TryLockExclusive() override {
        std::lock_guard guard(m_State->lock);
        ++m_State->lockCalls;
        return m_State->lockAnswer;
    }
    void UnlockExclusive() override {
        std::lock_guard guard(m_State->lock);
        ++m_State->unlockCalls;
    }

private:
    std::shared_ptr<GateState> m_State;
};

class BoundedWriteChannelTest : public testing::Test {
protected:
    void Make(uint32_t boundMs = HID_WRITE_BOUND_MS) {
        channel =
            std::make_unique<CBoundedWriteChannel>(std::make_unique<GateChannel>(gate), boundMs);
    }

    // A write still held ends here, and the channel is gone before the next test: no writer
    // thread outlives its test.
    void TearDown() override {
        gate->Release();
        if (watchdog.joinable()) {
            watchdog.join();
        }
        channel.reset();
        EXPECT_TRUE(gate->WaitFor([&] { return gate->destroyed; }));
    }

    // Held writes end after kHang whatever happens, so that a decorator that waits for one
    // fails its test instead of hanging it.
    void Hold() {
        {
            std::lock_guard guard(gate->lock);
            gate->holding = true;
        }
        watchdog = std::thread([state = gate] {
            state->WaitFor([&] { return !state->holding; });
            state->Release();
        });
    }

    std::shared_ptr<GateState> gate = std::make_shared<GateState>();
    std::unique_ptr<CBoundedWriteChannel> channel;
    std::thread watchdog;
};

struct PassCase {
    const char* name;
    bool answer;  // the wrapped channel's
    BoundedWriteStatus status;
};

class BoundedWritePassTest : public BoundedWriteChannelTest,
                             public testing::WithParamInterface<PassCase> {};

TEST_P(BoundedWritePassTest, AWriteThatReturnsInTimeSaysWhatTheChannelSaid) {
    gate->answer = GetParam().answer;
    Make();
    const std::vector<uint8_t> report = {0x00, 0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(channel->Write(report.data(), report.size()), GetParam().status);
    EXPECT_EQ(channel->WriteReport(report.data(), report.size()), GetParam().answer);
    EXPECT_EQ(gate->Written(), (std::vector<std::vector<uint8_t>>{report, report}));
}

INSTANTIATE_TEST_SUITE_P(Answers, BoundedWritePassTest,
                         testing::Values(PassCase{"Taken", true, BoundedWriteStatus::Written},
                                         PassCase{"Refused", false, BoundedWriteStatus::Refused}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoundedWriteChannelTest, AFullReportPassesAndALongerOneIsNeverWritten) {
    Make();
    std::vector<uint8_t> report(HID_TX_REPORT_SIZE);
    for (size_t i = 0; i < report.size(); ++i) {
        report[i] = static_cast<uint8_t>(i + 1);
    }
    EXPECT_EQ(channel->Write(report.data(), report.size()), BoundedWriteStatus::Written);
    report.push_back(0xEE);
    EXPECT_EQ(channel->Write(report.data(), report.size()), BoundedWriteStatus::Refused);
    report.pop_back();
    EXPECT_EQ(gate->Written(), std::vector<std::vector<uint8_t>>{report});
}

// The whole life of one stuck write.
TEST_F(BoundedWriteChannelTest, AStuckWriteIsGivenUpOnAndNothingIsQueuedBehindIt) {
    constexpr uint32_t kBoundMs = 300;
    Make(kBoundMs);
    Hold();
    std::vector<uint8_t> report = {0x00, 0xA1, 0xA2, 0xA3};
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(channel->Write(report.data(), report.size()), BoundedWriteStatus::TimedOut);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(kBoundMs) - 20ms);

    // The caller may reuse its buffer at once; the write still out keeps its own copy. The next
    // write waits for it within its own bound, no longer, and its report is not handed over.
    report.assign(report.size(), 0xFF);
    const Clock::time_point second = Clock::now();
    EXPECT_EQ(channel->Write(report.data(), report.size()), BoundedWriteStatus::Stuck);
    const Clock::duration waited = Clock::now() - second;
    EXPECT_GE(waited, std::chrono::milliseconds(kBoundMs) - 20ms) << "waited behind the write";
    EXPECT_LT(waited, std::chrono::milliseconds(2 * kBoundMs)) << "within its own bound";
    EXPECT_EQ(gate->Written().size(), 1u) << "nothing queued behind it";

    gate->Release();
    ASSERT_TRUE(gate->WaitFor([&] { return gate->returned == 1; }));
    EXPECT_FALSE(gate->bufferChangedWhileWriting);
    // Stuck until the writer has noted the end of the write, a moment after the channel's.
    const std::vector<uint8_t> next = {0x00, 0xB1};
    const Clock::time_point deadline = Clock::now() + kHang;
    BoundedWriteStatus status = BoundedWriteStatus::Stuck;
    while ((status = channel->Write(next.data(), next.size())) == BoundedWriteStatus::Stuck &&
           Clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(status, BoundedWriteStatus::Written);
    const std::vector<std::vector<uint8_t>> written = gate->Written();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1], next);
}

// A controller that takes nothing for longer than one write's bound and then goes on (a long
// erase where the system sets no limit of its own, as on Windows): the try after the one given up
// on waits for it, and goes out once it has been taken, so a request asked again in time is not
// lost to the first try's bound.
TEST_F(BoundedWriteChannelTest, AWriteBehindOneGivenUpOnGoesOutOnceThatOneIsTaken) {
    constexpr uint32_t kBoundMs = 300;
    Make(kBoundMs);
    Hold();
    const std::vector<uint8_t> first = {0x00, 0xA1};
    ASSERT_EQ(channel->Write(first.data(), first.size()), BoundedWriteStatus::TimedOut);
    std::thread release([state = gate] {
        std::this_thread::sleep_for(100ms);
        state->Release();
    });
    const std::vector<uint8_t> second = {0x00, 0xB1};
    EXPECT_EQ(channel->Write(second.data(), second.size()), BoundedWriteStatus::Written);
    release.join();
    EXPECT_EQ(gate->Written(), (std::vector<std::vector<uint8_t>>{first, second})) << "in order";
    EXPECT_FALSE(gate->bufferChangedWhileWriting);
}

// A channel that ends a write itself (as the kernel fails a USB HID write after 5 s) within the
// bound is waited for, and its own answer is what the caller gets: a controller that takes no
// report for a few seconds while it erases must not be given up on before the system would.
TEST_F(BoundedWriteChannelTest, AWriteTheChannelEndsWithinTheBoundGivesTheChannelsAnswer) {
    for (const bool answer : {true, false}) {
        SCOPED_TRACE(answer ? "taken late" : "failed by the channel");
        gate->answer = answer;
        Make(2000);
        Hold();
        std::thread release([state = gate] {
            std::this_thread::sleep_for(300ms);
            state->Release();
        });
        const uint8_t report[2] = {0x00, 0x01};
        EXPECT_EQ(channel->Write(report, sizeof report),
                  answer ? BoundedWriteStatus::Written : BoundedWriteStatus::Refused);
        release.join();
        watchdog.join();
        channel.reset();
    }
}

// The channel takes nothing until released.
struct AbandonCase {
    const char* name;
    bool abandon;  // what the check says
    BoundedWriteStatus status;
};

class BoundedWriteAbandonTest : public BoundedWriteChannelTest,
                                public testing::WithParamInterface<AbandonCase> {};

// The caller's wait ends as soon as the check says so (the controller removed, the user's stop),
// long before the bound, but the check is first asked only once the write has lasted a while, so
// that a write the controller takes at once is never abandoned; a check that says nothing
// changes nothing.
TEST_P(BoundedWriteAbandonTest, TheCheckEndsOnlyAWaitThatLasts) {
    const AbandonCase& c = GetParam();
    Make(kHangBoundMs);
    Hold();
    int asked = 0;
    Clock::duration firstAsked{};
    const uint8_t report[2] = {0x00, 0x01};
    const Clock::time_point start = Clock::now();
    const BoundedWriteStatus status = channel->Write(report, sizeof report, [&] {
        if (asked++ == 0) {
            firstAsked = Clock::now() - start;
        }
        if (!c.abandon && asked == 10) {
            gate->Release();  // lets a held write end, as a controller that takes it late
        }
        return c.abandon;
    });
    EXPECT_EQ(status, c.status);
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_GE(firstAsked, 15ms) << "asked before the write had lasted a while";
    if (c.status == BoundedWriteStatus::Abandoned) {
        // Still out: the check ends the next write's wait behind it too, and that report is not
        // queued behind it; once it returns, writes go on.
        EXPECT_EQ(channel->Write(report, sizeof report, [] { return true; }),
                  BoundedWriteStatus::Abandoned);
        EXPECT_EQ(gate->Written().size(), 1u) << "nothing queued behind it";
        gate->Release();
        ASSERT_TRUE(gate->WaitFor([&] { return gate->returned == 1; }));
        EXPECT_EQ(channel->Write(report, sizeof report), BoundedWriteStatus::Written);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Checks, BoundedWriteAbandonTest,
    testing::Values(AbandonCase{"Abandoned", true, BoundedWriteStatus::Abandoned},
                    AbandonCase{"TakenLate", false, BoundedWriteStatus::Written}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoundedWriteChannelTest, GoingAwayWhileAWriteIsStuckDoesNotWaitForIt) {
    Make(kShortBoundMs);
    Hold();
    const uint8_t report[2] = {0x00, 0x01};
    ASSERT_EQ(channel->Write(report, sizeof report), BoundedWriteStatus::TimedOut);
    ASSERT_EQ(channel->TryLockExclusive(), HidError::None);

    const Clock::time_point start = Clock::now();
    channel.reset();
    EXPECT_LT(Clock::now() - start, 500ms);
    {
        std::lock_guard guard(gate->lock);
        EXPECT_FALSE(gate->destroyed) << "closed under the write still out";
        EXPECT_EQ(gate->unlockCalls, 1) << "the exclusive lock goes with the decorator";
    }

    gate->Release();
    ASSERT_TRUE(gate->WaitFor([&] { return gate->destroyed; })) << "closed once the write ended";
    EXPECT_FALSE(gate->destroyedDuringWrite);
}

TEST_F(BoundedWriteChannelTest, GoingAwayWhenIdleClosesTheChannelAtOnce) {
    Make();
    const uint8_t report[2] = {0x00, 0x01};
    ASSERT_EQ(channel->Write(report, sizeof report), BoundedWriteStatus::Written);
    channel.reset();
    std::lock_guard guard(gate->lock);
    EXPECT_TRUE(gate->destroyed);
    EXPECT_EQ(gate->unlockCalls, 0) << "a closed channel lets go of its lock by itself";
}

// The lock calls reach the wrapped channel unchanged, also while a write is stuck.
TEST_F(BoundedWriteChannelTest, LockCallsPassStraightThrough) {
    Make(kShortBoundMs);
    Hold();
    const uint8_t report[2] = {0x00, 0x01};
    ASSERT_EQ(channel->Write(report, sizeof report), BoundedWriteStatus::TimedOut);
    for (HidError answer :
         {HidError::None, HidError::InUse, HidError::Unsupported, HidError::Gone}) {
        {
            std::lock_guard guard(gate->lock);
            gate->lockAnswer = answer;
        }
        EXPECT_EQ(channel->TryLockExclusive(), answer) << HidErrorName(answer);
    }
    channel->UnlockExclusive();
    std::lock_guard guard(gate->lock);
    EXPECT_EQ(gate->lockCalls, 4);
    EXPECT_EQ(gate->unlockCalls, 1);
}

// Takes every report, after a set time, and keeps them in order; no gate, no lock held long.
class PacedChannel : public IHidWriteChannel {
public:
    using Log = std::vector<std::vector<uint8_t>>;
    PacedChannel(std::chrono::microseconds take, std::shared_ptr<Log> written)
        : m_Take(take), m_Written(std::move(written)) {}
    bool WriteReport(const uint8_t* report, size_t length) override {
        if (m_Take.count() != 0) {
            std::this_thread::sleep_for(m_Take);
        }
        m_Written->emplace_back(report, report + length);
        return m_Written->size() % 7 != 0;  // some refusals, so the answer travels back too
    }
    HidError TryLockExclusive() override { return HidError::None; }
    void UnlockExclusive() override {}

private:
    const std::chrono::microseconds m_Take;
    // Read by the test once the channel is gone; shared, so that a write left stuck by a failing
    // test does not outlive it.
    std::shared_ptr<Log> m_Written;
};

struct PaceCase {
    const char* name;
    std::chrono::microseconds take;   // how long the wrapped channel takes each report
    std::chrono::microseconds apart;  // how long the caller waits between writes
};

class BoundedWritePaceTest : public testing::TestWithParam<PaceCase> {};

// Each side either finds the other still looking or has to be woken; a wake-up lost on any of
// these paths shows as a TimedOut after the whole bound, a report handed over at the wrong
// moment as a wrong or repeated report.
TEST_P(BoundedWritePaceTest, EveryReportGoesOutOnceInOrderWithItsAnswer) {
    constexpr int kWrites = 300;
    auto log = std::make_shared<PacedChannel::Log>();
    std::vector<BoundedWriteStatus> statuses;
    {
        CBoundedWriteChannel channel(std::make_unique<PacedChannel>(GetParam().take, log));
        for (int i = 0; i < kWrites; ++i) {
            const uint8_t report[3] = {0x00, static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
            statuses.push_back(channel.Write(report, sizeof report));
            if (GetParam().apart.count() != 0) {
                std::this_thread::sleep_for(GetParam().apart);
            }
        }
    }
    const PacedChannel::Log& written = *log;
    ASSERT_EQ(written.size(), static_cast<size_t>(kWrites));
    for (int i = 0; i < kWrites; ++i) {
        const std::vector<uint8_t> expected = {0x00, static_cast<uint8_t>(i),
                                               static_cast<uint8_t>(i >> 8)};
        EXPECT_EQ(written[i], expected) << "write " << i;
        EXPECT_EQ(statuses[i],
                  (i + 1) % 7 != 0 ? BoundedWriteStatus::Written : BoundedWriteStatus::Refused)
            << "write " << i;
    }
}

using std::chrono::microseconds;
INSTANTIATE_TEST_SUITE_P(
    Paces, BoundedWritePaceTest,
    testing::Values(
        // Both sides still looking for each other: no thread sleeps.
        PaceCase{"BackToBack", microseconds(0), microseconds(0)},
        // The writer has gone to sleep before each report.
        PaceCase{"CallerSlowerThanTheWritersLook", microseconds(0), microseconds(300)},
        // The caller has gone to sleep before each write returns.
        PaceCase{"ChannelSlowerThanTheCallersLook", microseconds(300), microseconds(0)},
        PaceCase{"BothSleep", microseconds(300), microseconds(300)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
