// The device link (CHid) driven against simulated controllers: what the rest of the program
// relies on when it runs without hardware.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <poll.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "device/device_change.h"
#include "device/hid.h"
#include "device/supported_devices.h"
#include "sim/sim_hid_platform.h"

namespace {

using namespace std::chrono_literals;

// Generous bounds for waits on another thread; they only matter when something is broken.
constexpr uint32_t kBoundMs = 10000;
constexpr auto kBound = std::chrono::milliseconds(kBoundMs);

std::vector<uint8_t> Payload(size_t count) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(0xA0 + i);
    }
    return bytes;
}

class SimHidLinkTest : public testing::Test {
protected:
    // Plugs the row in and brings the link up on it, as the dialog does at start-up. Each test
    // searches afresh: the search's result is process-wide.
    void Connect(int row) {
        platform->Plug(row);
        ASSERT_EQ(hid.FindDevice(), 1);
        ASSERT_EQ(hid.DevicePath(), CSimHidPlatform::PathOfRow(row));
        ASSERT_EQ(hid.OpenHid(), 1);
    }

    std::shared_ptr<CSimHidPlatform> platform = std::make_shared<CSimHidPlatform>();
    CHid hid{platform};
};

struct EchoCase {
    const char* name;
    int row;
    uint8_t count;        // payload bytes handed to WriteHid and asked of ReadHid
    uint8_t reportId;     // on the wire, both ways
    size_t reportLength;  // on the wire, ID included
};

void PrintTo(const EchoCase& c, std::ostream* os) { *os << c.name; }

class SimEchoTest : public SimHidLinkTest, public testing::WithParamInterface<EchoCase> {};

TEST_P(SimEchoTest, WriteGoesOutInTheRowsEnvelopeAndTheEchoReadsBack) {
    const EchoCase& c = GetParam();
    Connect(c.row);
    const std::vector<uint8_t> payload = Payload(c.count);
    ASSERT_NE(hid.WriteHid(payload.data(), c.count), 0);

    std::vector<uint8_t> wire(c.reportLength, 0);
    wire[0] = c.reportId;
    const size_t carried = std::min<size_t>(c.count, c.reportLength - 1);
    std::copy_n(payload.begin(), carried, wire.begin() + 1);
    const CSimReportLog& log = platform->Controller(c.row).Log();
    EXPECT_EQ(log.Reports(SimDirection::Out), std::vector<std::vector<uint8_t>>{wire});

    std::vector<uint8_t> dest(HID_MAX_PAYLOAD, 0x55);
    ASSERT_EQ(hid.ReadHid(dest.data(), c.count), HID_READ_OK);
    EXPECT_EQ(log.Reports(SimDirection::In), std::vector<std::vector<uint8_t>>{wire});
    // What a report does not carry reads as zero; nothing past `count` is touched.
    std::vector<uint8_t> expected(HID_MAX_PAYLOAD, 0x55);
    std::fill_n(expected.begin(), c.count, uint8_t{0});
    std::copy_n(payload.begin(), carried, expected.begin());
    EXPECT_EQ(dest, expected);
}

const EchoCase kEchoCases[] = {
    {"Row1Short", 1, 10, 0x81, 64},
    {"Row1FullPayloadLosesTheLastByte", 1, 64, 0x81, 64},
    {"Row2Short", 2, 10, 0x00, 65},
    {"Row2FullPayload", 2, 64, 0x00, 65},
    {"Row3Short", 3, 7, 0x00, 65},
};

