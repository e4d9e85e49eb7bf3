// Read channels of a simulated controller: who gets which input report, when, and how much of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sim/sim_hid_platform.h"

namespace {

// An upper limit for reads that are expected to succeed. They return as soon as the report is due,
// so a passing run does not wait this long.
constexpr uint32_t kBoundMs = 10000;
// Must not occur in the reports used here: the highest payload byte, in Input(3), is 66, well
// below 0xEE. Otherwise a stray stored byte could pass for an untouched one.
constexpr uint8_t kUntouched = 0xEE;

// A mode-2 input report whose payload starts with `tag`, so reports can be told apart.
std::vector<uint8_t> Input(uint8_t tag, size_t length = 65) {
    std::vector<uint8_t> report(length, 0);
    // Byte 0 stays 0 and the payload counts up from the tag: Input(2) is 0, 2, 3 and so on up to
    // 65.
    for (size_t i = 1; i < length; ++i) {
        report[i] = static_cast<uint8_t>(tag + i - 1);
    }
    return report;
}

struct Read {
    HidReadStatus status;
    std::vector<uint8_t> bytes;  // what was stored (Report only)
    bool restUntouched;          // nothing stored past the reported length
};

// By default the buffer is larger than the request, so a 65-byte report is read whole and capacity
// plays no part.
Read ReadOnce(IHidReadChannel& channel, uint32_t timeoutMs, size_t capacity = 128,
              size_t requestLength = 65) {
    // The 8 bytes past the stated capacity are guard space: a read that ignores the capacity shows
    // up as a changed byte instead of damaging other memory.
    std::vector<uint8_t> buffer(capacity + 8, kUntouched);
    const HidReadResult result =
        channel.ReadReport(buffer.data(), capacity, requestLength, timeoutMs);
    // The length counts only when a report came. For Timeout and Gone nothing may be stored, so
    // the whole buffer is then checked for the fill value.
    const size_t stored = result.status == HidReadStatus::Report ? result.length : 0;
    return {result.status, std::vector<uint8_t>(buffer.begin(), buffer.begin() + stored),
            std::all_of(buffer.begin() + stored, buffer.end(),
                        [](uint8_t b) { return b == kUntouched; })};
}

class SimReadChannelTest : public testing::Test {
protected:
    SimReadChannelTest() { platform.Plug(2); }

    std::unique_ptr<IHidReadChannel> OpenRead() {
        auto channel = platform.OpenReadChannel("sim:row2", nullptr);
        // Not an ASSERT, because those return without a value and cannot be used in a function
        // that returns the channel.
        EXPECT_NE(channel, nullptr);
        return channel;
    }

