// The replayed controller: reading the second form of a transcript, answering as the recording
// did with the recorded delays (on a clock the test sets, so nothing waits for real), stopping at
// the first write the recording does not have, and the controller's timed removal it relies on.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "device/device_change.h"
#include "sim/sim_hid_platform.h"
#include "sim/sim_replay_model.h"
#include "sim/sim_transcript.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

// Row 3's block protocol; reports shortened to what the model compares (it takes any length).
const std::string kInfoRequest = "00 05 c0 00 00 00 2e 00 00 00 2e 00 00 00 00 00 00";
const std::string kInfoAnswer = "00 00 05 00 00 c0 00 00 00";
const std::string kStartRequest = "00 05 04 00 00 00 00 00 00 00 00 80 00 00 00 10 00 00";
const std::string kStartAnswer = "00 00 05 00 00 04 00";

std::vector<uint8_t> Bytes(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t at = 0; at < hex.size(); at += 3) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(at, 2), nullptr, 16)));
    }
    return bytes;
}

// A recording of row 3: header, controller line, then `body`.
std::string Recording(const std::string& body) {
    return "tolvex-transcript\t2\nprogram\ttolvex-cli 2.0.0\ncommand\ttolvex-cli info\n"
           "date\t2027-01-02T20:40:00.123Z\n"
           "controller\t5.000\tsim:row3\t3\t1209\t000c\t3\n" +
           body;
}

SimTranscript Parse(const std::string& text) {
    std::string error;
    std::optional<SimTranscript> transcript = ParseSimTranscript(text, &error);
    EXPECT_TRUE(transcript) << error;
    return transcript ? *transcript : SimTranscript{};
}

TEST(SimTranscriptTest, ReadsTheHeaderTheControllerAndTimedReportsAndSkipsTheRest) {
    const SimTranscript t = Parse(
        Recording("L\t6.000\tm_DevicePath:sim:row3\\n\n"
                  "W\t10.250\t" +
                  kInfoRequest +
                  "\n"
                  "caption\t10.300\tTolvex\\tUpdate\n"
                  "R\t4010.001\t" +
                  kInfoAnswer +
                  "\n"
                  "R!\t4020.000\t48f\n"
                  "W!\t4030.500\t48f\t" +
                  kInfoRequest + "\nremoved\t4031.000\ntaken\t4032.000\t" + kInfoRequest + "\n"));
    EXPECT_EQ(t.form, 2);
    EXPECT_EQ(t.program, "tolvex-cli 2.0.0");
    EXPECT_EQ(t.command, "tolvex-cli info");
    EXPECT_EQ(t.date, "2027-01-02T20:40:00.123Z");
    ASSERT_EQ(t.controllers.size(), 1u);
    EXPECT_EQ(t.controllers[0].timeUs, 5000);
    EXPECT_EQ(t.controllers[0].path, "sim:row3");
    EXPECT_EQ(t.controllers[0].row, 3);
    EXPECT_EQ(t.controllers[0].productId, 0x000C);
    EXPECT_EQ(t.controllers[0].line, 5u);
    ASSERT_EQ(t.events.size(), 6u);
    EXPECT_EQ(t.events[0].kind, SimTranscriptKind::Write);
    EXPECT_EQ(t.events[0].timeUs, 10250);
    EXPECT_EQ(t.events[0].report, Bytes(kInfoRequest));
    EXPECT_EQ(t.events[0].line, 7u);
    EXPECT_EQ(t.events[1].timeUs, 4010001);
    EXPECT_EQ(t.events[2].kind, SimTranscriptKind::ReadFailed);
    EXPECT_EQ(t.events[2].code, 0x48Fu);
    EXPECT_EQ(t.events[2].line, 10u);
    EXPECT_EQ(t.events[3].kind, SimTranscriptKind::WriteFailed);
    EXPECT_EQ(t.events[3].timeUs, 4030500);
    EXPECT_EQ(t.events[3].code, 0x48Fu);
    EXPECT_EQ(t.events[3].report, Bytes(kInfoRequest));
    EXPECT_EQ(t.events[4].kind, SimTranscriptKind::Removed);
    EXPECT_EQ(t.events[4].timeUs, 4031000);
    EXPECT_EQ(t.events[5].kind, SimTranscriptKind::WriteTaken);
    EXPECT_EQ(t.events[5].report, Bytes(kInfoRequest));
}

