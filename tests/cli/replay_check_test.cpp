// The pieces of the check command in process: the recorded command line read back and made into
// the replayed run's, and the comparison of a recording with the transcript of its replay.
#include <gtest/gtest.h>

#include <ostream>

#include "cli/replay_arguments.h"
#include "cli/transcript_check.h"
#include "cli/transcript_format.h"

namespace {

// TranscriptCommand's quoting, read back word for word.
TEST(SplitTranscriptCommandTest, ReadsBackWhatTheWriterQuoted) {
    // The words cover what quoting could lose or split: a space, an apostrophe, an empty last
    // word, backslashes, characters outside ASCII and a tab.
    const std::vector<std::vector<std::string>> commands = {
        {"tolvex-cli", "update", "demo.dat", "--yes"},
        {"/usr/bin/tolvex-cli", "update", "my image.dat", "--device", "sim:row3,late=start:200"},
        {"tolvex-cli", "update", "it's.dat", ""},
        {"C:\\Program Files\\tolvex-cli.exe", "info", "--device", "\\\\?\\hid#vid_1209"},
        {"tolvex-cli", "update", "固件.dat", "--trace", "a\tb"},
    };
    for (const std::vector<std::string>& words : commands) {
        // Only the round trip is checked, not the quoted text itself, so the writer may change how
        // it quotes as long as the reader still gives the same words.
        const std::string line = TranscriptCommand(words);
        SCOPED_TRACE(line);
        EXPECT_EQ(SplitTranscriptCommand(line), words);
    }
    // A quote that is opened and never closed gives no result at all, not the words read up to
    // there.
    EXPECT_FALSE(SplitTranscriptCommand("tolvex-cli update 'demo.dat"));
}

// One recorded command line and the arguments its replay must get. Both lists leave out what is
// the same in each case, and the test puts it back: the program in front of the recorded words,
// the replay's own device and trace behind the replayed ones.
struct ArgumentsCase {
    const char* name;
    std::vector<std::string> recorded;  // after the program
    // Empty keeps the image path of the recorded line; otherwise this path takes its place.
    std::string image;
    // Whether the replay is to answer the update's question with yes.
    bool answerYes;
    std::vector<std::string> replayed;  // before --device replay:rec.trace --trace new.trace
    // True only where --yes has to be appended. A recorded --yes or -y stays where it stood, and
    // then this is false.
    bool yesAdded;
};

// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as
// ArgumentsCase.
void PrintTo(const ArgumentsCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplayRunArgumentsTest : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(ReplayRunArgumentsTest, ReplacesTheControllerAndKeepsTheRest) {
    const ArgumentsCase& c = GetParam();
    std::vector<std::string> recorded = {"/usr/bin/tolvex-cli"};
    recorded.insert(recorded.end(), c.recorded.begin(), c.recorded.end());
    std::string refusal;
    // The names rec.trace and new.trace are only text here: the expected arguments below repeat
    // them, and the test itself creates neither file.
    const std::optional<ReplayRun> run =
        ReplayRunArguments(recorded, {"rec.trace", "new.trace", c.image, c.answerYes}, &refusal);
    // The result is dereferenced below, so a refusal has to end the test here, with its reason
    // shown.
    ASSERT_TRUE(run) << refusal;
    std::vector<std::string> expected = c.replayed;
    // The vectors are compared in order, so this also fixes the places: kept words first, then the
    // replay's device and trace, then an added --yes. ImageElsewhere, for one, expects update
    // here/demo.dat --device replay:rec.trace --trace new.trace --yes.
    expected.insert(expected.end(), {"--device", "replay:rec.trace", "--trace", "new.trace"});
    if (c.yesAdded) {
        expected.push_back("--yes");
    }
    EXPECT_EQ(run->arguments, expected);
}

// Between them the cases drop --device, --trace, --log and --count together with their values,
// written with a space or with an equals sign, and --station and --all, which have none. Options
// that shape the run itself, such as --json and --wait 5, must come through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplayRunArgumentsTest,
    testing::Values(
        ArgumentsCase{
            "DeviceAndTraceReplaced",
            {"update", "demo.dat", "--device", "/dev/hidraw3", "--trace", "bug.trace", "--yes"},
            "",
            true,
            {"update", "demo.dat", "--yes"},
            false},
        ArgumentsCase{"OptionsBeforeTheCommandAndWithEquals",
                      {"--device=sim:row1", "--log", "debug.log", "info", "--json", "--wait", "5"},
                      "",
                      true,
                      {"info", "--json", "--wait", "5"},
                      false},
        // Each controller's file of a run of several: replayed alone.
        ArgumentsCase{"SeveralControllers",
                      {"update", "demo.dat", "--station", "--count", "3", "--trace", "traces"},
                      "",
                      true,
                      {"update", "demo.dat"},
                      true},
        ArgumentsCase{"AllAndJson",
                      {"update", "--all", "demo.dat", "--json", "-y"},
                      "",
                      true,
                      {"update", "demo.dat", "--json", "-y"},
                      false},
        ArgumentsCase{"ImageElsewhere",
                      {"update", "/home/me/demo.dat"},
                      "here/demo.dat",
                      true,
                      {"update", "here/demo.dat"},
                      true},
        // A recorded "no" is answered no again: no --yes, and the replayed run reads no answer.
        ArgumentsCase{
            "AnsweredNo", {"update", "demo.dat"}, "", false, {"update", "demo.dat"}, false},
        ArgumentsCase{"InfoTakesNoYes", {"info"}, "", true, {"info"}, false}),
    [](const testing::TestParamInfo<ArgumentsCase>& info) { return std::string(info.param.name); });

// Two commands that have no controller to replay, and a line that names a controller but holds no
// command.
TEST(ReplayRunArgumentsTest, RefusesWhatTalksToNoController) {
    for (const std::vector<std::string>& recorded : std::vector<std::vector<std::string>>{
             {"tolvex-cli", "list"},
             {"tolvex-cli", "pack", "-o", "x.dat", "--section", "payload=p.bin,version=1"},
             {"tolvex-cli", "--device", "sim:row3"}}) {
        std::string refusal;
        EXPECT_FALSE(ReplayRunArguments(recorded, {"r", "t", "", true}, &refusal));
        // A refusal without a reason would leave the caller nothing to tell the user.
        EXPECT_FALSE(refusal.empty());
    }
}

// A recording of a framed update's start, with the header; `body` is the event lines, timed.
std::vector<std::string> Recording(const std::vector<std::string>& body,
                                   const std::string& path = "sim:row1") {
    std::vector<std::string> lines = {"tolvex-transcript\t2",
                                      "program\ttolvex-cli 2.0.0",
                                      "command\ttolvex-cli update demo.dat",
                                      "date\t2027-01-02T20:40:00.123Z",
                                      "L\t0.100\tm_DevicePath:" + path + "\\n",
                                      "controller\t0.200\t" + path + "\t1\t1209\t000a\t1"};
    lines.insert(lines.end(), body.begin(), body.end());
    return lines;
}

// One try that got no answer is these three lines in this order: the write, the read that brought
// nothing, and the log line about it. The tests repeat the group to make a run of tries.
const std::string kPoll = "W\t1.000\t81 05 00 1d";
const std::string kNothing = "R!\t11.000\t102";
const std::string kLogged = "L\t11.100\trecv() failed with error code 0x102\\n";

// The recording has three unanswered tries before the poll that is followed by something else, the
// replay only one. They still count as the same, as do different times, a taken line in one of
// them and another folder for the chosen image.
TEST(FirstTranscriptMismatchTest, SameWhateverTheTimesAndHowOftenNothingCame) {
    const std::vector<std::string> recorded = Recording(
        {kPoll, kNothing, kLogged, kPoll, kNothing, kLogged, kPoll, kNothing, kLogged, kPoll,
         "W\t50.000\t81 05 00 1a", "R\t51.000\t81 2c 00 19", "choose\t52.000\t/home/me/demo.dat",
         "message\t53.000\tTolvex Update v2.00\tFirmware upgraded!\tok"});
    const std::vector<std::string> replayed =
        Recording({"W\t2.500\t81 05 00 1d", kNothing, kLogged, kPoll, "W\t60.000\t81 05 00 1a",
                   // How long a write took: a time, not an event.
                   "taken\t60.030\t81 05 00 1a", "R\t61.000\t81 2c 00 19",
                   "choose\t62.000\t/tmp/check/demo.dat",
                   "message\t63.000\tTolvex Update v2.00\tFirmware upgraded!\tok"});
    EXPECT_EQ(FirstTranscriptMismatch(recorded, replayed, "sim:row1"), std::nullopt);
    // A recording of a real controller: its path stands for the replay's everywhere.
    const std::vector<std::string> onHardware = Recording({kPoll}, "/dev/hidraw3");
    EXPECT_EQ(FirstTranscriptMismatch(onHardware, Recording({kPoll}), "sim:row1"), std::nullopt);
}

TEST(FirstTranscriptMismatchTest, NamesTheFirstLineThatDiffersInEachFile) {
    const std::vector<std::string> recorded =
        Recording({kPoll, kNothing, kLogged, kPoll, "R\t20.000\t81 07 00 16", "L\t20.100\tok\\n"});
    // Line numbers count from 1 within each transcript, and 0 with an empty text means that this
    // transcript had already ended. The texts are expected without their times.
    struct Case {
        const char* name;
        std::vector<std::string> replayed;
        size_t recordedLine, replayedLine;
        std::string recordedText, replayedText;
    };
    const std::vector<std::string> tries = {kPoll, kNothing, kLogged, kPoll};
    const auto then = [&](const std::vector<std::string>& lines) {
        std::vector<std::string> body = tries;
        body.insert(body.end(), lines.begin(), lines.end());
        return Recording(body);
    };
    const Case cases[] = {
        {"another answer", then({"R\t20.000\t81 07 00 17", "L\t20.100\tok\\n"}), 11, 11,
         "R\t81 07 00 16", "R\t81 07 00 17"},
        {"a log line more",
         then({"R\t20.000\t81 07 00 16", "L\t20.050\tagain\\n", "L\t20.100\tok\\n"}), 12, 12,
         "L\tok\\n", "L\tagain\\n"},
        {"ended early", then({}), 11, 0, "R\t81 07 00 16", ""},
        // An answer that came twice is no try repeated: it is compared as it came.
        {"an answer twice",
         then({"R\t20.000\t81 07 00 16", "R\t20.010\t81 07 00 16", "L\t20.100\tok\\n"}), 12, 12,
         "L\tok\\n", "R\t81 07 00 16"},
        // Which path the image had is not compared; whether one was chosen is.
        {"no image chosen", then({"R\t20.000\t81 07 00 16", "choose\t20.050\tcancel"}), 12, 12,
         "L\tok\\n", "choose\tcancel"},
        // One try fewer before the answer is another run: the answer came to another try.
        {"answered a try sooner", Recording({kPoll, "R\t20.000\t81 07 00 16", "L\t20.100\tok\\n"}),
         8, 8, "R!\t102", "R\t81 07 00 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<TranscriptMismatch> mismatch =
            FirstTranscriptMismatch(recorded, c.replayed, "sim:row1");
        // The mismatch is dereferenced below, so a case that finds none ends the whole test here;
        // the trace above names the case.
        ASSERT_TRUE(mismatch);
        EXPECT_EQ(mismatch->recordedLine, c.recordedLine);
        EXPECT_EQ(mismatch->replayedLine, c.replayedLine);
        EXPECT_EQ(mismatch->recorded, c.recordedText);
        EXPECT_EQ(mismatch->replayed, c.replayedText);
    }
}

}  // namespace
