// tolvex-cli against a replayed controller (--device replay:FILE). The recordings are the
// program's own transcripts of runs against the simulated controllers: replayed as written, and,
// where a case edits one or sets its times, taken to their events and timed anew.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <ostream>

#include "support/cli_fixture.h"

namespace {

// Between two lines of a recording; the replay answers as fast.
constexpr int64_t kStepUs = 50;

std::string TimeField(int64_t us) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64 ".%03" PRId64, us / 1000, us % 1000);
    return text;
}

struct Recorded {
    int row;
    const char* pid;  // four lowercase hex digits
    int mode;
};

// The second form of a first-form transcript: the controller line right before the first report,
// each line kStepUs after the one before it, and `gapsUs` more before the lines it names (0-based
// in `lines`).
std::vector<std::string> WithTimes(const std::vector<std::string>& lines, const Recorded& c,
                                   const std::map<size_t, int64_t>& gapsUs = {}) {
    std::vector<std::string> timed = {"tolvex-transcript\t2", "program\ttolvex-cli 2.0.0",
                                      "command\ttolvex-cli update",
                                      "date\t2027-01-02T20:40:00.123Z"};
    int64_t us = 1000;
    bool found = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto gap = gapsUs.find(i);
        us += kStepUs + (gap != gapsUs.end() ? gap->second : 0);
        const size_t tab = lines[i].find('\t');
        const std::string kind = lines[i].substr(0, tab);
        if (!found && kind == "W") {
            found = true;
            timed.push_back("controller\t" + TimeField(us - kStepUs / 2) + "\tsim:row" +
                            std::to_string(c.row) + "\t" + std::to_string(c.row) + "\t1209\t" +
                            c.pid + "\t" + std::to_string(c.mode));
        }
        timed.push_back(kind + "\t" + TimeField(us) + lines[i].substr(tab));
    }
    return timed;
}

std::vector<std::string> ReportLines(const std::vector<std::string>& lines) {
    std::vector<std::string> reports;
    for (const std::string& line : lines) {
        if (line.rfind("W\t", 0) == 0 || line.rfind("R\t", 0) == 0 || line.rfind("R!\t", 0) == 0) {
            reports.push_back(line);
        }
    }
    return reports;
}

// Standard output without the recorded run's check of what the simulated controller holds: a
// replayed controller holds nothing, and its verdict goes to standard error.
std::string WithoutSimulatedCheck(const std::string& out) {
    const size_t at = out.find("Simulated controller: ");
    return at == std::string::npos ? out : out.substr(0, at) + out.substr(out.find('\n', at) + 1);
}

// The index of the first line that starts with `prefix`, from `from` on.
size_t FindLine(const std::vector<std::string>& lines, const std::string& prefix, size_t from = 0) {
    for (size_t i = from; i < lines.size(); ++i) {
        if (lines[i].rfind(prefix, 0) == 0)
            return i;
    }
    return SIZE_MAX;
}

