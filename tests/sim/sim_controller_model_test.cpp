// The protocol hook: what a model is given, how its answers and requests are carried out, and
// that a model may call back into its controller without hanging the writer.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "device/device_change.h"
#include "device/report_envelope.h"
#include "device/supported_devices.h"
#include "sim/sim_echo_model.h"
#include "sim/sim_hid_platform.h"

namespace {

using Clock = std::chrono::steady_clock;
// Upper bound for waits on another thread; a passing run returns as soon as the awaited state is
// reached, so only a hang takes this long.
constexpr uint32_t kBoundMs = 10000;

// Runs a test's own code for every output report.
class ScriptedModel : public ISimControllerModel {
public:
    using Script = std::function<void(const std::vector<uint8_t>&, SimReplies&)>;
    explicit ScriptedModel(Script script) : m_Script(std::move(script)) {}
    void OnOutputReport(const std::vector<uint8_t>& report, SimReplies& replies) override {
        m_Script(report, replies);
    }

private:
    Script m_Script;
};

class SimControllerModelTest : public testing::Test {
protected:
    // Plugs `row` in and opens a write and a read channel on it.
    void Open(int row) {
        // Plugging comes first because a channel belongs to the plug-in it was opened in.
        // Assigning the members also closes the channels of a row opened earlier.
        platform.Plug(row);
        write = platform.OpenWriteChannel(CSimHidPlatform::PathOfRow(row), nullptr);
        read = platform.OpenReadChannel(CSimHidPlatform::PathOfRow(row), nullptr);
        ASSERT_TRUE(write && read);
    }

    bool Write(const std::vector<uint8_t>& report) {
        return write->WriteReport(report.data(), report.size());
    }

    // The next input report, or an empty vector when none is due within timeoutMs.
    std::vector<uint8_t> Next(uint32_t timeoutMs = 0) {
        std::vector<uint8_t> buffer(HID_RX_LOCAL_SIZE);
        const HidReadResult result =
            read->ReadReport(buffer.data(), buffer.size(), buffer.size(), timeoutMs);
        // Cutting the buffer to the received length makes comparisons check the length too. A
        // timeout and a removed controller both come out as an empty vector, so a test that must
        // tell them apart has to read the status itself.
        buffer.resize(result.status == HidReadStatus::Report ? result.length : 0);
        return buffer;
    }

