// A controller that stops taking output reports, for good (a stall) or for a while (a hold, as a
// chip that runs its code from the flash it is erasing): the simulated controller's writes block
// as a USB controller's do on a real kernel, and the device link waits for the system to end
// them (it gives up within its own bound only where the system waits longer). Nothing a holding controller sends arrives before the hold ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "block/block_packet.h"
#include "device/hid.h"
#include "framed/frame_format.h"
#include "sim/sim_device_setup.h"
#include "support/log_capture.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Generous bounds for waits on another thread; they only matter when something is broken.
constexpr uint32_t kBoundMs = 10000;
constexpr auto kBound = std::chrono::milliseconds(kBoundMs);

// Echoes every report, and at a report whose first payload byte is the mark stalls the
// controller (the echo queued for that one must never arrive) or, given holdMs, holds it.
constexpr uint8_t kStallMark = 0xEE;

class AtMarkModel : public ISimControllerModel {
public:
    explicit AtMarkModel(uint32_t holdMs = 0) : m_HoldMs(holdMs) {}

    void OnOutputReport(const std::vector<uint8_t>& report, SimReplies& replies) override {
        replies.Reply(report);
        if (report.size() > 1 && report[1] == kStallMark) {
            if (m_HoldMs == 0) {
                replies.StallFromThisReport();
            } else {
                replies.HoldAfterThisReport(m_HoldMs);
            }
        }
    }

private:
    const uint32_t m_HoldMs;
};

const std::vector<uint8_t> kPlain = {0x81, 0x01, 0x02};
const std::vector<uint8_t> kMarked = {0x81, kStallMark, 0x03};

class SimStallTest : public testing::Test {
protected:
    void SetUp() override {
        controller->SetModel(std::make_shared<AtMarkModel>());
        controller->Plug();
        Open();
    }

    void Open() {
        write = controller->OpenWriteChannel(nullptr);
        read = controller->OpenReadChannel(nullptr);
        ASSERT_TRUE(write && read);
    }

    std::future<bool> WriteAside(const std::vector<uint8_t>& report) {
        return std::async(std::launch::async, [this, report] {
            return write->WriteReport(report.data(), report.size());
        });
    }

    HidReadStatus ReadWithin(uint32_t timeoutMs) {
        uint8_t buffer[HID_RX_LOCAL_SIZE];
        return read->ReadReport(buffer, sizeof buffer, sizeof buffer, timeoutMs).status;
    }

    // The bytes of the next input report, empty when none came within the bound.
    std::vector<uint8_t> ReadBytesWithin(uint32_t timeoutMs) {
        uint8_t buffer[HID_RX_LOCAL_SIZE];
        const HidReadResult result =
            read->ReadReport(buffer, sizeof buffer, sizeof buffer, timeoutMs);
        if (result.status != HidReadStatus::Report) {
            return {};
        }
        return std::vector<uint8_t>(buffer, buffer + result.length);
    }

    std::shared_ptr<CSimController> controller = CSimController::Create(1, "sim:row1", nullptr);
    std::unique_ptr<IHidWriteChannel> write;
    std::unique_ptr<IHidReadChannel> read;
};

TEST_F(SimStallTest, AStalledWriteWaitsOutTheKernelsTimeoutWithoutHoldingUpReads) {
    ASSERT_TRUE(write->WriteReport(kPlain.data(), kPlain.size()));
    ASSERT_EQ(ReadWithin(kBoundMs), HidReadStatus::Report);

    const Clock::time_point start = Clock::now();
    std::future<bool> stalled = WriteAside(kMarked);
    ASSERT_TRUE(controller->WaitForStalledWrites(1, kBoundMs));
    // Reads, input and plug state go on while the write is blocked.
    const Clock::time_point look = Clock::now();
    EXPECT_EQ(ReadWithin(0), HidReadStatus::Timeout);
    EXPECT_TRUE(controller->IsPlugged());
    ASSERT_TRUE(controller->InjectInput({0x81, 0x55}));
    EXPECT_EQ(ReadWithin(kBoundMs), HidReadStatus::Report);
    EXPECT_LT(Clock::now() - look, 1s);

    ASSERT_EQ(stalled.wait_for(kBound), std::future_status::ready);
    EXPECT_FALSE(stalled.get());
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(SIM_STALLED_WRITE_MS) - 50ms);
    EXPECT_EQ(ReadWithin(0), HidReadStatus::Timeout) << "the stalled report's echo was dropped";
    EXPECT_EQ(controller->Log().Count(SimDirection::Out), 1u) << "the stalled report was not taken";
}

