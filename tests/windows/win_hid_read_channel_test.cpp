// The overlapped read channel on a message pipe standing in for a HID interface: the bound, the
// cancellation when it passes, the copy into the caller's buffer, and the end of the peer.
//
// What only a real interface can show (docs/windows.md): that the HID driver completes a read
// with exactly one input report of InputReportByteLength bytes, ID first, and how it ends the
// reads pending on a controller that is unplugged.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "device/windows/win_hid_channels.h"
#include "device/windows/win_hid_platform.h"
#include "message_pipe.h"

namespace {

using namespace std::chrono_literals;

constexpr size_t kCapacity = 128;             // as much as CHid offers
constexpr size_t kReportLength = 65;          // what the driver would ask every read for: ID + 64
constexpr uint32_t kSafetyTimeoutMs = 10000;  // only reached when the code under test is broken

class WinHidReadChannel : public testing::Test {
protected:
    WinHidReadChannel()
        : m_Pipe(MakeMessagePipe(GENERIC_READ, FILE_FLAG_OVERLAPPED)),
          m_Channel(std::move(m_Pipe.channel), kReportLength) {}

    HANDLE Device() const { return m_Pipe.device.Get(); }
    void CloseDevice() { m_Pipe.device.Reset(); }
    HidReadResult Read(ReadBuffer& buffer, uint32_t timeoutMs, size_t capacity = kCapacity,
                       size_t requestLength = kReportLength) {
        return m_Channel.ReadReport(buffer.bytes, capacity, requestLength, timeoutMs);
    }

    MessagePipe m_Pipe;
    CWinHidReadChannel m_Channel;
};

// --- What is stored of one report ------------------------------------------------------------

struct CopyCase {
    const char* name;
    size_t sent;  // report length, ID included
    size_t capacity;
    size_t requestLength;
    size_t stored;  // why: the smallest of the three, the report being cut, never overrun
};

class WinHidReadCopy : public WinHidReadChannel, public testing::WithParamInterface<CopyCase> {};

TEST_P(WinHidReadCopy, StoresTheLeastOfReportRequestAndCapacityAndTakesOneReport) {
    const CopyCase& c = GetParam();
    SendReport(Device(), Pattern(c.sent, 1));
    // A second report behind the first shows that exactly one was taken and that the part of the
    // first one that was not stored is dropped rather than read next.
    SendReport(Device(), Bytes{0x00, 0xA5, 0xA5});

    ReadBuffer buffer;
    const HidReadResult first = Read(buffer, kSafetyTimeoutMs, c.capacity, c.requestLength);
    ASSERT_EQ(first.status, HidReadStatus::Report);
    ASSERT_EQ(first.length, c.stored);
    EXPECT_EQ(buffer.Stored(first.length), Pattern(c.stored, 1));
    EXPECT_TRUE(buffer.UntouchedFrom(first.length)) << "bytes written past the stored length";

    ReadBuffer next;
    const HidReadResult second = Read(next, kSafetyTimeoutMs);
    ASSERT_EQ(second.status, HidReadStatus::Report);
    EXPECT_EQ(next.Stored(second.length), (Bytes{0x00, 0xA5, 0xA5}));
}

const CopyCase kCopyCases[] = {
    {"WholeReport", 65, kCapacity, 65, 65},
    {"Mode1ReportOf64", 64, kCapacity, 64, 64},
    {"ShortReport", 3, kCapacity, 65, 3},
    {"LongerThanTheCapacity", 65, 10, 65, 10},
    {"LongerThanTheRequest", 65, kCapacity, 20, 20},
    {"NothingAskedFor", 65, kCapacity, 0, 0},
    {"NoCapacity", 65, 0, 65, 0},
};

INSTANTIATE_TEST_SUITE_P(Reports, WinHidReadCopy, testing::ValuesIn(kCopyCases),
                         [](const testing::TestParamInfo<CopyCase>& info) {
                             return std::string(info.param.name);
                         });

// --- The bound and its cancellation ----------------------------------------------------------

TEST_F(WinHidReadChannel, TimeoutCancelsTheReadSoTheNextReportIsTheNextReadsOwn) {
    ReadBuffer buffer;
    for (uint32_t bound : {0u, 50u}) {
        const HidReadResult result = Read(buffer, bound);
        EXPECT_EQ(result.status, HidReadStatus::Timeout) << bound << " ms";
        EXPECT_EQ(result.length, 0u);
    }
    // A read still pending after its Timeout would take this report into the channel's buffer,
    // and the read below would wait in vain for it.
    SendReport(Device(), Pattern(65, 7));
    EXPECT_TRUE(buffer.UntouchedFrom(0));
    const HidReadResult result = Read(buffer, kSafetyTimeoutMs);
    ASSERT_EQ(result.status, HidReadStatus::Report);
    EXPECT_EQ(buffer.Stored(result.length), Pattern(65, 7));
}

TEST_F(WinHidReadChannel, ZeroBoundTakesAReportAlreadyThere) {
    SendReport(Device(), Pattern(65, 3));
    ReadBuffer buffer;
    const HidReadResult result = Read(buffer, 0);
    ASSERT_EQ(result.status, HidReadStatus::Report);
    EXPECT_EQ(buffer.Stored(result.length), Pattern(65, 3));
}

TEST_F(WinHidReadChannel, ReportSentWhileAReadWaitsCompletesIt) {
    // The pause only makes it likely that the read is pending when the report comes; the result
    // is the same when it comes first.
    std::thread device([this] {
        std::this_thread::sleep_for(50ms);
        SendReport(Device(), Pattern(65, 9));
    });
    ReadBuffer buffer;
    const HidReadResult result = Read(buffer, kSafetyTimeoutMs);
    device.join();
    ASSERT_EQ(result.status, HidReadStatus::Report);
    EXPECT_EQ(buffer.Stored(result.length), Pattern(65, 9));
}

// --- The end of the peer ---------------------------------------------------------------------

// A pipe whose other end has closed will never bring a report again, as a removed controller
// will not: Gone, so the caller stops as it does for a removal, rather than Failed, which it
// would take for a passing fault.
TEST_F(WinHidReadChannel, PeerClosedIsGoneAndStaysGone) {
    EXPECT_FALSE(m_Channel.IsGone());
    CloseDevice();
    ReadBuffer buffer;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const HidReadResult result = Read(buffer, kSafetyTimeoutMs);
        EXPECT_EQ(result.status, HidReadStatus::Gone);
        EXPECT_EQ(result.length, 0u);
    }
    EXPECT_TRUE(m_Channel.IsGone());
    EXPECT_TRUE(buffer.UntouchedFrom(0));
}