// Windows writes the same lines ending in CR LF; they read as the same transcript.
TEST(SimTranscriptTest, ReadsLinesEndingInCrLfAsTheSame) {
    const std::string text = Recording("W\t10.250\t" + kInfoRequest + "\nR\t11.000\t" +
                                       kInfoAnswer + "\nremoved\t12.000\n");
    std::string crlf;
    for (const char c : text) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    const SimTranscript lf = Parse(text);
    const SimTranscript windows = Parse(crlf);
    EXPECT_EQ(windows.command, lf.command);
    ASSERT_EQ(windows.controllers.size(), 1u);
    EXPECT_EQ(windows.controllers[0].path, "sim:row3");
    ASSERT_EQ(windows.events.size(), lf.events.size());
    for (size_t i = 0; i < lf.events.size(); ++i) {
        EXPECT_EQ(windows.events[i].report, lf.events[i].report);
        EXPECT_EQ(windows.events[i].kind, lf.events[i].kind);
    }
}

struct RefusedText {
    const char* name;
    std::string text;
    std::string sentence;  // what the error starts with
};

// Each a file a writer of the second form never makes; the sentence says what and where.
const RefusedText kRefused[] = {
    {"first form", "L\tm_DevicePath:sim:row3\\n\nW\t00 05\n",
     "The transcript has no times: it is of the first form, and a replay needs the second form"},
    {"unknown form", "tolvex-transcript\t3\n",
     "The transcript is of form '3', which this program does not read; a replay needs form 2."},
    {"empty", "", "The transcript is empty."},
    {"time without decimals", Recording("W\t10\t00\n"),
     "Line 6 of the transcript is malformed: the time '10' is not milliseconds"},
    {"time with two decimals", Recording("W\t10.25\t00\n"), "Line 6 of the transcript"},
    {"no time", Recording("W\t00 05\n"), "Line 6 of the transcript is malformed: a W line has 3"},
    {"uppercase hex", Recording("R\t1.000\t00 0A\n"),
     "Line 6 of the transcript is malformed: the report"},
    {"two spaces", Recording("R\t1.000\t00  0a\n"), "Line 6 of the transcript is malformed"},
    {"read code not hex", Recording("R!\t1.000\tgone\n"),
     "Line 6 of the transcript is malformed: the read's code"},
    {"write code not hex", Recording("W!\t1.000\tgone\t00 05\n"),
     "Line 6 of the transcript is malformed: the write's code"},
    {"write failure without its report", Recording("W!\t1.000\t48f\n"),
     "Line 6 of the transcript is malformed: a W! line has 4 fields, this one 3"},
    {"write failure's report cut", Recording("W!\t1.000\t48f\t00 0\n"),
     "Line 6 of the transcript is malformed: the report"},
    {"row 4", "tolvex-transcript\t2\ncontroller\t1.000\tp\t4\t1209\t000c\t3\n",
     "Line 2 of the transcript is malformed: the row"},
    {"short USB ID", "tolvex-transcript\t2\ncontroller\t1.000\tp\t3\t1209\tc\t3\n",
     "Line 2 of the transcript is malformed: a USB ID"},
    {"header field cut", "tolvex-transcript\t2\ncommand\n",
     "Line 2 of the transcript is malformed: a header line"},
    {"removal with a code", Recording("removed\t1.000\t48f\n"),
     "Line 6 of the transcript is malformed: a removed line has 2 fields, this one 3"},
};