class CliReplayTest : public CliTest {
protected:
    // Runs `args` against `device` with a transcript, Path("recorded.txt"); its events, without
    // the header and the times.
    ChildResult Record(const std::vector<std::string>& args, const std::string& device,
                       std::vector<std::string>* lines) {
        std::vector<std::string> all = args;
        all.insert(all.end(), {"--device", device, "--trace", Path("recorded.txt")});
        ChildResult result = Run(all);
        *lines = ReadTranscript(Path("recorded.txt"));
        return result;
    }
    std::string WriteRecording(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        return WriteFile("replay.txt", std::vector<uint8_t>(text.begin(), text.end()));
    }
    // info, or an update of a one-section image that asks nothing.
    std::vector<std::string> Command(bool update) {
        if (!update)
            return {"info"};
        return {"update", WriteImage("image.dat", {TestSection(105, 200)}), "--yes"};
    }
    // An update of a one-section image, recorded against `device`.
    struct RecordedUpdate {
        std::vector<std::string> args;
        std::vector<std::string> lines;
        ChildResult result;
    };
    RecordedUpdate RecordUpdate(const std::string& device) {
        RecordedUpdate update;
        update.args = Command(true);
        update.result = Record(update.args, device, &update.lines);
        return update;
    }
    // A replay of `recording`, an update that ended with the controller removed, ended as it:
    // the same output, exit status and reports, and the replay's word that it went the same way.
    void ExpectRemovedAsRecorded(const ChildResult& replay, const RecordedUpdate& recording) {
        ASSERT_TRUE(replay.exited) << replay.err;
        EXPECT_EQ(replay.exitCode, recording.result.exitCode) << replay.err;
        EXPECT_EQ(replay.out, WithoutSimulatedCheck(recording.result.out));
        EXPECT_NE(replay.err.find("The controller was removed during the update."),
                  std::string::npos)
            << replay.err;
        EXPECT_NE(replay.err.find("Replay: same to the end\n"), std::string::npos) << replay.err;
        EXPECT_EQ(ReportLines(ReadTranscript(Path("replayed.txt"))), ReportLines(recording.lines));
    }
    ChildResult Replay(const std::vector<std::string>& args, const std::string& file) {
        std::vector<std::string> all = args;
        all.insert(all.end(), {"--device", "replay:" + file, "--trace", Path("replayed.txt")});
        return Run(all);
    }
};

struct SameCase {
    const char* name;
    Recorded recorded;
    std::string settings;  // after sim:rowN
    bool update;           // update, else info
};

void PrintTo(const SameCase& c, std::ostream* os) {
    *os << c.name;
}

class CliReplaySameTest : public CliReplayTest, public testing::WithParamInterface<SameCase> {};