TEST_F(SimStallTest, AnUnplugEndsEveryStalledWriteAndTheNextPlugInTakesReportsAgain) {
    std::future<bool> first = WriteAside(kMarked);
    ASSERT_TRUE(controller->WaitForStalledWrites(1, kBoundMs));
    // Any report now stalls, whatever it holds: the model is not asked.
    std::future<bool> second = WriteAside(kPlain);
    ASSERT_TRUE(controller->WaitForStalledWrites(2, kBoundMs));

    const Clock::time_point unplugged = Clock::now();
    controller->Unplug();
    ASSERT_EQ(first.wait_for(kBound), std::future_status::ready);
    ASSERT_EQ(second.wait_for(kBound), std::future_status::ready);
    EXPECT_LT(Clock::now() - unplugged, 1s);
    EXPECT_FALSE(first.get());
    EXPECT_FALSE(second.get());
    EXPECT_EQ(controller->Log().Count(SimDirection::Out), 0u);

    controller->Plug();
    Open();
    EXPECT_TRUE(write->WriteReport(kPlain.data(), kPlain.size()));
    EXPECT_EQ(ReadWithin(kBoundMs), HidReadStatus::Report);
}

// --- a controller that holds for a while after a report ---

class SimHoldTest : public SimStallTest {
protected:
    void Hold(uint32_t holdMs) { controller->SetModel(std::make_shared<AtMarkModel>(holdMs)); }

    // The marked report goes out and is taken at once: the hold begins once it is carried out.
    // Returns the time it was taken.
    Clock::time_point WriteMarked() {
        EXPECT_TRUE(write->WriteReport(kMarked.data(), kMarked.size()));
        const std::vector<SimReportRecord> log = controller->Log().Snapshot();
        EXPECT_FALSE(log.empty());
        return log.empty() ? Clock::time_point{} : log.back().time;
    }

    // A write still blocked when the test ends is ended by the unplug.
    void TearDown() override { controller->Unplug(); }
};

TEST_F(SimHoldTest, AWriteDuringTheHoldIsTakenWhenItEnds) {
    constexpr uint32_t kHoldMs = 300;
    Hold(kHoldMs);
    const Clock::time_point held = WriteMarked();
    std::future<bool> next = WriteAside(kPlain);
    ASSERT_TRUE(controller->WaitForStalledWrites(1, kBoundMs)) << "the write waits for the hold";

    ASSERT_EQ(next.wait_for(kBound), std::future_status::ready);
    EXPECT_TRUE(next.get()) << "taken, not failed";
    const std::vector<SimReportRecord> log = controller->Log().Snapshot();
    ASSERT_EQ(controller->Log().Reports(SimDirection::Out),
              (std::vector<std::vector<uint8_t>>{kMarked, kPlain}));
    EXPECT_GE(log.back().time - held, std::chrono::milliseconds(kHoldMs))
        << "taken only once the hold was over";
    // The model saw it as any other report: both echoes arrive, in order.
    EXPECT_EQ(ReadBytesWithin(kBoundMs), kMarked);
    EXPECT_EQ(ReadBytesWithin(kBoundMs), kPlain);
}

// The held report's answer, input sent during the hold and an answer queued before the hold that
// was due during it all arrive when the hold ends, in the order they were due.
TEST_F(SimHoldTest, NothingArrivesBeforeTheHoldEnds) {
    constexpr uint32_t kHoldMs = 400;
    Hold(kHoldMs);
    const std::vector<uint8_t> early = {0x81, 0x10};
    const std::vector<uint8_t> during = {0x81, 0x20};
    ASSERT_TRUE(controller->InjectInput(early, kHoldMs / 2));
    const Clock::time_point held = WriteMarked();
    ASSERT_TRUE(controller->InjectInput(during));

    EXPECT_EQ(ReadBytesWithin(kBoundMs), early);
    EXPECT_GE(Clock::now() - held, std::chrono::milliseconds(kHoldMs));
    EXPECT_EQ(ReadBytesWithin(kBoundMs), kMarked);
    EXPECT_EQ(ReadBytesWithin(kBoundMs), during);
}

TEST_F(SimHoldTest, AWriteThatWouldOutlastTheKernelsTimeoutFailsUntaken) {
    Hold(SIM_STALLED_WRITE_MS + 3000);
    WriteMarked();
    const Clock::time_point start = Clock::now();
    std::future<bool> next = WriteAside(kPlain);
    ASSERT_EQ(next.wait_for(kBound), std::future_status::ready);
    EXPECT_FALSE(next.get());
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(SIM_STALLED_WRITE_MS) - 50ms);
    EXPECT_EQ(controller->Log().Count(SimDirection::Out), 1u) << "the failed write was not taken";
    EXPECT_TRUE(controller->IsPlugged());
}

