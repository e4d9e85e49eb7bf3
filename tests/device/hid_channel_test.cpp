// The report channel: envelope on the wire, read results and bounds, and channel states.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "device/hid.h"
#include "device/supported_devices.h"
#include "support/fake_hid_platform.h"

namespace {

using namespace std::chrono_literals;

class HidChannelTest : public testing::Test {
protected:
    void SetUp() override {
        platform = std::make_shared<FakeHidPlatform>();
        const SupportedDevice& row1 = g_SupportedDevices[SUPPORTED_ROW_1];
        platform->SetInterfaces({{"fake:row1", row1.VendorID, row1.ProductID}});
        hid = std::make_unique<CHid>(platform);
    }

    // Finds the row-1 interface and, for the envelope cases, pretends another row matched.
    void ConnectAs(uint16_t mode) {
        ASSERT_EQ(hid->FindDevice(), 1);
        SupportedDevice device = g_SupportedDevices[SUPPORTED_ROW_1];
        device.ReportMode = mode;
        hid->m_ConnectedDevice.Store(mode == 0 ? SupportedDevice{0, 0, 0} : device);
    }

    std::shared_ptr<FakeHidPlatform> platform;
    std::unique_ptr<CHid> hid;
};

TEST_F(HidChannelTest, NoChannelBeforeOpen) {
    ConnectAs(1);
    // Twice the bound checked below, so a read that waited for the timeout would fail the test.
    hid->SetReadTimeout(3000);
    uint8_t dest[64];
    std::fill(std::begin(dest), std::end(dest), uint8_t{0x77});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(hid->ReadHid(dest, 64), HID_READ_NO_CHANNEL);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms) << "128 comes back without waiting";
    EXPECT_EQ(dest[0], 0x77);
    const uint8_t payload[4] = {1, 2, 3, 4};
    // WriteHid reports failure as 0, and the fake must not have seen a report either.
    EXPECT_EQ(hid->WriteHid(payload, 4), 0);
    EXPECT_TRUE(platform->Device().Written().empty());
}

struct WireCase {
    const char* name;
    uint16_t mode;
    uint8_t count;
    std::vector<uint8_t> expectedStart;  // first bytes on the wire
    // Whole report including the ID byte; whatever lies beyond expectedStart must be zero.
    size_t expectedLength;
};

class WireTest : public HidChannelTest, public testing::WithParamInterface<WireCase> {};

TEST_P(WireTest, WriteHidPutsTheEnvelopeOnTheWire) {
    const WireCase& c = GetParam();
    ConnectAs(c.mode);
    ASSERT_EQ(hid->OpenHid(), 1);
    std::vector<uint8_t> payload(c.count);
    std::iota(payload.begin(), payload.end(), uint8_t{1});
    EXPECT_NE(hid->WriteHid(payload.data(), c.count), 0);
    EXPECT_EQ(hid->m_ReportMode.load(), c.mode);

    const auto written = platform->Device().Written();
    ASSERT_EQ(written.size(), 1u);
    const std::vector<uint8_t>& report = written[0];
    ASSERT_EQ(report.size(), c.expectedLength);
    ASSERT_GE(report.size(), c.expectedStart.size());
    EXPECT_TRUE(std::equal(c.expectedStart.begin(), c.expectedStart.end(), report.begin()));
    for (size_t i = c.expectedStart.size(); i < report.size(); ++i) {
        EXPECT_EQ(report[i], 0) << "zero fill at " << i;
    }
}

// Mode1FourBytes is the ID 0x81, four payload bytes and 59 zeros, 64 in all. In mode 0 the length
// is the count itself and the ID takes the first place, so of the payload 1, 2, 3, 4 the last byte
// is not sent. A count of 0 still sends a full zero-filled report in modes 1 to 3.
const WireCase kWireCases[] = {
    {"Mode2SixBytes", 2, 6, {0x00, 1, 2, 3, 4, 5, 6}, 65},
    {"Mode1FourBytes", 1, 4, {0x81, 1, 2, 3, 4}, 64},
    {"Mode3CountZero", 3, 0, {0x00}, 65},
    {"Mode1CountZero", 1, 0, {0x81}, 64},
    {"Mode0ReportIsTheCount", 0, 4, {0x03, 1, 2, 3}, 4},
};