    CSimHidPlatform platform;
    // Must stay below platform: members are initialised in order of declaration, and this one is
    // taken from it. The tests keep using the reference across an unplug and a new plug-in.
    CSimController& controller = platform.Controller(2);
};

TEST_F(SimReadChannelTest, EveryOpenChannelGetsItsOwnCopyOfWhatIsQueuedWhileItIsOpen) {
    auto first = OpenRead();
    auto second = OpenRead();
    ASSERT_TRUE(controller.InjectInput(Input(1)));
    // Opened after the report was queued for the other two, so its first read must find nothing.
    auto late = OpenRead();

    EXPECT_EQ(ReadOnce(*first, 0).bytes, Input(1));
    EXPECT_EQ(ReadOnce(*second, 0).bytes, Input(1));
    EXPECT_EQ(ReadOnce(*late, 0).status, HidReadStatus::Timeout);
    EXPECT_EQ(ReadOnce(*first, 0).status, HidReadStatus::Timeout) << "one copy per channel";

    first.reset();
    ASSERT_TRUE(controller.InjectInput(Input(2)));
    EXPECT_EQ(ReadOnce(*second, 0).bytes, Input(2));
    EXPECT_EQ(ReadOnce(*late, 0).bytes, Input(2));
    // The log counts copies, not injected reports: two reports went to two channels each, which
    // makes 4.
    EXPECT_EQ(controller.Log().Count(SimDirection::In), 4u);
}

struct LengthCase {
    const char* name;
    size_t reportLength;
    size_t capacity;
    size_t requestLength;
    size_t expectedLength;
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class SimReadLengthTest : public SimReadChannelTest,
                          public testing::WithParamInterface<LengthCase> {};

TEST_P(SimReadLengthTest, StoresTheSmallestOfReportRequestAndCapacity) {
    const LengthCase& c = GetParam();
    auto channel = OpenRead();
    ASSERT_TRUE(controller.InjectInput(Input(1, c.reportLength)));
    // The shortest of the three limits wins: a 65-byte report, a request of 10 and room for 128
    // store 10 bytes. A request of 0 still uses up a report and returns the Report status with
    // length 0.
    const Read read = ReadOnce(*channel, 0, c.capacity, c.requestLength);
    ASSERT_EQ(read.status, HidReadStatus::Report);
    const std::vector<uint8_t> whole = Input(1, c.reportLength);
    EXPECT_EQ(read.bytes, std::vector<uint8_t>(whole.begin(), whole.begin() + c.expectedLength));
    // For CapacityShorter the buffer is 8 + 8 bytes, and the upper 8 must still hold the fill
    // value.
    EXPECT_TRUE(read.restUntouched);
    // The recording shows the report as the controller sent it, not as far as it was read.
    EXPECT_EQ(controller.Log().Reports(SimDirection::In), std::vector<std::vector<uint8_t>>{whole});
}

const LengthCase kLengthCases[] = {
    {"Whole", 65, 128, 65, 65},
    {"RequestShorter", 65, 128, 10, 10},
    {"CapacityShorter", 65, 8, 65, 8},
    {"ReportShorter", 20, 128, 65, 20},
    {"NothingAsked", 65, 128, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Lengths, SimReadLengthTest, testing::ValuesIn(kLengthCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimReadChannelTest, TimeoutLeavesTheBufferAlone) {
    auto channel = OpenRead();
    const Read read = ReadOnce(*channel, 20);
    EXPECT_EQ(read.status, HidReadStatus::Timeout);
    EXPECT_TRUE(read.restUntouched);
    EXPECT_EQ(controller.Log().Count(SimDirection::In), 0u);
}

TEST_F(SimReadChannelTest, ReportsAreReadInOrderOfWhenTheyAreDue) {
    auto channel = OpenRead();
    // Queued first but due last, a second from now, so it must not hold up the two reports queued
    // after it. Those are due at once and keep the order they were injected in.
    ASSERT_TRUE(controller.InjectInput(Input(1), 1000));
    ASSERT_TRUE(controller.InjectInput(Input(2), 0));
    ASSERT_TRUE(controller.InjectInput(Input(3), 0));
    EXPECT_EQ(ReadOnce(*channel, 0).bytes, Input(2));
    EXPECT_EQ(ReadOnce(*channel, 0).bytes, Input(3));
    // Holds as long as the reads up to here take less than the 1000 ms delay.
    EXPECT_EQ(ReadOnce(*channel, 0).status, HidReadStatus::Timeout) << "not due yet";
    EXPECT_EQ(ReadOnce(*channel, kBoundMs).bytes, Input(1));
}

TEST_F(SimReadChannelTest, UnplugDropsQueuedInputAndAStaleChannelNeverReadsAgain) {
    auto stale = OpenRead();
    ASSERT_TRUE(controller.InjectInput(Input(1)));
    platform.Unplug(2);
    EXPECT_FALSE(controller.InjectInput(Input(2))) << "nobody to send to";
    const Read gone = ReadOnce(*stale, 0);
    EXPECT_EQ(gone.status, HidReadStatus::Gone);
    EXPECT_TRUE(gone.restUntouched);

    // The same row comes back, but the old channel stays dead. Both the immediate and the waiting
    // read on it must say Gone, even with a new report queued for the fresh channel.
    platform.Plug(2);
    auto fresh = OpenRead();
    ASSERT_TRUE(controller.InjectInput(Input(3)));
    EXPECT_EQ(ReadOnce(*stale, 0).status, HidReadStatus::Gone);
    EXPECT_EQ(ReadOnce(*stale, kBoundMs).status, HidReadStatus::Gone);
    EXPECT_EQ(ReadOnce(*fresh, 0).bytes, Input(3)) << "input from before the unplug is gone";
    // One report was all there was, so Input(1) has not been kept for later behind Input(3).
    EXPECT_EQ(ReadOnce(*fresh, 0).status, HidReadStatus::Timeout);
}

}  // namespace