    // Declared before the channels, so it is destroyed after them.
    CSimHidPlatform platform;
    std::unique_ptr<IHidWriteChannel> write;
    std::unique_ptr<IHidReadChannel> read;
};

TEST_F(SimControllerModelTest, ModelGetsTheReportAsWrittenAndItsRowsContext) {
    for (int row = 1; row <= SIM_ROW_COUNT; ++row) {
        SCOPED_TRACE(row);
        Open(row);
        CSimController& controller = platform.Controller(row);
        // A different delay per row (10, 20, 30, ...) shows up a context taken from another row.
        controller.SetReplyDelayMs(static_cast<uint32_t>(row * 10));
        std::vector<std::vector<uint8_t>> seen;
        int seenRow = 0;
        uint8_t seenMode = 0;
        uint32_t seenDelay = 0;
        // The script refers to locals of this loop pass, so it must not run after the pass ends;
        // the next pass writes to another row's controller.
        controller.SetModel(std::make_shared<ScriptedModel>(
            [&](const std::vector<uint8_t>& report, SimReplies& replies) {
                seen.push_back(report);
                seenRow = replies.Row();
                seenMode = replies.ReportMode();
                seenDelay = replies.ReplyDelayMs();
            }));
        // Odd length and a foreign ID: the controller passes on whatever the host wrote.
        const std::vector<uint8_t> report = {0x03, 1, 2, 3, 4, 5, 6};
        ASSERT_TRUE(Write(report));
        // Read right after the write with no waiting: the model has to run before WriteReport
        // returns. Comparing the whole list also shows that it ran exactly once.
        EXPECT_EQ(seen, std::vector<std::vector<uint8_t>>{report});
        EXPECT_EQ(seenRow, row);
        // Rows count from 1, the table from 0.
        EXPECT_EQ(seenMode, g_SupportedDevices[static_cast<size_t>(row - 1)].ReportMode);
        EXPECT_EQ(seenDelay, static_cast<uint32_t>(row * 10));
    }
}

TEST(SimEchoModelTest, AnswersWithTheRowsIdAfterTheReplyDelay) {
    struct Case {
        uint8_t mode;
        uint8_t expectedId;
    };
    for (const Case& c : {Case{1, 0x81}, Case{2, 0x00}, Case{3, 0x00}}) {
        SCOPED_TRACE(c.mode);
        CSimEchoModel echo;
        SimReplies replies(c.mode, c.mode, 25);
        // The echo takes its time somewhere between these two readings, so its due time must lie
        // between before + 25 ms and after + 25 ms. That needs no sleep and no tolerance for a
        // slow machine.
        const Clock::time_point before = Clock::now();
        // The 0x03 matches none of the expected IDs, so an echo that merely copied byte 0 would
        // fail: for mode 1, {03, 9, 8, 7} must become {81, 9, 8, 7}.
        echo.OnOutputReport({0x03, 9, 8, 7}, replies);
        const Clock::time_point after = Clock::now();
        ASSERT_EQ(replies.Queued().size(), 1u);
        const SimReplies::Input& input = replies.Queued()[0];
        EXPECT_EQ(input.bytes, (std::vector<uint8_t>{c.expectedId, 9, 8, 7}));
        EXPECT_GE(input.due, before + std::chrono::milliseconds(25));
        EXPECT_LE(input.due, after + std::chrono::milliseconds(25));
        EXPECT_FALSE(replies.UnplugRequested());
    }
}

TEST_F(SimControllerModelTest, SeveralAnswersToOneReportArriveInOrder) {
    Open(3);
    platform.Controller(3).SetModel(std::make_shared<ScriptedModel>(
        [](const std::vector<uint8_t>& report, SimReplies& replies) {
            for (uint8_t part = 1; part <= 3; ++part) {
                std::vector<uint8_t> answer = report;
                // Only byte 1 differs between the answers, which makes their order visible while
                // the ID and 0x42 stay as written.
                answer[1] = part;
                replies.Reply(answer);
            }
        }));
    ASSERT_TRUE(Write({0x00, 0, 0x42}));
    for (uint8_t part = 1; part <= 3; ++part) {
        EXPECT_EQ(Next(), (std::vector<uint8_t>{0x00, part, 0x42}));
    }
    EXPECT_TRUE(Next().empty());
}

TEST_F(SimControllerModelTest, NoModelTakesReportsAndAnswersNothing) {
    Open(1);
    platform.Controller(1).SetModel(nullptr);
    ASSERT_TRUE(Write({0x81, 1}));
    EXPECT_TRUE(Next().empty());
    // The log records what the host wrote even when no model handles it.
    EXPECT_EQ(platform.Controller(1).Log().Count(SimDirection::Out), 1u);
}

TEST_F(SimControllerModelTest, ModelCanAskTheControllerToUnplugItself) {
    Open(2);
    CSimController& controller = platform.Controller(2);
    // Opened once the row is plugged in, so the exact comparison at the end expects the removal
    // and no arrival.
    auto watch = platform.WatchInterfaces(nullptr);
    controller.SetModel(std::make_shared<ScriptedModel>(
        [](const std::vector<uint8_t>& report, SimReplies& replies) {
            // Queued before the unplug request in the same call, which is how the second report
            // gets an answer that is then discarded.
            replies.Reply(report);
            if (report[1] == 0xFF) {
                replies.UnplugAfterThisReport();
            }
        }));
    ASSERT_TRUE(Write({0x00, 1}));
    EXPECT_EQ(Next(), (std::vector<uint8_t>{0x00, 1}));
    EXPECT_TRUE(Write({0x00, 0xFF})) << "the report that ends it is still taken";
    EXPECT_FALSE(controller.IsPlugged());
    EXPECT_TRUE(Next().empty()) << "its answer went with the controller";
    EXPECT_EQ(watch->TakeEvents(), std::vector<uint32_t>{DBT_DEVICEREMOVECOMPLETE});
    EXPECT_FALSE(Write({0x00, 2}));
}

// A model that reaches into its controller from OnOutputReport must not hang the writer, and a
// read pending on another thread must see what the model did.
TEST_F(SimControllerModelTest, ModelMayCallBackIntoItsController) {
    Open(1);
    CSimController& controller = platform.Controller(1);
    controller.SetModel(std::make_shared<ScriptedModel>(
        [&controller](const std::vector<uint8_t>& report, SimReplies&) {
            if (report[1] == 1) {
                // Would deadlock if the controller called the model while holding a non-recursive
                // lock that this call needs as well.
                controller.InjectInput({0x81, 0x11});
            } else {
                controller.SetReplyDelayMs(5);
                controller.Unplug();
            }
        }));
    ASSERT_TRUE(Write({0x81, 1}));
    EXPECT_EQ(Next(), (std::vector<uint8_t>{0x81, 0x11}));

    auto pending = std::async(std::launch::async, [&] {
        uint8_t buffer[64];
        // The 60 s timeout is well beyond kBoundMs, so a read that merely ran out of time cannot
        // pass for one woken by the unplug.
        return read->ReadReport(buffer, sizeof buffer, sizeof buffer, 60000).status;
    });
    // Without this the unplug could come before the read has started, and the test would no longer
    // cover waking a blocked read.
    ASSERT_TRUE(controller.WaitForWaitingReads(1, kBoundMs));
    ASSERT_TRUE(Write({0x81, 2}));
    ASSERT_EQ(pending.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready);
    EXPECT_EQ(pending.get(), HidReadStatus::Gone);
    EXPECT_EQ(controller.ReplyDelayMs(), 5u);
}

// Two threads write to one controller at once: the echoes come back in the order the
// controller took the reports. Together they stay within one read channel's queue, which would
// drop the oldest of any more.
TEST_F(SimControllerModelTest, AnswersFollowTheOrderReportsWereTakenIn) {
    Open(2);
    // With a depth of 64 each writer sends 32 reports, which together fill the queue exactly.
    constexpr int kPerWriter = static_cast<int>(SIM_READ_QUEUE_DEPTH / 2);
    auto second = platform.OpenWriteChannel("sim:row2", nullptr);
    ASSERT_NE(second, nullptr);
    auto writeAll = [](IHidWriteChannel& channel, uint8_t writer) {
        for (int i = 0; i < kPerWriter; ++i) {
            // Writer and counter together make every report unique, so any swap, loss or duplicate
            // shows.
            const uint8_t report[3] = {0x00, writer, static_cast<uint8_t>(i)};
            ASSERT_TRUE(channel.WriteReport(report, sizeof report));
        }
    };
    std::thread other([&] { writeAll(*second, 2); });
    writeAll(*write, 1);
    other.join();

    // How the threads interleave differs from run to run, so the expected order comes from the
    // controller's own log, read after both writers have finished.
    const std::vector<std::vector<uint8_t>> taken =
        platform.Controller(2).Log().Reports(SimDirection::Out);
    ASSERT_EQ(taken.size(), 2u * kPerWriter);
    for (const std::vector<uint8_t>& report : taken) {
        ASSERT_EQ(Next(), report);
    }
    EXPECT_TRUE(Next().empty());
}

}  // namespace