TEST(SimTranscriptTest, RefusesWhatTheSecondFormIsNotWithItsReason) {
    for (const RefusedText& c : kRefused) {
        std::string error;
        EXPECT_FALSE(ParseSimTranscript(c.text, &error)) << c.name;
        EXPECT_EQ(error.rfind(c.sentence, 0), 0u) << c.name << ": " << error;
    }
}

class SimReplayModelTest : public testing::Test {
protected:
    std::shared_ptr<CSimReplayModel> Model(const std::string& body) {
        return std::make_shared<CSimReplayModel>(Parse(Recording(body)), "rec.txt",
                                                 [this] { return now; });
    }
    // What the model does for the host's `report`, written at `now`.
    SimReplies Write(CSimReplayModel& model, const std::string& report) {
        SimReplies replies(3, 3, 0);
        model.OnOutputReport(Bytes(report), replies);
        return replies;
    }

    Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
};

// Each answer leaves as long after the host's write as the recording had it after its write,
// seconds late included, whatever the host's own times were.
TEST_F(SimReplayModelTest, AnswersAMatchingWriteWithTheRecordedDelays) {
    auto model = Model("W\t10.000\t" + kInfoRequest + "\nR\t10.250\t" + kInfoAnswer +
                       "\nR!\t12.000\t102\nW\t20.000\t" + kStartRequest + "\nR\t4020.500\t" +
                       kStartAnswer + "\n");
    const SimReplies info = Write(*model, kInfoRequest);
    ASSERT_EQ(info.Queued().size(), 1u);  // the timed-out read needs nothing of the controller
    EXPECT_EQ(info.Queued()[0].bytes, Bytes(kInfoAnswer));
    EXPECT_EQ(info.Queued()[0].due - now, microseconds(250));
    EXPECT_FALSE(info.UnplugDue());

    now += std::chrono::seconds(3);  // the host took longer over its next step than recorded
    const SimReplies start = Write(*model, kStartRequest);
    ASSERT_EQ(start.Queued().size(), 1u);
    EXPECT_EQ(start.Queued()[0].due - now, microseconds(4'000'500));
    EXPECT_EQ(model->Verdict(), SIM_REPLAY_SAME);
}

TEST_F(SimReplayModelTest, ARecordedRemovalUnplugsAtItsTimeAfterTheAnswersBeforeIt) {
    auto model = Model("W\t10.000\t" + kStartRequest + "\nR\t11.000\t" + kStartAnswer +
                       "\nR!\t15.000\t48f\n");
    const SimReplies replies = Write(*model, kStartRequest);
    ASSERT_EQ(replies.Queued().size(), 1u);
    ASSERT_TRUE(replies.UnplugDue());
    EXPECT_EQ(*replies.UnplugDue() - now, microseconds(5000));
    EXPECT_EQ(model->Verdict(), SIM_REPLAY_SAME);
}

struct LookedRemoval {
    const char* name;
    std::string answers;  // recorded after "W\t10.000\t<start request>"
    bool asTaken;         // pulled out as the controller takes the write's report
    int64_t dueUs;        // otherwise: when, after the host's write; -1: never
};

