// When an input report reaches the read channels, as hidraw hands it over: to the channels open
// when it arrives, into a bounded queue per channel. And the two primitives a host uses to share
// a controller safely: the exclusive lock and the removal check.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "sim/sim_hid_platform.h"

namespace {

constexpr uint32_t kBoundMs = 10000;

// Answers every output report with `answer`, due at the time `due` gives.
class TimedModel : public ISimControllerModel {
public:
    explicit TimedModel(std::function<std::chrono::steady_clock::time_point()> due)
        : m_Due(std::move(due)) {}
    void OnOutputReport(const std::vector<uint8_t>& report, SimReplies& replies) override {
        replies.QueueDue(report, m_Due());
    }

private:
    std::function<std::chrono::steady_clock::time_point()> m_Due;
};

std::vector<uint8_t> Tagged(uint8_t tag) { return {0x00, tag, 0x5A}; }

class SimDeliveryTest : public testing::Test {
protected:
    SimDeliveryTest() { platform.Plug(2); }

    std::unique_ptr<IHidReadChannel> OpenRead() {
        auto channel = platform.OpenReadChannel("sim:row2", nullptr);
        EXPECT_NE(channel, nullptr);
        return channel;
    }
    std::unique_ptr<IHidWriteChannel> OpenWrite() {
        auto channel = platform.OpenWriteChannel("sim:row2", nullptr);
        EXPECT_NE(channel, nullptr);
        return channel;
    }

    // The tag of the next report, or -1 when none comes within timeoutMs.
    static int NextTag(IHidReadChannel& channel, uint32_t timeoutMs) {
        uint8_t buffer[8] = {};
        const HidReadResult result = channel.ReadReport(buffer, sizeof buffer, sizeof buffer, timeoutMs);
        return result.status == HidReadStatus::Report ? buffer[1] : -1;
    }

    static void Write(IHidWriteChannel& channel, uint8_t tag) {
        const std::vector<uint8_t> report = Tagged(tag);
        ASSERT_TRUE(channel.WriteReport(report.data(), report.size()));
    }

    CSimHidPlatform platform;
    CSimController& controller = platform.Controller(2);
};

// hidraw hands a report to the files open when it arrives, not when the request went out.
TEST_F(SimDeliveryTest, DelayedReplyGoesToTheChannelsOpenWhenItArrives) {
    controller.SetReplyDelayMs(300);
    auto write = OpenWrite();
    auto early = OpenRead();
    auto closedBefore = OpenRead();
    Write(*write, 1);
    auto opened = OpenRead();  // after the request, before the answer
    closedBefore.reset();

    EXPECT_EQ(NextTag(*opened, kBoundMs), 1);
    EXPECT_EQ(NextTag(*early, 0), 1);
    auto tooLate = OpenRead();
    EXPECT_EQ(NextTag(*tooLate, 0), -1);
    EXPECT_EQ(controller.Log().Count(SimDirection::In), 2u) << "two channels got it, no more";
}

// The answer arrived while nobody touched the controller: a channel opened afterwards must not
// see it, however late the controller notices.
TEST_F(SimDeliveryTest, ChannelOpenedAfterTheAnswerArrivedDoesNotGetIt) {
    controller.SetModel(std::make_shared<TimedModel>(
        [] { return std::chrono::steady_clock::now() - std::chrono::milliseconds(5); }));
    auto write = OpenWrite();
    Write(*write, 1);
    auto opened = OpenRead();
    EXPECT_EQ(NextTag(*opened, 0), -1) << "it arrived while no channel was open: lost";

    Write(*write, 2);
    auto second = OpenRead();
    EXPECT_EQ(NextTag(*opened, 0), 2);
    EXPECT_EQ(NextTag(*second, 0), -1);
}

TEST_F(SimDeliveryTest, EachChannelHoldsAtMost64ReportsAndDropsTheOldest) {
    static_assert(SIM_READ_QUEUE_DEPTH == 64);
    auto read = OpenRead();
    auto idle = OpenRead();
    for (int i = 1; i <= 65; ++i) {
        ASSERT_TRUE(controller.InjectInput(Tagged(static_cast<uint8_t>(i))));
    }
    for (int i = 2; i <= 65; ++i) {
        ASSERT_EQ(NextTag(*read, 0), i);
    }
    EXPECT_EQ(NextTag(*read, 0), -1);

    // Reading makes room again; the other channel's queue is its own.
    ASSERT_TRUE(controller.InjectInput(Tagged(66)));
    EXPECT_EQ(NextTag(*read, 0), 66);
    EXPECT_EQ(NextTag(*idle, 0), 3) << "65 and 66 pushed out 1 and 2";
}

TEST_F(SimDeliveryTest, ExclusiveLockHasOneHolderAtATime) {
    auto a = OpenWrite();
    auto b = OpenWrite();
    EXPECT_EQ(a->TryLockExclusive(), HidError::None);
    EXPECT_EQ(a->TryLockExclusive(), HidError::None) << "the holder asking again";
    EXPECT_EQ(b->TryLockExclusive(), HidError::InUse);
    b->UnlockExclusive();  // not the holder: changes nothing
    EXPECT_EQ(b->TryLockExclusive(), HidError::InUse);
    a->UnlockExclusive();
    EXPECT_EQ(b->TryLockExclusive(), HidError::None);
    EXPECT_EQ(a->TryLockExclusive(), HidError::InUse);
    b.reset();
    EXPECT_EQ(a->TryLockExclusive(), HidError::None) << "released with its channel";
}

TEST_F(SimDeliveryTest, ExclusiveLockEndsWithThePlugIn) {
    auto old = OpenWrite();
    ASSERT_EQ(old->TryLockExclusive(), HidError::None);
    platform.Unplug(2);
    EXPECT_EQ(old->TryLockExclusive(), HidError::Gone);
    platform.Plug(2);
    EXPECT_EQ(old->TryLockExclusive(), HidError::Gone) << "a channel of an earlier plug-in";
    auto fresh = OpenWrite();
    EXPECT_EQ(fresh->TryLockExclusive(), HidError::None) << "the old holder holds nothing now";
    old.reset();
    auto other = OpenWrite();
    EXPECT_EQ(other->TryLockExclusive(), HidError::InUse) << "the old one's end releases nothing";
}

TEST_F(SimDeliveryTest, IsGoneTellsRemovalWithoutTakingInput) {
    auto read = OpenRead();
    ASSERT_TRUE(controller.InjectInput(Tagged(7)));
    EXPECT_FALSE(read->IsGone());
    EXPECT_FALSE(read->IsGone());
    EXPECT_EQ(NextTag(*read, 0), 7) << "looking took nothing";
    platform.Unplug(2);
    EXPECT_TRUE(read->IsGone());
    platform.Plug(2);
    EXPECT_TRUE(read->IsGone()) << "a channel of an earlier plug-in stays gone";
    EXPECT_FALSE(OpenRead()->IsGone());
}

}  // namespace