TEST_F(WinHidReadChannel, PeerClosingWhileAReadWaitsEndsItGone) {
    std::thread device([this] {
        std::this_thread::sleep_for(50ms);
        CloseDevice();
    });
    ReadBuffer buffer;
    const HidReadResult result = Read(buffer, kSafetyTimeoutMs);
    device.join();
    EXPECT_EQ(result.status, HidReadStatus::Gone);
    EXPECT_TRUE(buffer.UntouchedFrom(0));
}

// Windows ends the reads pending on an interface that is being removed by aborting them; an
// abort the channel did not ask for is therefore a removal, not a timeout and not a failure.
TEST(WinHidReadChannelAbort, ReadAbortedByTheSystemIsGone) {
    MessagePipe pipe = MakeMessagePipe(GENERIC_READ, FILE_FLAG_OVERLAPPED);
    const HANDLE handle = pipe.channel.Get();  // still the channel's, only borrowed here
    CWinHidReadChannel channel(std::move(pipe.channel), kReportLength);
    std::atomic<bool> done{false};
    // Cancels from another thread, as the system would, until the read has ended: CancelIoEx
    // finds nothing before the read is there, and under Wine one that comes while the read is
    // being set up can report success and still miss it.
    std::thread system([&] {
        while (!done.load()) {
            ::CancelIoEx(handle, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    ReadBuffer buffer;
    const HidReadResult result =
        channel.ReadReport(buffer.bytes, kCapacity, kReportLength, kSafetyTimeoutMs);
    done = true;
    system.join();
    EXPECT_EQ(result.status, HidReadStatus::Gone);
    EXPECT_TRUE(channel.IsGone());
    EXPECT_TRUE(buffer.UntouchedFrom(0));
}

TEST_F(WinHidReadChannel, IsGoneLooksWithoutTakingAReport) {
    SendReport(Device(), Pattern(65, 5));
    for (int look = 0; look < 3; ++look) {
        EXPECT_FALSE(m_Channel.IsGone());
    }
    ReadBuffer buffer;
    const HidReadResult result = Read(buffer, 0);
    ASSERT_EQ(result.status, HidReadStatus::Report);
    EXPECT_EQ(buffer.Stored(result.length), Pattern(65, 5));
}

// --- On a HID interface of Wine's own ---------------------------------------------------------

// Wine's virtual mouse and keyboard go through its HID class driver, which, like Windows',
// refuses a read shorter than the input reports: a channel that got their length wrong would
// fail here rather than wait. Nothing moves them in a test run, so the reads run out their
// bounds; a report, should one come, is as good.
TEST(WinHidReadChannelOnHid, ReadsOfTheInputReportLengthWaitAndCancelOnAHidInterface) {
    const std::vector<HidInterfaceInfo> listed = CWinHidPlatform().EnumerateInterfaces();
    if (listed.empty()) {
        GTEST_SKIP() << "no HID interface listed here";
    }
    for (const HidInterfaceInfo& info : listed) {
        SCOPED_TRACE(info.path);
        HidError error = HidError::None;
        std::unique_ptr<CWinHidReadChannel> channel = CWinHidReadChannel::Open(info.path, &error);
        ASSERT_NE(channel, nullptr) << HidErrorName(error);
        for (uint32_t bound : {0u, 20u}) {
            ReadBuffer buffer;
            const HidReadResult result =
                channel->ReadReport(buffer.bytes, kCapacity, kReportLength, bound);
            EXPECT_TRUE(result.status == HidReadStatus::Timeout ||
                        result.status == HidReadStatus::Report)
                << "status " << static_cast<int>(result.status);
        }
        EXPECT_FALSE(channel->IsGone());
    }
}

}  // namespace