// The replayed controller answers as the recorded one did, so the host runs the same steps to
// the same end: the same output, exit status and reports, and the replay says it went as recorded.
TEST_P(CliReplaySameTest, ReplaysToTheSameEnd) {
    const SameCase& c = GetParam();
    const std::vector<std::string> args = Command(c.update);
    std::vector<std::string> recorded;
    const ChildResult first =
        Record(args, "sim:row" + std::to_string(c.recorded.row) + c.settings, &recorded);
    ASSERT_TRUE(first.exited) << first.err;

    // The transcript as the program wrote it, with the times the run really had; then the same
    // events at times of its own, as fast as the replay answers.
    for (const std::string& file :
         {Path("recorded.txt"), WriteRecording(WithTimes(recorded, c.recorded))}) {
        SCOPED_TRACE(file);
        const ChildResult replay = Replay(args, file);
        ASSERT_TRUE(replay.exited) << replay.err;
        EXPECT_EQ(replay.exitCode, first.exitCode) << replay.err;
        EXPECT_EQ(replay.out, WithoutSimulatedCheck(first.out));
        EXPECT_NE(replay.err.find("Replay: same to the end\n"), std::string::npos) << replay.err;
        EXPECT_EQ(ReportLines(ReadTranscript(Path("replayed.txt"))), ReportLines(recorded));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CliReplaySameTest,
    testing::Values(
        SameCase{"InfoBlock", {3, "000c", 3}, "", false},
        SameCase{"UpdateBlock", {3, "000c", 3}, "", true},
        SameCase{"UpdateFramedRow1", {1, "000a", 1}, "", true},
        SameCase{"UpdateFramedRow2", {2, "000b", 2}, "", true},
        // The controller refuses the second data write and the host writes it again.
        SameCase{"RefusedBlockWrittenAgain", {3, "000c", 3}, ",refuse-block=2", true},
        // The framed controller answers a data frame with the error command: a failure.
        SameCase{"FramedError", {1, "000a", 1}, ",error-at=2", true},
        // Writes the system fails after its bound, each at the same point again.
        SameCase{"StalledBlock", {3, "000c", 3}, ",stall-from=block.2,stall-write-ms=300", true}),
    [](const testing::TestParamInfo<SameCase>& info) { return std::string(info.param.name); });

// One reply edited by hand, the start answered busy: the host asks to start again where the
// recording went on, and the replay stops at that write, says where and shows both reports.
TEST_F(CliReplayTest, AnEditedReplyStopsTheReplayAtTheNextWrite) {
    const RecordedUpdate recording = RecordUpdate("sim:row3");
    ASSERT_EQ(recording.result.exitCode, 0) << recording.result.err;
    std::vector<std::string> timed = WithTimes(recording.lines, {3, "000c", 3});
    const size_t start = FindLine(timed, "W\t");
    const size_t startW = [&] {
        for (size_t i = start; i < timed.size(); ++i) {
            if (timed[i].find("\t00 05 04 00") != std::string::npos)
                return i;
        }
        return SIZE_MAX;
    }();
    ASSERT_NE(startW, SIZE_MAX);
    const size_t reply = FindLine(timed, "R\t", startW);
    ASSERT_NE(reply, SIZE_MAX);
    const size_t status = timed[reply].find("00 00 05 00 00 04 00");
    ASSERT_NE(status, std::string::npos) << timed[reply];
    timed[reply].replace(status, 20, "00 00 05 10 00 04 00");
    const size_t next = FindLine(timed, "W\t", reply);
    size_t step = 0;
    for (size_t i = 0; i <= next; ++i)
        step += timed[i].rfind("W\t", 0) == 0 ? 1 : 0;

    const std::string file = WriteRecording(timed);
    const ChildResult replay = Replay(recording.args, file);
    ASSERT_TRUE(replay.exited) << replay.err;
    EXPECT_NE(replay.exitCode, 0);
    const std::string where = "Replay: the host's write " + std::to_string(step) +
                              " differs from line " + std::to_string(next + 1) + " of " + file +
                              "; the controller answers no more.\n  recorded: " +
                              timed[next].substr(timed[next].rfind('\t') + 1) + "\n";
    EXPECT_NE(replay.err.find(where), std::string::npos) << replay.err;
    // The host asked to start again: the written report decodes as the start request.
    EXPECT_NE(replay.err.find("  written:  " + timed[startW].substr(timed[startW].rfind('\t') + 1) +
                              "\n            block request: command 0x0004"),
              std::string::npos)
        << replay.err;
    EXPECT_EQ(replay.err.find("same to the end"), std::string::npos) << replay.err;
}

// The answer to the start request came late in the recording (made with the simulated
// controller's late answer, the times added as they were measured): the host's read a second after
// the start found nothing, it asked to start again, that request was answered at once and the
// late answer came half a second after it, 1.5 s after its own request. The replay delivers them
// as late, and the host goes the same way. (Recorded times that the host could not have lived
// through, say the late answer before the second request, make the replay stop at the second
// request: that is what it is for.)
TEST_F(CliReplayTest, ALateReplyComesAsLateAndTheUpdateStillEndsAsRecorded) {
    const RecordedUpdate recording = RecordUpdate("sim:row3,late=start:2500");
    ASSERT_EQ(recording.result.exitCode, 0) << recording.result.err;
    const size_t start = FindLine(recording.lines, "W\t00 05 04 00");
    const size_t timedOut = FindLine(recording.lines, "R!\t102", start);
    const size_t again = FindLine(recording.lines, "W\t00 05 04 00", start + 1);
    const size_t late =
        FindLine(recording.lines, "R\t", FindLine(recording.lines, "R\t", again) + 1);
    ASSERT_TRUE(timedOut < again && again < late && late != SIZE_MAX);
    const std::map<size_t, int64_t> gaps = {{timedOut, 1'000'000}, {late, 500'000}};

    const auto began = std::chrono::steady_clock::now();
    const ChildResult replay =
        Replay(recording.args, WriteRecording(WithTimes(recording.lines, {3, "000c", 3}, gaps)));
    const auto took = std::chrono::steady_clock::now() - began;
    ASSERT_TRUE(replay.exited) << replay.err;
    EXPECT_EQ(replay.exitCode, 0) << replay.err;
    EXPECT_EQ(replay.out, WithoutSimulatedCheck(recording.result.out));
    EXPECT_NE(replay.err.find("Replay: same to the end\n"), std::string::npos) << replay.err;
    // Not a timing goal: without the recorded delays the answers could not have come so
    // late.
    EXPECT_GE(took, std::chrono::microseconds(1'500'000));
}

struct RemovalCase {
    const char* name;
    const char* settings;  // after sim:rowN
    Recorded recorded;
};

void PrintTo(const RemovalCase& c, std::ostream* os) {
    *os << c.name;
}

class CliReplayRemovalTest : public CliReplayTest,
                             public testing::WithParamInterface<RemovalCase> {};

// The controller dropped off the bus as it took a report, and the host learnt it by looking at
// the device link's state before its next read, not from a read or a write: the link's removed
// line is all the recording has of it. The replay pulls its controller out no later than that
// look, and the update ends as the recorded one did: the same output, exit status and reports,
// and the replay's word that it went the same way (no silence after the last write, which the
// host's bound would end with another cause).
TEST_P(CliReplayRemovalTest, ARecordedRemovalEndsTheUpdateAsItDid) {
    const RemovalCase& c = GetParam();
    const RecordedUpdate recording =
        RecordUpdate("sim:row" + std::to_string(c.recorded.row) + c.settings);
    ASSERT_EQ(recording.result.exitCode, 4) << recording.result.err;
    const std::vector<std::string> written = ReadLines(Path("recorded.txt"));
    ASSERT_NE(FindLine(written, "removed\t"), SIZE_MAX);

    const ChildResult replay = Replay(recording.args, Path("recorded.txt"));
    ExpectRemovedAsRecorded(replay, recording);
    EXPECT_NE(FindLine(ReadLines(Path("replayed.txt")), "removed\t"), SIZE_MAX);
}

INSTANTIATE_TEST_SUITE_P(
    Removals, CliReplayRemovalTest,
    testing::Values(RemovalCase{"BlockAfterItsSixthReport", ",unplug-after=6", {3, "000c", 3}},
                    RemovalCase{"BlockAtTheSecondDataWrite", ",unplug-at=block.2", {3, "000c", 3}},
                    RemovalCase{"FramedAtTheSecondDataFrame", ",unplug-at=data.2", {1, "000a", 1}}),
    [](const testing::TestParamInfo<RemovalCase>& info) { return std::string(info.param.name); });

// A write that failed for the removal (the controller went while the report was being written),
// put into a recording by hand where the link writes it: the removal it learnt of, then the W!.
// The replay pulls its controller out as that report comes, the write fails as removed, and the
// update ends as the recorded one did.
TEST_F(CliReplayTest, ARecordedWriteThatFailedForARemovalFailsAgain) {
    const RecordedUpdate recording = RecordUpdate("sim:row3,unplug-after=6");
    ASSERT_EQ(recording.result.exitCode, 4) << recording.result.err;
    std::vector<std::string> written;
    for (const std::string& line : ReadLines(Path("recorded.txt"))) {
        if (line.rfind("removed\t", 0) != 0)
            written.push_back(line);
    }
    const size_t last = [&] {
        size_t at = SIZE_MAX;
        for (size_t i = 0; i < written.size(); ++i) {
            if (written[i].rfind("W\t", 0) == 0)
                at = i;
        }
        return at;
    }();
    ASSERT_NE(last, SIZE_MAX);
    const std::string report = written[last].substr(written[last].rfind('\t'));
    const std::string time = written[last].substr(2, written[last].find('\t', 2) - 2);
    written.insert(written.begin() + static_cast<long>(last) + 1,
                   {"removed\t" + time, "W!\t" + time + "\t48f" + report});

    const ChildResult replay = Replay(recording.args, WriteRecording(written));
    ExpectRemovedAsRecorded(replay, recording);
    // The replayed write failed for the removal, and the link said so: the removal, then the W!.
    const std::vector<std::string> replayed = ReadLines(Path("replayed.txt"));
    const size_t failed = FindLine(replayed, "W!\t");
    ASSERT_NE(failed, SIZE_MAX);
    EXPECT_EQ(replayed[failed].substr(replayed[failed].find('\t', 3)), "\t48f" + report);
    EXPECT_EQ(replayed[failed - 1].rfind("removed\t", 0), 0u) << replayed[failed - 1];
}

// A write that failed for another cause than a removal or a refusal (here the host's own bound,
// 5b4) is a point a simulated controller does not reproduce: the replay stops at it and names its
// line and code.
TEST_F(CliReplayTest, AWriteThatFailedOtherwiseStopsTheReplayThere) {
    const RecordedUpdate recording = RecordUpdate("sim:row3,unplug-after=6");
    ASSERT_EQ(recording.result.exitCode, 4) << recording.result.err;
    std::vector<std::string> written = ReadLines(Path("recorded.txt"));
    size_t last = SIZE_MAX;
    size_t writes = 0;
    for (size_t i = 0; i < written.size(); ++i) {
        if (written[i].rfind("W\t", 0) == 0) {
            last = i;
            ++writes;
        }
    }
    ASSERT_NE(last, SIZE_MAX);
    const std::string time = written[last].substr(2, written[last].find('\t', 2) - 2);
    written.insert(written.begin() + static_cast<long>(last) + 1,
                   "W!\t" + time + "\t5b4" + written[last].substr(written[last].rfind('\t')));
    const std::string file = WriteRecording(written);

    const ChildResult replay = Replay(recording.args, file);
    ASSERT_TRUE(replay.exited) << replay.err;
    EXPECT_NE(replay.exitCode, 0);
    EXPECT_NE(replay.err.find("Replay: the host's write " + std::to_string(writes) +
                              " is the one that failed at line " + std::to_string(last + 2) +
                              " of " + file +
                              " with code 5b4, neither a removal nor a refusal, which a replay "
                              "cannot reproduce"),
              std::string::npos)
        << replay.err;
    EXPECT_EQ(replay.err.find("same to the end"), std::string::npos) << replay.err;
}

class CliCheckTest : public CliReplayTest, public testing::WithParamInterface<SameCase> {};

// A transcript checked against this program: the recorded command runs again against its replay,
// and the new transcript matches the recording event for event, whatever the times, including
// runs that end in a failure, a removal or a controller that went silent.
TEST_P(CliCheckTest, ARecordingOfThisProgramChecksSame) {
    const SameCase& c = GetParam();
    std::vector<std::string> recorded;
    const ChildResult first = Record(
        Command(c.update), "sim:row" + std::to_string(c.recorded.row) + c.settings, &recorded);
    ASSERT_TRUE(first.exited) << first.err;

    const ChildResult check = Run({"check", Path("recorded.txt"), "--trace", Path("checked.txt")});
    ASSERT_TRUE(check.exited) << check.err;
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_NE(
        check.out.find("same: the replayed run (exit status " + std::to_string(first.exitCode) +
                       ") did what " + Path("recorded.txt") + " records, event for event\n"),
        std::string::npos)
        << check.out;
    EXPECT_NE(check.err.find("Replay: same to the end\n"), std::string::npos) << check.err;
    // --trace kept the replayed run's transcript; its reports are the recording's, but for how
    // often a silent controller was asked again, which the check does not count.
    EXPECT_FALSE(ReportLines(ReadTranscript(Path("checked.txt"))).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CliCheckTest,
    testing::Values(SameCase{"InfoBlock", {3, "000c", 3}, "", false},
                    SameCase{"UpdateBlock", {3, "000c", 3}, "", true},
                    SameCase{"UpdateFramed", {2, "000b", 2}, "", true},
                    SameCase{"FramedError", {1, "000a", 1}, ",error-at=2", true},
                    SameCase{"BlockRemoved", {3, "000c", 3}, ",unplug-at=block.2", true},
                    SameCase{"FramedSilent", {1, "000a", 1}, ",silent-from=3", true}),
    [](const testing::TestParamInfo<SameCase>& info) { return std::string(info.param.name); });

// The answer edited by hand: the check names the first line that differs in each file, shows both
// without their times, and fails.
TEST_F(CliReplayTest, ACheckOfAnEditedRecordingNamesTheFirstDifference) {
    const RecordedUpdate recording = RecordUpdate("sim:row3");
    ASSERT_EQ(recording.result.exitCode, 0) << recording.result.err;
    std::vector<std::string> lines = ReadLines(Path("recorded.txt"));
    const size_t start = [&] {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].rfind("W\t", 0) == 0 &&
                lines[i].find("\t00 05 04 00") != std::string::npos)
                return i;
        }
        return SIZE_MAX;
    }();
    ASSERT_NE(start, SIZE_MAX);
    const size_t reply = FindLine(lines, "R\t", start);
    ASSERT_NE(reply, SIZE_MAX);
    const size_t status = lines[reply].find("00 00 05 00 00 04 00");
    ASSERT_NE(status, std::string::npos) << lines[reply];
    lines[reply].replace(status, 20, "00 00 05 10 00 04 00");
    const std::string file = WriteRecording(lines);

    const ChildResult check = Run({"check", file});
    ASSERT_TRUE(check.exited) << check.err;
    EXPECT_EQ(check.exitCode, 1) << check.out << check.err;
    // The replay answered the start busy, as edited, so the runs part after that answer.
    const size_t differs = check.out.find("differs: line ");
    ASSERT_NE(differs, std::string::npos) << check.out;
    const size_t line = std::stoul(check.out.substr(differs + 14));
    EXPECT_GT(line, reply + 1) << check.out;
    EXPECT_NE(check.out.find("\n  recorded: "), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("\n  replayed: "), std::string::npos) << check.out;
    EXPECT_EQ(check.out.find("same:"), std::string::npos) << check.out;
}

// A run of several controllers writes a file for each, with the whole command line in its header:
// each replays on its own, as the one controller it recorded.
TEST_F(CliReplayTest, EachControllerOfARunOfSeveralChecksOnItsOwn) {
    const ChildResult run =
        Run({"update", WriteImage("image.dat", {TestSection(105, 200)}), "--yes", "--device",
             "sim:row3", "--device", "sim:row1", "--trace", Path("traces")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const std::string& file :
         {Path("traces/1-sim_row3.trace"), Path("traces/2-sim_row1.trace")}) {
        SCOPED_TRACE(file);
        const ChildResult check = Run({"check", file});
        ASSERT_TRUE(check.exited) << check.err;
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
        EXPECT_NE(check.out.find("same: the replayed run (exit status 0)"), std::string::npos)
            << check.out;
    }
}

// A controller that takes no report for 4 s after a data write: the host's wait for its answer
// runs out, it writes the request again, and that write goes through only when the hold ends. The
// link writes a taken line for it, and the replay holds the report as long, so the host's next
// wait starts when it did and the run goes as recorded (without the hold it goes another way:
// checked by hand).
TEST_F(CliReplayTest, AWriteTheControllerTookLateIsTakenAsLateInTheReplay) {
    const RecordedUpdate recording = RecordUpdate("sim:row3,hold=block.2:4000");
    ASSERT_EQ(recording.result.exitCode, 0) << recording.result.err;
    ASSERT_NE(FindLine(ReadLines(Path("recorded.txt")), "taken\t"), SIZE_MAX);
    const ChildResult check = Run({"check", Path("recorded.txt"), "--trace", Path("checked.txt")});
    ASSERT_TRUE(check.exited) << check.err;
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("same: the replayed run (exit status 0)"), std::string::npos)
        << check.out;
    EXPECT_NE(FindLine(ReadLines(Path("checked.txt")), "taken\t"), SIZE_MAX);
}

// The recording is read after the replayed run's transcript is made: a --trace onto it is refused
// before it is emptied, by the replay and by check; and a check whose replayed run wrote no
// transcript (here a folder at the name) compares nothing and fails, whatever the folder holds.
TEST_F(CliReplayTest, NothingWritesOverTheRecording) {
    const RecordedUpdate recording = RecordUpdate("sim:row3");
    ASSERT_EQ(recording.result.exitCode, 0) << recording.result.err;
    const std::vector<std::string> before = ReadLines(Path("recorded.txt"));
    const ChildResult replay =
        Run({"update", recording.args[1], "--yes", "--device", "replay:" + Path("recorded.txt"),
             "--trace", Path("recorded.txt")});
    EXPECT_EQ(replay.exitCode, 1) << replay.err;
    const ChildResult check = Run({"check", Path("recorded.txt"), "--trace", Path("recorded.txt")});
    EXPECT_EQ(check.exitCode, 2) << check.err;
    EXPECT_NE(check.err.find("itself: the replayed run's transcript would replace the recording"),
              std::string::npos)
        << check.err;
    EXPECT_EQ(ReadLines(Path("recorded.txt")), before);

    ASSERT_EQ(mkdir(Path("folder").c_str(), 0700), 0);
    const ChildResult none = Run({"check", Path("recorded.txt"), "--trace", Path("folder")});
    EXPECT_EQ(none.exitCode, 1) << none.err;
    EXPECT_NE(none.err.find("left no transcript of its own to compare"), std::string::npos)
        << none.err;
    EXPECT_EQ(none.out.find("same:"), std::string::npos) << none.out;
}

// The image at another path than the recorded one: --image names it, and the check is the same.
TEST_F(CliReplayTest, ACheckTakesTheImageFromWhereItIsNow) {
    const RecordedUpdate recording = RecordUpdate("sim:row3");
    ASSERT_EQ(recording.result.exitCode, 0) << recording.result.err;
    ASSERT_EQ(std::rename(recording.args[1].c_str(), Path("moved.dat").c_str()), 0);
    const ChildResult without = Run({"check", Path("recorded.txt")});
    EXPECT_EQ(without.exitCode, 1) << without.out << without.err;
    const ChildResult check = Run({"check", Path("recorded.txt"), "--image", Path("moved.dat")});
    ASSERT_TRUE(check.exited) << check.err;
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

struct RefusedCase {
    const char* name;
    bool check;  // tolvex-cli check FILE, else info --device replay:FILE
    std::string contents;
    std::string sentence;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class CliReplayRefusedTest : public CliReplayTest,
                             public testing::WithParamInterface<RefusedCase> {};

// A file a replay or a check cannot use is a usage error before anything runs, with the reason.
TEST_P(CliReplayRefusedTest, RefusesTheFileWithItsReason) {
    const RefusedCase& c = GetParam();
    const std::string file =
        WriteFile("replay.txt", std::vector<uint8_t>(c.contents.begin(), c.contents.end()));
    const ChildResult result =
        c.check ? Run({"check", file}) : Run({"info", "--device", "replay:" + file});
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_NE(result.err.find(file + ": " + c.sentence), std::string::npos) << result.err;
}

std::string Header(const std::string& command) {
    return "tolvex-transcript\t2\nprogram\ttolvex-cli 2.0.0\ncommand\t" + command +
           "\ndate\t2027-01-02T20:40:00.123Z\n";
}

INSTANTIATE_TEST_SUITE_P(
    Files, CliReplayRefusedTest,
    testing::Values(
        RefusedCase{"FirstForm", false, "L\tm_DevicePath:sim:row3\\n\nW\t00 05\n",
                    "The transcript has no times: it is of the first form, and a replay needs "
                    "the second form"},
        RefusedCase{"NoController", false, "tolvex-transcript\t2\nW\t1.000\t00 05\n",
                    "the transcript found no controller"},
        RefusedCase{"WrongIds", false,
                    "tolvex-transcript\t2\ncontroller\t0.500\t/dev/hidraw3\t3\t1209\t000a\t3\n",
                    "line 2: the controller 1209:000a in report mode 3 is not the one of row 3"},
        RefusedCase{"CheckFirstForm", true, "L\tm_DevicePath:sim:row3\\n\nW\t00 05\n",
                    "The transcript has no times"},
        RefusedCase{"CheckListRun", true,
                    Header("tolvex-cli list") + "controller\t0.500\tsim:row3\t3\t1209\t000c\t3\n",
                    "the recorded command is 'list', which talks to no controller"},
        RefusedCase{"CheckNoController", true, Header("tolvex-cli info"),
                    "the transcript found no controller"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

}  // namespace