INSTANTIATE_TEST_SUITE_P(Modes, WireTest, testing::ValuesIn(kWireCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ReadCase {
    const char* name;
    uint16_t mode;
    std::vector<uint8_t> report;  // as the platform hands it: report ID first
    uint8_t count;
    std::vector<uint8_t> expected;  // what lands in the destination
};

class ReadTest : public HidChannelTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(ReadTest, ReadHidHandsOutTheBytesAfterTheId) {
    const ReadCase& c = GetParam();
    ConnectAs(c.mode);
    ASSERT_EQ(hid->OpenHid(), 1);
    // Sent after OpenHid, since input goes to the channels open at that moment, and before the
    // read, so that the read finds it waiting.
    platform->Device().SendInput(c.report);
    uint8_t dest[64];
    std::fill(std::begin(dest), std::end(dest), uint8_t{0x77});
    EXPECT_EQ(hid->ReadHid(dest, c.count), HID_READ_OK);
    for (size_t i = 0; i < 64; ++i) {
        // Bytes past the expected ones must keep the 0x77 fill, which shows that nothing is
        // written beyond the count. ShortCount expects 9 to 13 in the first five bytes and 0x77 in
        // the other 59.
        const uint8_t expected = i < c.expected.size() ? c.expected[i] : 0x77;
        ASSERT_EQ(dest[i], expected) << "byte " << i;
    }
}

// The payload counts up from first, so a shifted or lost byte shows up in a comparison.
// Report(0x00, 64, 40) is 65 bytes: the ID, then 40 to 103.
std::vector<uint8_t> Report(uint8_t id, size_t payload, uint8_t first) {
    std::vector<uint8_t> report(1 + payload);
    report[0] = id;
    std::iota(report.begin() + 1, report.end(), first);
    return report;
}

std::vector<uint8_t> Sequence(size_t n, uint8_t first) {
    std::vector<uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

std::vector<uint8_t> Mode1Expected() {
    std::vector<uint8_t> bytes = Sequence(63, 1);
    bytes.push_back(0);  // the 64th byte is not in a mode-1 report; it reads as 0
    return bytes;
}

// Reports are 65 bytes in modes 2 and 3 and 64 in mode 1, ID included. A mode-1 read of 64
// therefore has one byte more to fill than the report supplies.
const ReadCase kReadCases[] = {
    {"Mode2FullReport", 2, Report(0x00, 64, 1), 64, Sequence(64, 1)},
    {"Mode1SixtyFourthByteIsZero", 1, Report(0x81, 63, 1), 64, Mode1Expected()},
    {"CountZeroCopiesNothing", 2, Report(0x00, 64, 1), 0, {}},
    {"ShortCount", 3, Report(0x00, 64, 9), 5, Sequence(5, 9)},
};

INSTANTIATE_TEST_SUITE_P(Reports, ReadTest, testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HidChannelTest, ReadThatTimesOutLeavesTheDestination) {
    ConnectAs(2);
    ASSERT_EQ(hid->OpenHid(), 1);
    // Has to follow OpenHid, which sets the timeout back to 200.
    hid->SetReadTimeout(30);
    uint8_t dest[64];
    std::fill(std::begin(dest), std::end(dest), uint8_t{0x77});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(hid->ReadHid(dest, 64), HID_READ_TIMEOUT);
    // Just a lower bound, because a busy machine may take longer to return.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
    EXPECT_TRUE(std::all_of(std::begin(dest), std::end(dest), [](uint8_t b) { return b == 0x77; }));
}

TEST_F(HidChannelTest, ReadTimeoutIs10AtConstructionAnd200AfterEveryOpen) {
    EXPECT_EQ(hid->m_ReadTimeout.load(), 10u);
    ConnectAs(1);
    ASSERT_EQ(hid->OpenHid(), 1);
    EXPECT_EQ(hid->m_ReadTimeout.load(), 200u);
    hid->SetReadTimeout(10);
    EXPECT_EQ(hid->m_ReadTimeout.load(), 10u);
    // Re-opening discards the 10 set above, so a caller that wants its own timeout must set it
    // again after every open.
    ASSERT_EQ(hid->OpenHid(), 1);
    EXPECT_EQ(hid->m_ReadTimeout.load(), 200u);
}

TEST_F(HidChannelTest, HalfOpenWritesButDoesNotRead) {
    ConnectAs(2);
    // The write channel stays usable although OpenHid returns 0, so that result does not mean that
    // both channels are closed.
    platform->failReadOpen = true;
    EXPECT_EQ(hid->OpenHid(), 0);
    EXPECT_EQ(hid->LastOpenError(), HidError::AccessDenied);
    const uint8_t payload[2] = {5, 6};
    EXPECT_NE(hid->WriteHid(payload, 2), 0);
    EXPECT_EQ(platform->Device().Written().size(), 1u);
    uint8_t dest[64] = {};
    EXPECT_EQ(hid->ReadHid(dest, 64), HID_READ_NO_CHANNEL);
}

TEST_F(HidChannelTest, FailedWriteOpenLeavesBothChannelsClosed) {
    ConnectAs(2);
    // A successful open comes first so that there are channels to lose: the failing re-open must
    // close these too, not keep the old pair.
    ASSERT_EQ(hid->OpenHid(), 1);
    platform->failWriteOpen = true;
    EXPECT_EQ(hid->OpenHid(), 0);
    EXPECT_EQ(platform->Device().liveWriteChannels.load(), 0);
    EXPECT_EQ(platform->Device().liveReadChannels.load(), 0);
    const uint8_t payload[1] = {1};
    EXPECT_EQ(hid->WriteHid(payload, 1), 0);
}

TEST_F(HidChannelTest, RepeatedOpenDoesNotAccumulateChannels) {
    ConnectAs(2);
    for (int i = 0; i < 25; ++i) {
        ASSERT_EQ(hid->OpenHid(), 1);
    }
    EXPECT_EQ(platform->Device().liveWriteChannels.load(), 1);
    EXPECT_EQ(platform->Device().liveReadChannels.load(), 1);
    // Destroys the CHid while the fixture still holds the platform, so the counters can be read
    // afterwards.
    hid.reset();
    EXPECT_EQ(platform->Device().liveWriteChannels.load(), 0);
    EXPECT_EQ(platform->Device().liveReadChannels.load(), 0);
}

TEST_F(HidChannelTest, ControllerRemovedDuringAPendingReadNeverGivesZero) {
    ConnectAs(2);
    ASSERT_EQ(hid->OpenHid(), 1);
    // Longer than the 2 s wait below, so a read that is ready in time was ended by the removal and
    // not by its timeout.
    hid->SetReadTimeout(5000);
    // The async policy forces a separate thread; a deferred call would not start until get().
    auto read = std::async(std::launch::async, [&] {
        uint8_t dest[64] = {};
        return hid->ReadHid(dest, 64);
    });
    // Without this the removal could come before the read has begun to wait, and the pending case
    // would go untested.
    ASSERT_TRUE(platform->Device().WaitForPendingRead(2000));
    platform->Device().Remove();
    ASSERT_EQ(read.wait_for(2s), std::future_status::ready);
    const uint32_t code = read.get();
    EXPECT_NE(code, HID_READ_OK);
    EXPECT_NE(code, HID_READ_TIMEOUT);
    EXPECT_NE(code, HID_READ_NO_CHANNEL);
    uint8_t dest[64] = {};
    EXPECT_NE(hid->ReadHid(dest, 64), HID_READ_OK) << "later reads on the stale channel fail too";
}

// OpenHid on the UI thread replaces the read channel a worker is waiting on: the old channel
// must stay alive until that read ends, and the worker's next read must use the new one.
TEST_F(HidChannelTest, ReplacedReadChannelOutlivesItsPendingRead) {
    ConnectAs(2);
    ASSERT_EQ(hid->OpenHid(), 1);
    hid->SetReadTimeout(5000);
    // Declared before the future, whose destructor waits for the read, so the buffer is still
    // there if an assertion leaves the test early.
    std::vector<uint8_t> got(64);
    auto read = std::async(std::launch::async, [&] { return hid->ReadHid(got.data(), 64); });
    ASSERT_TRUE(platform->Device().WaitForPendingRead(2000));

    ASSERT_EQ(hid->OpenHid(), 1);
    // One channel is held by hid and the other by the read still in progress.
    EXPECT_EQ(platform->Device().liveReadChannels.load(), 2) << "old channel still held by the read";

    platform->Device().SendInput(Report(0x00, 64, 40));  // reaches both open channels
    ASSERT_EQ(read.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(read.get(), HID_READ_OK);
    EXPECT_EQ(got[0], 40);
    EXPECT_EQ(platform->Device().liveReadChannels.load(), 1) << "old channel closed after its read";

    // The copy queued on the new channel proves the next read uses it.
    hid->SetReadTimeout(50);
    // A fresh zeroed buffer, so the 40 below must come from this second read and not from the
    // first.
    std::vector<uint8_t> next(64);
    EXPECT_EQ(hid->ReadHid(next.data(), 64), HID_READ_OK);
    EXPECT_EQ(next[0], 40);
}

// What the trace sink hears of each write: its W, and how it ended when that is worth telling.
class WriteTraceSink : public IHidTraceSink {
public:
    void OnOutputReport(const uint8_t* report, size_t length) override {
        lines.push_back("W " + std::to_string(length) + " " + std::to_string(report[1]));
    }
    void OnInputReport(const uint8_t*, size_t) override {}
    void OnReadFailed(uint32_t) override {}
    void OnWriteFailed(uint32_t code, const uint8_t* report, size_t length) override {
        lines.push_back("W! " + std::to_string(code) + " " + std::to_string(length) + " " +
                        std::to_string(report[1]));
    }
    void OnControllerRemoved() override { lines.push_back("removed"); }
    void OnWriteTaken(const uint8_t* report, size_t length) override {
        lines.push_back("taken " + std::to_string(length) + " " + std::to_string(report[1]));
    }
    std::vector<std::string> lines;
};

// How each write ended, told after its W: nothing more for one as fast as usual; a write the
// controller took only after a while is told as it returns, so that a replay can hold the report
// as long; a failed one with the link's error, or the removal's code once the controller is gone,
// whatever error the write had then (after the removal itself).
TEST_F(HidChannelTest, HowAWriteEndedIsTracedAfterIt) {
    ConnectAs(2);
    ASSERT_EQ(hid->OpenHid(), 1);
    WriteTraceSink sink;
    hid->SetTraceSink(&sink);
    const uint8_t payload[] = {7, 8, 9};
    EXPECT_EQ(hid->WriteHid(payload, sizeof payload), 1);
    platform->Device().writeDelayMs = static_cast<int>(HID_TRACE_SLOW_WRITE_MS) + 10;
    EXPECT_EQ(hid->WriteHid(payload, sizeof payload), 1);
    platform->Device().writeDelayMs = 0;
    platform->Device().failWrites = true;
    EXPECT_EQ(hid->WriteHid(payload, sizeof payload), 0);
    platform->Device().Remove();
    EXPECT_EQ(hid->WriteHid(payload, sizeof payload), 0);
    hid->SetTraceSink(nullptr);
    const std::string w = "W 65 7";
    const std::vector<std::string> expected = {
        w,
        w,
        "taken 65 7",
        w,
        "W! " + std::to_string(HID_WRITE_ERROR_REFUSED) + " 65 7",
        w,
        "removed",
        "W! " + std::to_string(HID_READ_DEVICE_GONE) + " 65 7"};
    EXPECT_EQ(sink.lines, expected);
}

// What the trace sink hears of reads: a read that waited for an answer and got none is a
// failed read; a look for stale input that finds none is nothing that happened.
class ReadTraceSink : public IHidTraceSink {
public:
    void OnOutputReport(const uint8_t*, size_t) override {}
    void OnInputReport(const uint8_t*, size_t) override { lines.push_back("R"); }
    void OnReadFailed(uint32_t code) override { lines.push_back("R! " + std::to_string(code)); }
    void OnControllerRemoved() override { lines.push_back("removed"); }
    std::vector<std::string> lines;
};

TEST_F(HidChannelTest, LooksForStaleInputAreTracedOnlyWhenTheyFindSomething) {
    ConnectAs(2);
    ASSERT_EQ(hid->OpenHid(), 1);
    ReadTraceSink sink;
    hid->SetTraceSink(&sink);
    uint8_t dest[64];
    EXPECT_EQ(hid->ReadStaleHid(dest, 64, 0), HID_READ_TIMEOUT);
    EXPECT_EQ(hid->ReadStaleHid(dest, 64, 5), HID_READ_TIMEOUT);
    EXPECT_EQ(hid->ReadHidWithin(dest, 64, 0), HID_READ_TIMEOUT);
    platform->Device().SendInput(std::vector<uint8_t>(65, 0));
    EXPECT_EQ(hid->ReadStaleHid(dest, 64, 0), HID_READ_OK);
    platform->Device().Remove();
    EXPECT_NE(hid->ReadStaleHid(dest, 64, 0), HID_READ_OK);
    hid->SetTraceSink(nullptr);
    ASSERT_EQ(sink.lines.size(), 4u);
    EXPECT_EQ(sink.lines[0], "R! 258") << "a read that could have brought an answer";
    EXPECT_EQ(sink.lines[1], "R");
    EXPECT_EQ(sink.lines[2], "R! " + std::to_string(HID_READ_DEVICE_GONE));
    EXPECT_EQ(sink.lines[3], "removed");
}

// However the link learns of a removal (a read that comes back for it, a look at its state, from
// any number of threads), the sink hears of it once for the channels open then: a replay takes
// each removed line for a removal of its own. Channels opened afterwards are another opening.
TEST_F(HidChannelTest, ARemovalIsToldOnceForEachOpening) {
    ConnectAs(2);
    ASSERT_EQ(hid->OpenHid(), 1);
    ReadTraceSink sink;
    hid->SetTraceSink(&sink);
    EXPECT_FALSE(hid->IsDeviceGone());
    platform->Device().Remove();
    uint8_t dest[64];
    EXPECT_EQ(hid->ReadHidWithin(dest, 64, 5), HID_READ_DEVICE_GONE);
    std::vector<std::thread> lookers;
    for (int i = 0; i < 4; ++i) {
        lookers.emplace_back([&] { EXPECT_TRUE(hid->IsDeviceGone()); });
    }
    for (std::thread& looker : lookers) {
        looker.join();
    }
    EXPECT_EQ(hid->ReadHidWithin(dest, 64, 5), HID_READ_DEVICE_GONE);
    const std::string gone = "R! " + std::to_string(HID_READ_DEVICE_GONE);
    EXPECT_EQ(sink.lines, (std::vector<std::string>{gone, "removed", gone}));

    ASSERT_EQ(hid->OpenHid(), 1);  // this fake's channels open, and are gone at once
    EXPECT_TRUE(hid->IsDeviceGone());
    EXPECT_TRUE(hid->IsDeviceGone());
    hid->SetTraceSink(nullptr);
    EXPECT_EQ(sink.lines, (std::vector<std::string>{gone, "removed", gone, "removed"}));
}

}  // namespace