// The host found the controller gone by looking at the link's state (a removed line with no read
// or write of its own): the controller goes no later than that look, so that the host finds it
// gone at the same point of its steps, and never before what was recorded ahead of it.
const LookedRemoval kLookedRemovals[] = {
    {"looked right after the write", "removed\t10.100\n", true, -1},
    {"looked long after the write", "removed\t210.000\n", false, 200'000 - kRemovalLeadUs},
    {"looked right after an answer", "R\t11.000\t" + kStartAnswer + "\nremoved\t13.000\n", false,
     1000},
    {"looked long after an answer", "R\t11.000\t" + kStartAnswer + "\nremoved\t500.000\n", false,
     490'000 - kRemovalLeadUs},
    // A read that came back for the removal has the removal's time; the look after it adds nothing.
    {"after a read that came back for it", "R!\t15.000\t48f\nremoved\t15.100\n", false, 5000},
    {"the removal after the next write is that write's",
     "R\t11.000\t" + kStartAnswer + "\nW\t20.000\t" + kInfoRequest + "\nremoved\t20.100\n", false,
     -1},
};

TEST_F(SimReplayModelTest, ARemovalTheHostFoundByLookingComesNoLaterThanTheLook) {
    for (const LookedRemoval& c : kLookedRemovals) {
        SCOPED_TRACE(c.name);
        auto model = Model("W\t10.000\t" + kStartRequest + "\n" + c.answers);
        const SimReplies replies = Write(*model, kStartRequest);
        EXPECT_EQ(replies.UnplugRequested(), c.asTaken);
        EXPECT_FALSE(replies.UnplugInsteadRequested());
        if (c.dueUs < 0) {
            EXPECT_FALSE(replies.UnplugDue());
        } else {
            ASSERT_TRUE(replies.UnplugDue());
            EXPECT_EQ(*replies.UnplugDue() - now, microseconds(c.dueUs));
        }
    }
    // Before the first write, from the host's first open, as the answers there are.
    auto model = Model("removed\t7.500\n");
    SimReplies opened(3, 3, 0);
    model->OnReadChannelOpened(opened);
    EXPECT_FALSE(opened.UnplugRequested());
    ASSERT_TRUE(opened.UnplugDue());
    EXPECT_EQ(*opened.UnplugDue() - now, microseconds(0));
}

// A write that failed for the removal: that write fails again, the controller pulled out as it
// comes, and nothing recorded after it is the controller's; the replay still went the same way.
TEST_F(SimReplayModelTest, ARecordedWriteFailedForARemovalPullsTheControllerAsItComes) {
    // As the link writes it: the removal it learnt of as the write failed, then the failure.
    auto model = Model("W\t10.000\t" + kStartRequest + "\nremoved\t10.400\nW!\t10.500\t48f\t" +
                       kStartRequest + "\nR\t11.000\t" + kStartAnswer + "\n");
    const SimReplies replies = Write(*model, kStartRequest);
    EXPECT_TRUE(replies.UnplugInsteadRequested());
    EXPECT_TRUE(replies.Queued().empty());
    EXPECT_EQ(model->Verdict(), SIM_REPLAY_SAME);
}

// The recording's writes after the removal reached no controller (their W lines were written as
// the host handed them to the write): the replay's controller never sees them either, and the
// verdict does not wait for them.
TEST_F(SimReplayModelTest, WritesAfterARemovalAreNoneOfTheControllers) {
    auto model = Model("W\t10.000\t" + kStartRequest + "\nR!\t11.000\t48f\nremoved\t11.000\n" +
                       "W\t12.000\t" + kInfoRequest + "\nW!\t12.100\t48f\t" + kInfoRequest + "\n");
    EXPECT_TRUE(Write(*model, kStartRequest).UnplugDue());
    EXPECT_EQ(model->Verdict(), SIM_REPLAY_SAME);
    // Without the removal the second write is one the host still owed.
    auto whole = Model("W\t10.000\t" + kStartRequest + "\nR!\t11.000\t102\nW\t12.000\t" +
                       kInfoRequest + "\n");
    Write(*whole, kStartRequest);
    EXPECT_EQ(whole->Verdict().rfind("Replay: the host stopped after 1 writes", 0), 0u)
        << whole->Verdict();
}

// A host that asks again until a time runs out asks as often as its tries fit into that time:
// a write the recording answered only with timeouts may come more or fewer times in a row, and
// the replay goes on from where the host goes on. One that was answered must come as often as
// recorded.
TEST_F(SimReplayModelTest, AnUnansweredWriteMayComeMoreOrFewerTimes) {
    const std::string poll = "W\t10.000\t" + kInfoRequest + "\nR!\t20.000\t102\n";
    const std::string polls = poll + poll + poll;
    const std::string start = "W\t50.000\t" + kStartRequest + "\nR\t51.000\t" + kStartAnswer + "\n";
    struct Case {
        const char* name;
        std::string recording;
        int hostPolls;
        bool thenStart;
        bool same;
    };
    const Case cases[] = {
        {"fewer, then on", polls + start, 1, true, true},
        {"more, then on", polls + start, 5, true, true},
        {"fewer, then the end", polls, 2, false, true},
        {"more, then the end", polls, 4, false, true},
        {"none of them", polls + start, 0, true, false},
        {"an answered write twice",
         "W\t10.000\t" + kInfoRequest + "\nR\t11.000\t" + kInfoAnswer + "\n" + start, 2, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = Model(c.recording);
        for (int i = 0; i < c.hostPolls; ++i) {
            EXPECT_TRUE(Write(*model, kInfoRequest).Queued().size() <= 1u);
        }
        if (c.thenStart) {
            const SimReplies replies = Write(*model, kStartRequest);
            EXPECT_EQ(replies.Queued().size(), c.same ? 1u : 0u);
        }
        EXPECT_EQ(model->Verdict() == SIM_REPLAY_SAME, c.same) << model->Verdict();
    }
}

// A write the system refused (1f): the controller does not take that report and the write fails
// as long after it began as the recorded one did; what the recording read before the next write
// still comes, and the replay goes on.
TEST_F(SimReplayModelTest, ARecordedRefusedWriteFailsAsLateAndTheReplayGoesOn) {
    auto model = Model("W\t10.000\t" + kStartRequest + "\nW!\t310.000\t1f\t" + kStartRequest +
                       "\nR!\t320.000\t102\nW\t330.000\t" + kStartRequest + "\nR\t331.000\t" +
                       kStartAnswer + "\n");
    const SimReplies refused = Write(*model, kStartRequest);
    ASSERT_TRUE(refused.FailDue());
    EXPECT_EQ(*refused.FailDue() - now, microseconds(300'000));
    EXPECT_FALSE(refused.UnplugInsteadRequested());
    EXPECT_EQ(Write(*model, kStartRequest).Queued().size(), 1u);
    EXPECT_EQ(model->Verdict(), SIM_REPLAY_SAME);
}

// A write the controller took only after a while (a start that erases first): the replayed
// controller takes it as late, and its answer leaves at its recorded time after the write.
TEST_F(SimReplayModelTest, ARecordedSlowWriteIsTakenAsLate) {
    auto model = Model("W\t10.000\t" + kStartRequest + "\ntaken\t4010.000\t" + kStartRequest +
                       "\nR\t4010.500\t" + kStartAnswer + "\nW\t4020.000\t" + kInfoRequest + "\n");
    const SimReplies start = Write(*model, kStartRequest);
    ASSERT_TRUE(start.TakeDue());
    EXPECT_EQ(*start.TakeDue() - now, microseconds(4'000'000));
    ASSERT_EQ(start.Queued().size(), 1u);
    EXPECT_EQ(start.Queued()[0].due - now, microseconds(4'000'500));
    EXPECT_FALSE(Write(*model, kInfoRequest).TakeDue());
    EXPECT_EQ(model->Verdict(), SIM_REPLAY_SAME);
}

// Any other code (here the host's own bound, 5b4) is the host's or the bus's doing, not the
// controller's: the replay stops at that write and says why.
TEST_F(SimReplayModelTest, ARecordedWriteFailedOtherwiseStopsTheReplay) {
    auto model = Model("W\t10.000\t" + kStartRequest + "\nW!\t10.500\t5b4\t" + kStartRequest +
                       "\nW\t12.000\t" + kStartRequest + "\nR\t13.000\t" + kStartAnswer + "\n");
    const SimReplies replies = Write(*model, kStartRequest);
    EXPECT_FALSE(replies.UnplugInsteadRequested());
    EXPECT_FALSE(replies.FailDue());
    EXPECT_TRUE(replies.Queued().empty());
    EXPECT_TRUE(model->Stopped());
    EXPECT_EQ(model->Verdict(),
              "Replay: the host's write 1 is the one that failed at line 7 of rec.txt with code "
              "5b4, neither a removal nor a refusal, which a replay cannot reproduce; the "
              "controller answers no more.");
}

// A controller that speaks first: what it said before the first write is timed from the
// controller line, here from the host's first open of a reader, and said only once.
TEST_F(SimReplayModelTest, AnswersBeforeTheFirstWriteFollowTheFirstOpen) {
    auto model = Model("R\t7.500\t" + kInfoAnswer + "\nW\t10.000\t" + kInfoRequest + "\n");
    SimReplies opened(3, 3, 0);
    model->OnReadChannelOpened(opened);
    ASSERT_EQ(opened.Queued().size(), 1u);
    EXPECT_EQ(opened.Queued()[0].due - now, microseconds(2500));
    SimReplies again(3, 3, 0);
    model->OnReadChannelOpened(again);
    EXPECT_TRUE(again.Queued().empty());
    EXPECT_TRUE(Write(*model, kInfoRequest).Queued().empty());
}

TEST_F(SimReplayModelTest, AnotherWriteStopsTheReplayAndSaysWhere) {
    auto model = Model("W\t10.000\t" + kInfoRequest + "\nR\t10.250\t" + kInfoAnswer +
                       "\nW\t20.000\t" + kStartRequest + "\nR\t20.500\t" + kStartAnswer + "\n");
    Write(*model, kInfoRequest);
    const std::string other = "00 05 03 00 00 00 2e 00 00 00 c8 00 00 00 00 10 00 00";
    EXPECT_TRUE(Write(*model, other).Queued().empty());
    EXPECT_TRUE(model->Stopped());
    EXPECT_EQ(
        model->Verdict(),
        "Replay: the host's write 2 differs from line 8 of rec.txt; the controller answers "
        "no more.\n"
        "  recorded: " +
            kStartRequest +
            "\n"
            "            block request: command 0x0004, parameter 0x0000, length 0, total 32768, "
            "address 0x00001000\n"
            "  written:  " +
            other +
            "\n"
            "            block request: command 0x0003, parameter 0x0000, length 46, total 200, "
            "address 0x00001000");
    // Silent from then on, even to the write the recording expected.
    EXPECT_TRUE(Write(*model, kStartRequest).Queued().empty());
}

TEST_F(SimReplayModelTest, SaysWhenTheHostWroteMoreOrLessThanTheRecording) {
    // (Another report: the same one again, unanswered as recorded, would be the host asking
    // once more, which AnUnansweredWriteMayComeMoreOrFewerTimes covers.)
    auto more = Model("W\t10.000\t" + kInfoRequest + "\n");
    Write(*more, kInfoRequest);
    Write(*more, kStartRequest);
    EXPECT_EQ(more->Verdict().rfind("Replay: the host's write 2 comes after the last write of "
                                    "rec.txt; the controller answers no more.\n  written:  " +
                                        kStartRequest,
                                    0),
              0u)
        << more->Verdict();

    auto fewer = Model("W\t10.000\t" + kInfoRequest + "\nW\t20.000\t" + kStartRequest + "\n");
    Write(*fewer, kInfoRequest);
    EXPECT_FALSE(fewer->Stopped());
    EXPECT_EQ(fewer->Verdict(),
              "Replay: the host stopped after 1 writes; the recording goes on with a write at line "
              "7 of rec.txt.");
}

// The controller's decoding of a report for the verdict, by the row's mode.
TEST(SimReplayDescribeTest, DecodesFramesAndBlockRequests) {
    // Row 1: ID 0x81, length byte 7, a command frame (type 22) with command 4 and no payload.
    EXPECT_EQ(DescribeReplayReport(1, Bytes("81 07 00 16 03 00 04 00 00")),
              "frame type 22, body 3 bytes: command 4, payload 0 bytes");
    EXPECT_EQ(DescribeReplayReport(2, Bytes("00 05 00 1a 01 00 00")),
              "frame type 26, body 1 bytes");
    EXPECT_EQ(DescribeReplayReport(1, Bytes("00 07 00 16 03 00 04 00 00")),
              "not a frame (report ID, length byte or marker)");
    EXPECT_EQ(DescribeReplayReport(3, Bytes("00 06 c0 00")),
              "not a block request (report ID, length or marker)");
}

// The controller side of a replayed removal: a read pending when it comes due gets what was due
// before it and then ends as Gone, and the bus hears of the removal.
TEST(SimTimedRemovalTest, AReadGetsTheInputBeforeTheRemovalAndThenGone) {
    class RemovingModel : public ISimControllerModel {
    public:
        void OnOutputReport(const std::vector<uint8_t>& report, SimReplies& replies) override {
            replies.Queue(report, 1);
            replies.Queue(report, 500);  // after the removal: never arrives
            replies.UnplugAt(Clock::now() + std::chrono::milliseconds(20));
        }
    };
    CSimHidPlatform platform;
    platform.Controller(3).SetModel(std::make_shared<RemovingModel>());
    platform.Plug(3);
    HidError error = HidError::None;
    auto watch = platform.WatchInterfaces(&error);
    auto write = platform.OpenWriteChannel(CSimHidPlatform::PathOfRow(3), nullptr);
    auto read = platform.OpenReadChannel(CSimHidPlatform::PathOfRow(3), nullptr);
    ASSERT_TRUE(watch && write && read);
    const std::vector<uint8_t> report(65, 0x00);
    ASSERT_TRUE(write->WriteReport(report.data(), report.size()));

    std::vector<uint8_t> buffer(65);
    EXPECT_EQ(read->ReadReport(buffer.data(), buffer.size(), buffer.size(), 10000).status,
              HidReadStatus::Report);
    EXPECT_EQ(read->ReadReport(buffer.data(), buffer.size(), buffer.size(), 10000).status,
              HidReadStatus::Gone);
    EXPECT_FALSE(platform.Controller(3).IsPlugged());
    EXPECT_TRUE(platform.EnumerateInterfaces().empty());
    EXPECT_FALSE(write->WriteReport(report.data(), report.size()));
    EXPECT_EQ(watch->TakeEvents(), std::vector<uint32_t>{DBT_DEVICEREMOVECOMPLETE});
}

// The hook a controller that speaks first stands on: what a model says when a reader is opened
// reaches that reader, which is attached already, and not one opened before the controller spoke.
TEST(SimReadOpenHookTest, WhatTheModelSaysOnAnOpenReachesTheNewReader) {
    class GreetingModel : public ISimControllerModel {
    public:
        void OnOutputReport(const std::vector<uint8_t>&, SimReplies&) override {}
        void OnReadChannelOpened(SimReplies& replies) override {
            replies.Queue(std::vector<uint8_t>(65, static_cast<uint8_t>(++m_Opens)), 0);
        }

    private:
        int m_Opens = 0;
    };
    CSimHidPlatform platform;
    platform.Controller(3).SetModel(std::make_shared<GreetingModel>());
    platform.Plug(3);
    auto first = platform.OpenReadChannel(CSimHidPlatform::PathOfRow(3), nullptr);
    auto second = platform.OpenReadChannel(CSimHidPlatform::PathOfRow(3), nullptr);
    ASSERT_TRUE(first && second);
    std::vector<uint8_t> buffer(65);
    // The first reader was open for both greetings, the second only for its own.
    for (const uint8_t greeting : {1, 2}) {
        ASSERT_EQ(first->ReadReport(buffer.data(), buffer.size(), buffer.size(), 1000).status,
                  HidReadStatus::Report);
        EXPECT_EQ(buffer[1], greeting);
    }
    ASSERT_EQ(second->ReadReport(buffer.data(), buffer.size(), buffer.size(), 1000).status,
              HidReadStatus::Report);
    EXPECT_EQ(buffer[1], 2);
    EXPECT_EQ(second->ReadReport(buffer.data(), buffer.size(), buffer.size(), 0).status,
              HidReadStatus::Timeout);
}

}  // namespace