TEST_F(SimHoldTest, AnUnplugEndsABlockedWriteAndTheHold) {
    Hold(60000);
    WriteMarked();
    std::future<bool> next = WriteAside(kPlain);
    ASSERT_TRUE(controller->WaitForStalledWrites(1, kBoundMs));

    const Clock::time_point unplugged = Clock::now();
    controller->Unplug();
    ASSERT_EQ(next.wait_for(kBound), std::future_status::ready);
    EXPECT_FALSE(next.get());
    EXPECT_LT(Clock::now() - unplugged, std::chrono::milliseconds(SIM_STALLED_WRITE_MS / 2))
        << "not the kernel's timeout";
    EXPECT_EQ(controller->Log().Count(SimDirection::Out), 1u);

    // Plugged in again, the controller takes reports and answers at once: the hold went with the
    // power.
    controller->Plug();
    Open();
    EXPECT_TRUE(write->WriteReport(kPlain.data(), kPlain.size()));
    EXPECT_EQ(ReadBytesWithin(kBoundMs), kPlain);
}

// --- the device link against a stalled controller of each protocol ---

struct LinkCase {
    const char* name;
    int row;
    const char* device;            // the request of the kind that stalls or holds
    std::vector<uint8_t> request;  // the payload WriteHid is given
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<uint8_t> UpdateStartPayload() {
    const std::vector<uint8_t> frame = BuildShortFrame(FT_UPDATE_START, 0);
    std::vector<uint8_t> payload = {static_cast<uint8_t>(frame.size())};
    payload.insert(payload.end(), frame.begin(), frame.end());
    return payload;
}

std::vector<uint8_t> InformationRequest() {
    const BlockPacket packet =
        BuildBlockPacket(nullptr, BLOCK_MAX_DATA, 0, BLOCK_MAX_DATA, BLOCK_CMD_READ_INFO, 0);
    return std::vector<uint8_t>(packet.bytes, packet.bytes + packet.size);
}

class StalledLinkTest : public testing::TestWithParam<LinkCase> {
protected:
    void SetUp() override {
        std::string error;
        const auto setup = ParseSimDeviceSetup(GetParam().device, &error);
        ASSERT_TRUE(setup) << error;
        sim = CreateSimDevice(*setup);
        hid = std::make_unique<CHid>(sim.platform);
        ASSERT_EQ(hid->FindDevice(), 1);
        ASSERT_EQ(hid->OpenHid(), 1);
    }

    // The write still stuck ends with the unplug, and the link goes: no writer thread outlives
    // the test.
    void TearDown() override {
        Controller().Unplug();
        hid.reset();
        const Clock::time_point deadline = Clock::now() + kBound;
        while (sim.platform->OpenCounts().writeChannels != 0 && Clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(sim.platform->OpenCounts().writeChannels, 0);
    }

    CSimController& Controller() { return sim.platform->Controller(GetParam().row); }

    int Write() {
        const std::vector<uint8_t>& request = GetParam().request;
        return hid->WriteHid(request.data(), static_cast<uint8_t>(request.size()));
    }

    SimDevice sim;
    std::unique_ptr<CHid> hid;
};

// The system's own bound on the write (here scaled down by stall-write-ms) lies below the device
// link's, as the kernel's 5 s lies below its 6 s: the system fails the write, and the link says
// so as a refusal. Nothing was taken, nothing answered.
TEST_P(StalledLinkTest, TheSystemsOwnEndOfTheWriteIsWhatTheCallerGets) {
    uint8_t reply[64];
    ASSERT_EQ(Write(), 1);
    ASSERT_EQ(hid->ReadHidWithin(reply, sizeof reply, kBoundMs), HID_READ_OK);

    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Write(), 0);
    EXPECT_GE(Clock::now() - start, 250ms) << "the system's 300 ms";
    EXPECT_EQ(hid->LastWriteError(), HID_WRITE_ERROR_REFUSED);
    EXPECT_EQ(hid->ReadHidWithin(reply, sizeof reply, 50), HID_READ_TIMEOUT) << "nothing answered";
    EXPECT_EQ(Controller().Log().Count(SimDirection::Out), 1u);
}

// Where the system sets no bound of its own (here: one longer than the link's), the link gives up
// within its own and says why in the log. A later write waits for the one still out, within its
// own bound, and is not sent when that one has still not been taken: one report out at a time.
TEST_P(StalledLinkTest, WhereTheSystemWaitsLongerTheLinkGivesUp) {
    Controller().SetStalledWriteMs(kBoundMs);
    hid->SetWriteBoundMs(200);
    ASSERT_EQ(hid->OpenHid(), 1);
    uint8_t reply[64];
    ASSERT_EQ(Write(), 1);
    ASSERT_EQ(hid->ReadHidWithin(reply, sizeof reply, kBoundMs), HID_READ_OK);

    LogCapture log;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Write(), 0);
    EXPECT_GE(Clock::now() - start, 150ms);
    EXPECT_EQ(hid->LastWriteError(), HID_WRITE_ERROR_TIMED_OUT);
    EXPECT_NE(log.Text().find("took no report within 200 ms"), std::string::npos) << log.Text();