INSTANTIATE_TEST_SUITE_P(Rows, SimEchoTest, testing::ValuesIn(kEchoCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimHidLinkTest, ReplyDelayIsHonoured) {
    constexpr uint32_t kDelayMs = 1000;
    Connect(2);
    CSimController& controller = platform->Controller(2);
    controller.SetReplyDelayMs(kDelayMs);
    const std::vector<uint8_t> payload = Payload(4);
    ASSERT_NE(hid.WriteHid(payload.data(), 4), 0);

    uint8_t dest[4] = {9, 9, 9, 9};
    hid.SetReadTimeout(0);
    EXPECT_EQ(hid.ReadHid(dest, 4), HID_READ_TIMEOUT);
    EXPECT_EQ(std::vector<uint8_t>(dest, dest + 4), std::vector<uint8_t>(4, 9));

    hid.SetReadTimeout(kBoundMs);
    ASSERT_EQ(hid.ReadHid(dest, 4), HID_READ_OK);
    EXPECT_EQ(std::vector<uint8_t>(dest, dest + 4), payload);
    const std::vector<SimReportRecord> records = controller.Log().Snapshot();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_GE(records[1].time - records[0].time, std::chrono::milliseconds(kDelayMs));
}

TEST_F(SimHidLinkTest, UnplugEndsAPendingReadOnAnotherThread) {
    Connect(1);
    // Far longer than the bound below, so only the unplug can end the read in time.
    hid.SetReadTimeout(60000);
    uint8_t dest[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    auto read = std::async(std::launch::async, [&] { return hid.ReadHid(dest, sizeof dest); });
    ASSERT_TRUE(platform->Controller(1).WaitForWaitingReads(1, kBoundMs));

    platform->Unplug(1);
    ASSERT_EQ(read.wait_for(kBound), std::future_status::ready);
    const uint32_t code = read.get();
    EXPECT_NE(code, HID_READ_OK);
    EXPECT_EQ(code, HID_READ_DEVICE_GONE);
    EXPECT_EQ(std::count(std::begin(dest), std::end(dest), 7), 8);
}

TEST_F(SimHidLinkTest, ChannelsDoNotSurviveAnUnplugButAFreshOpenWorks) {
    Connect(3);
    const CSimReportLog& log = platform->Controller(3).Log();
    const std::vector<uint8_t> payload = Payload(3);
    uint8_t dest[3] = {};
    hid.SetReadTimeout(0);

    platform->Unplug(3);
    EXPECT_EQ(hid.WriteHid(payload.data(), 3), 0);
    EXPECT_EQ(hid.ReadHid(dest, 3), HID_READ_DEVICE_GONE);

    platform->Plug(3);
    EXPECT_EQ(hid.WriteHid(payload.data(), 3), 0) << "old write channel after replug";
    EXPECT_EQ(hid.ReadHid(dest, 3), HID_READ_DEVICE_GONE) << "old read channel after replug";
    EXPECT_EQ(log.Count(SimDirection::Out), 0u);

    ASSERT_EQ(hid.OpenHid(), 1);
    ASSERT_NE(hid.WriteHid(payload.data(), 3), 0);
    hid.SetReadTimeout(kBoundMs);
    ASSERT_EQ(hid.ReadHid(dest, 3), HID_READ_OK);
    EXPECT_EQ(std::vector<uint8_t>(dest, dest + 3), payload);
}

// The unplug happens inside the worker's write, while a read of the same link waits on another
// thread: the read must end with Gone rather than with the echo of that write.
TEST_F(SimHidLinkTest, UnplugAfterOutputReportsCountsFromWhenItIsSet) {
    Connect(2);
    CSimController& controller = platform->Controller(2);
    const std::vector<uint8_t> payload = Payload(5);
    uint8_t dest[5] = {};
    ASSERT_NE(hid.WriteHid(payload.data(), 5), 0);  // before arming: not counted
    controller.UnplugAfterOutputReports(2);
    ASSERT_NE(hid.WriteHid(payload.data(), 5), 0);
    EXPECT_TRUE(controller.IsPlugged());
    hid.SetReadTimeout(kBoundMs);
    ASSERT_EQ(hid.ReadHid(dest, 5), HID_READ_OK);
    ASSERT_EQ(hid.ReadHid(dest, 5), HID_READ_OK);

    hid.SetReadTimeout(60000);
    auto read = std::async(std::launch::async, [&] { return hid.ReadHid(dest, 5); });
    ASSERT_TRUE(controller.WaitForWaitingReads(1, kBoundMs));
    EXPECT_NE(hid.WriteHid(payload.data(), 5), 0) << "the last report is still taken";
    ASSERT_EQ(read.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(read.get(), HID_READ_DEVICE_GONE);

    EXPECT_FALSE(controller.IsPlugged());
    EXPECT_TRUE(platform->EnumerateInterfaces().empty());
    EXPECT_EQ(hid.WriteHid(payload.data(), 5), 0);
    EXPECT_EQ(controller.Log().Count(SimDirection::Out), 3u);
    EXPECT_EQ(controller.Log().Count(SimDirection::In), 2u);
}

struct OpenFaultCase {
    const char* name;
    SimOpenFaults faults;
    HidError expectedError;
    SimOpenCounts expectedCounts;  // after the failed OpenHid
    bool writes;                   // the link can still write (half open)
};

void PrintTo(const OpenFaultCase& c, std::ostream* os) { *os << c.name; }

class SimOpenFaultTest : public SimHidLinkTest,
                         public testing::WithParamInterface<OpenFaultCase> {};

TEST_P(SimOpenFaultTest, FailedChannelOpenLeavesTheLinkAsTheDialogExpects) {
    const OpenFaultCase& c = GetParam();
    Connect(1);
    platform->Controller(1).SetOpenFaults(c.faults);
    EXPECT_EQ(hid.OpenHid(), 0);
    EXPECT_EQ(hid.LastOpenError(), c.expectedError);
    EXPECT_EQ(platform->OpenCounts(), c.expectedCounts);

    const std::vector<uint8_t> payload = Payload(2);
    EXPECT_EQ(hid.WriteHid(payload.data(), 2) != 0, c.writes);
    EXPECT_EQ(platform->Controller(1).Log().Count(SimDirection::Out), c.writes ? 1u : 0u);
    uint8_t dest[2] = {};
    EXPECT_EQ(hid.ReadHid(dest, 2), HID_READ_NO_CHANNEL);
}

const OpenFaultCase kOpenFaultCases[] = {
    {"ReadOpenFailsHalfOpen", {.readOpen = HidError::AccessDenied}, HidError::AccessDenied,
     {0, 1, 0}, true},
    {"ReadOpenFailsWithIo", {.readOpen = HidError::Io}, HidError::Io, {0, 1, 0}, true},
    {"WriteOpenFails", {.writeOpen = HidError::AccessDenied}, HidError::AccessDenied, {0, 0, 0},
     false},
};

INSTANTIATE_TEST_SUITE_P(Faults, SimOpenFaultTest, testing::ValuesIn(kOpenFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimHidLinkTest, SearchPassesOverAControllerThatDeniesTheAttributeOpen) {
    platform->Plug(1);
    platform->Plug(2);
    platform->Controller(1).SetOpenFaults({.deviceOpen = HidError::AccessDenied});
    ASSERT_EQ(hid.FindDevice(), 1);
    EXPECT_EQ(hid.DevicePath(), CSimHidPlatform::PathOfRow(2));
    EXPECT_EQ(hid.m_ConnectedDevice.Load(), g_SupportedDevices[SUPPORTED_ROW_2]);
}

TEST_F(SimHidLinkTest, SearchesAndOpensLeaveNoHandlesAndOneChannelPair) {
    platform->Plug(3);
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(hid.FindDevice(), 1);
        EXPECT_EQ(platform->OpenCounts().deviceHandles, 0) << "after search " << i;
    }
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(hid.OpenHid(), 1);
    }
    EXPECT_EQ(platform->OpenCounts(), (SimOpenCounts{0, 1, 1}));
}

class EventRecorder : public IDeviceChangeTarget {
public:
    int OnDeviceChange(uint32_t nEventType, uintptr_t) override {
        events.push_back(nEventType);
        return 1;
    }
    std::vector<uint32_t> events;
};

#ifdef _WIN32
// Windows event loops wait on handles: the link has no descriptor there, as IHidWatch allows.
void ExpectReadable(int fd, bool) { EXPECT_EQ(fd, -1); }
#else
void ExpectReadable(int fd, bool readable) {
    ASSERT_GE(fd, 0);
    pollfd entry{fd, POLLIN, 0};
    EXPECT_EQ(poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0, readable);
}
#endif

TEST_F(SimHidLinkTest, PlugChangesReachTheNotifyWindowInOrder) {
    EventRecorder window;
    hid.m_hNotifyWnd = &window;
    EXPECT_EQ(hid.FindDevice(), 0);  // registers, even though nothing is plugged in
    const int fd = hid.DeviceNotifyFd();
    ExpectReadable(fd, false);

    platform->Plug(1);
    platform->Unplug(1);
    platform->Plug(2);
    ExpectReadable(fd, true);
    hid.DispatchDeviceNotifications();
    EXPECT_EQ(window.events,
              (std::vector{DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE, DBT_DEVICEARRIVAL}));
    ExpectReadable(fd, false);
}

// A worker writes and reads while this thread pulls, plugs, searches and re-opens, as a device
// notification during an update does. Mainly for TSan; the checks catch reports torn or mixed.
TEST_F(SimHidLinkTest, WorkerIoWhilePlugStateAndChannelsChange) {
    Connect(2);
    std::atomic<bool> stop{false};
    std::atomic<int> unexpectedCodes{0};
    std::thread worker([&] {
        const std::vector<uint8_t> payload = Payload(16);
        uint8_t dest[16];
        while (!stop) {
            hid.SetReadTimeout(1);
            hid.WriteHid(payload.data(), 16);
            const uint32_t code = hid.ReadHid(dest, 16);
            if (code != HID_READ_OK && code != HID_READ_TIMEOUT && code != HID_READ_DEVICE_GONE &&
                code != HID_READ_NO_CHANNEL) {
                ++unexpectedCodes;
            }
        }
    });
    std::unique_ptr<IHidWatch> watch = platform->WatchInterfaces(nullptr);
    ASSERT_NE(watch, nullptr);
    size_t events = 0;
    for (int i = 0; i < 200; ++i) {
        platform->Unplug(2);
        hid.FindDevice();
        platform->Plug(2);
        hid.FindDevice();
        hid.OpenHid();
        events += watch->TakeEvents().size();
    }
    stop = true;
    worker.join();

    EXPECT_EQ(unexpectedCodes.load(), 0);
    EXPECT_EQ(events, 400u);
    for (const SimReportRecord& record : platform->Controller(2).Log().Snapshot()) {
        // Mode 2 on the wire, or the bare envelope of a link whose last search found nothing.
        const bool mode2 = record.bytes.size() == 65 && record.bytes[0] == 0x00;
        const uint8_t noDeviceId = record.direction == SimDirection::Out ? 0x03 : 0x00;
        const bool noDevice = record.bytes.size() == 16 && record.bytes[0] == noDeviceId;
        ASSERT_TRUE(mode2 || noDevice) << "size " << record.bytes.size();
        ASSERT_EQ(record.bytes[1], 0xA0);
    }
    EXPECT_LE(platform->OpenCounts().readChannels, 1);
}

}  // namespace