    const Clock::time_point again = Clock::now();
    EXPECT_EQ(Write(), 0);
    EXPECT_GE(Clock::now() - again, 150ms) << "waits behind the write still out";
    EXPECT_EQ(hid->LastWriteError(), HID_WRITE_ERROR_NOT_SENT);
    EXPECT_NE(log.Text().find("still not taken after 200 ms"), std::string::npos) << log.Text();
    EXPECT_EQ(Controller().Log().Count(SimDirection::Out), 1u) << "nothing sent behind it";
}

// The owner's stop and a removal end the caller's wait at once, whatever the bounds.
TEST_P(StalledLinkTest, AStopOrARemovalEndsTheWaitAtOnce) {
    Controller().SetStalledWriteMs(kBoundMs);
    ASSERT_EQ(hid->OpenHid(), 1);
    uint8_t reply[64];
    ASSERT_EQ(Write(), 1);
    ASSERT_EQ(hid->ReadHidWithin(reply, sizeof reply, kBoundMs), HID_READ_OK);

    std::atomic<bool> stop{false};
    hid->SetWriteAbandonCheck([&] { return stop.load(); });
    auto stopped = std::async(std::launch::async, [&] { return Write(); });
    ASSERT_TRUE(Controller().WaitForStalledWrites(1, kBoundMs));
    const Clock::time_point told = Clock::now();
    stop = true;
    ASSERT_EQ(stopped.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(stopped.get(), 0);
    EXPECT_LT(Clock::now() - told, 500ms);
    EXPECT_EQ(hid->LastWriteError(), HID_WRITE_ERROR_ABANDONED);

    // The abandoned write is still out; the next one is not queued behind it. Pulling the
    // controller out ends both.
    hid->SetWriteAbandonCheck({});
    Controller().Unplug();
    const Clock::time_point pulled = Clock::now();
    EXPECT_EQ(Write(), 0);
    EXPECT_LT(Clock::now() - pulled, 500ms);
}

// The hold as a command line sets it: the first request of the kind is carried out and answered
// when the hold ends; the second is taken and answered as usual.
class HeldLinkTest : public StalledLinkTest {};

TEST_P(HeldLinkTest, TheAnswerComesWhenTheHoldEnds) {
    constexpr uint32_t kHoldMs = 300;
    uint8_t reply[64];
    const Clock::time_point sent = Clock::now();
    ASSERT_EQ(Write(), 1);
    ASSERT_EQ(hid->ReadHidWithin(reply, sizeof reply, kBoundMs), HID_READ_OK);
    EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(kHoldMs));
    ASSERT_EQ(Write(), 1);
    EXPECT_EQ(hid->ReadHidWithin(reply, sizeof reply, kBoundMs), HID_READ_OK);
    EXPECT_EQ(Controller().Log().Count(SimDirection::Out), 2u);
}

INSTANTIATE_TEST_SUITE_P(Protocols, HeldLinkTest,
                         testing::Values(LinkCase{"Framed", 1, "sim:row1,hold=update-start:300",
                                                  UpdateStartPayload()},
                                         LinkCase{"Block", 3, "sim:row3,hold=info:300",
                                                  InformationRequest()}),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Protocols, StalledLinkTest,
                         testing::Values(LinkCase{"Framed", 1,
                                                  "sim:row1,stall-from=update-start.2,"
                                                  "stall-write-ms=300",
                                                  UpdateStartPayload()},
                                         LinkCase{"Block", 3,
                                                  "sim:row3,stall-from=info.2,stall-write-ms=300",
                                                  InformationRequest()}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
