// Whole updates through the tolvex-cli process against the simulated controllers.
#include <signal.h>

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>

#include "text/texts.h"
#include "cli/transcript_format.h"
#include "cli/transcript_reader.h"
#include "support/cli_fixture.h"

namespace {

const std::string kSuccessMessage = TranscriptMessage(
    "Tolvex Update v2.00", "\n Firmware upgraded! \n", MessageBoxAnswer::Ok);
const std::string kFramedExitLine = TranscriptLog("Exit Usb_UpdateThread\n");

class CliUpdateTest : public CliTest {};

struct SuccessCase {
    const char* name;
    std::string device;
    std::vector<ImageSectionSource> sections;
    std::string lastLine;  // what the worker's end leaves last in the transcript
};

// Test names and failure messages show the case by its name.
void PrintTo(const SuccessCase& c, std::ostream* os) { *os << c.name; }

class CliUpdateSuccessTest : public CliTest, public testing::WithParamInterface<SuccessCase> {};

// The framed worker ends with its exit line; the block driver's last act is RefreshDevice,
// which finds the controller again and enables the button.
TEST_P(CliUpdateSuccessTest, ExitsZeroWithTheWholeTranscript) {
    const SuccessCase& c = GetParam();
    const std::string image = WriteImage("image.dat", c.sections);
    const ChildResult result =
        Run({"update", image, "--device", c.device, "--yes", "--trace", Path("trace.txt")});

    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("Tolvex Update v2.00: Firmware upgraded!"), std::string::npos)
        << result.out;
    // Not a terminal: a line at each tenth reached, up to 100, and nothing of the dialog's reset
    // to 0 after the success line.
    std::vector<uint32_t> printed;
    for (size_t at = result.out.find("progress "); at != std::string::npos;
         at = result.out.find("progress ", at + 1)) {
        printed.push_back(static_cast<uint32_t>(std::stoul(result.out.substr(at + 9))));
    }
    ASSERT_FALSE(printed.empty()) << result.out;
    EXPECT_EQ(printed.back(), 100u) << result.out;
    for (size_t i = 0; i < printed.size(); ++i) {
        EXPECT_TRUE(printed[i] != 0 && printed[i] % 10 == 0) << printed[i];
        EXPECT_TRUE(i == 0 || printed[i] > printed[i - 1]) << result.out;
    }
    EXPECT_LT(result.out.rfind("progress "), result.out.find("Firmware upgraded!")) << result.out;

    const std::vector<std::string> trace = ReadTranscript(Path("trace.txt"));
    EXPECT_TRUE(TranscriptWellFormed(trace));
    EXPECT_EQ(CountLines(trace, TranscriptProgress(100)), 1u);
    EXPECT_EQ(CountLines(trace, kSuccessMessage), 1u);
    EXPECT_EQ(CountLines(trace, TranscriptChoose(image)), 1u);
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), c.lastLine);
}

const SuccessCase kSuccessCases[] = {
    {"FramedRow1", "sim:row1", {TestSection(105, 300)}, kFramedExitLine},
    {"BlockRow3", "sim:row3", {TestSection(105, 300)}, TranscriptButton(true)},
    {"BlockRow3TwoSections",
     "sim:row3,revision=5",
     {TestSection(105, 100, 0x1000, 0), TestSection(106, 120, 0x8000, 1)},
     TranscriptButton(true)},
};

INSTANTIATE_TEST_SUITE_P(Cli, CliUpdateSuccessTest, testing::ValuesIn(kSuccessCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What a bug report's transcript says of its run before any event: the program, the command
// line as it was started, and the controller each search found, of each row.
TEST_F(CliUpdateTest, TranscriptNamesTheRunAndTheControllerFound) {
    const struct {
        const char* device;
        std::string controller;  // the controller line's fields after its time
    } cases[] = {
        {"sim:row1", "sim:row1\t1\t1209\t000a\t1"},
        {"sim:row2", "sim:row2\t2\t1209\t000b\t2"},
        {"sim:row3", "sim:row3\t3\t1209\t000c\t3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        const std::vector<std::string> args = {"info", "--device", c.device, "--trace",
                                               Path("trace.txt")};
        const ChildResult result = Run(args);
        ASSERT_TRUE(result.exited) << result.err;
        EXPECT_EQ(result.exitCode, 0) << result.err;
        std::vector<std::string> command = {kCli};
        command.insert(command.end(), args.begin(), args.end());

        std::string refusal;
        const std::optional<TranscriptContents> read =
            ReadTranscriptLines(ReadLines(Path("trace.txt")), &refusal);
        ASSERT_TRUE(read) << refusal;
        EXPECT_EQ(read->program, "tolvex-cli " TOLVEX_VERSION);
        EXPECT_EQ(read->command, TranscriptCommand(command));
        std::vector<std::string> found;
        for (const std::string& line : read->events) {
            if (line.starts_with("controller\t")) {
                found.push_back(line.substr(line.find('\t', 11) + 1));
            }
        }
        EXPECT_EQ(found, std::vector<std::string>{c.controller}) << "info searches once";
    }
}

// Without a terminal nobody can confirm: the confirmation is answered Cancel, as closing the
// box would, and the selection step logs it.
TEST_F(CliUpdateTest, NoTerminalAndNoYesCancelsTheConfirmation) {
    const std::string image = WriteImage("image.dat", {TestSection(105, 64)});
    for (const char* device : {"sim:row1", "sim:row3"}) {
        SCOPED_TRACE(device);
        const ChildResult result = Run({"update", image, "--device", device, "--log",
                                        Path("log.txt"), "--trace", Path("trace.txt")});
        ASSERT_TRUE(result.exited);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find("cancelled"), std::string::npos) << result.err;
        EXPECT_EQ(LineCount(result.err), 1u) << result.err;
        // Nothing was sent, so the simulated controller has nothing to say about the image.
        EXPECT_EQ(result.out.find("Simulated controller:"), std::string::npos) << result.out;

        const std::vector<std::string> log = ReadLines(Path("log.txt"));
        EXPECT_EQ(std::count(log.begin(), log.end(), "MessageBox == IDCANCEL"), 1) << "log";
        const std::vector<std::string> trace = ReadTranscript(Path("trace.txt"));
        EXPECT_EQ(CountLines(trace, TranscriptLog("MessageBox == IDCANCEL\n")), 1u);
        EXPECT_EQ(CountLines(trace, TranscriptProgress(100)), 0u);
        const bool cancelAnswered = std::any_of(trace.begin(), trace.end(), [](const std::string& l) {
            return l.starts_with("message\t") && l.ends_with("\tcancel");
        });
        EXPECT_TRUE(cancelAnswered);
    }
}

TEST_F(CliUpdateTest, UnreadableImageEndsBeforeTheControllerIsTouched) {
    const ChildResult result = Run({"update", Path("missing.dat"), "--device", "sim:row1",
                                    "--trace", Path("trace.txt")});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(LineCount(result.err), 1u) << result.err;
    EXPECT_NE(result.err.find(Path("missing.dat")), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("No such file"), std::string::npos) << result.err;
    for (const std::string& line : ReadTranscript(Path("trace.txt"))) {
        EXPECT_FALSE(line.starts_with("W\t")) << "nothing may be sent: " << line;
    }
}

struct EndCase {
    const char* name;
    std::string device;
    std::string sentence;  // the one sentence on standard error
    bool resetHint;        // the controller was sent part of the image
    // What the simulated controller is said to hold; empty: nothing, as it was sent nothing.
    std::string holds;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class CliUpdateEndTest : public CliTest, public testing::WithParamInterface<EndCase> {};

// Every way an update ends is said in one sentence, with the reset hint only where the
// controller may hold part of an image, and the simulated controller's own account of what it
// holds, never the updater's belief.
TEST_P(CliUpdateEndTest, SaysHowItEndedAndWhatTheControllerHolds) {
    const EndCase& c = GetParam();
    const std::string image = WriteImage("image.dat", {TestSection(105, 300)});
    const ChildResult result = Run({"update", image, "--device", c.device, "--yes"});
    ASSERT_TRUE(result.exited) << result.err;
    // A script tells "may be half updated" from "holds what it held" by the status alone.
    EXPECT_EQ(result.exitCode, c.resetHint ? 4 : 1);
    const std::string hint = LoadText(TXT_RESET_HINT);
    const std::string expected =
        "tolvex-cli: " + c.sentence + "\n" + (c.resetHint ? hint + "\n" : std::string());
    EXPECT_EQ(result.err, expected);
    if (c.holds.empty()) {
        EXPECT_EQ(result.out.find("Simulated controller:"), std::string::npos) << result.out;
    } else {
        EXPECT_NE(result.out.find("Simulated controller: " + c.holds), std::string::npos)
            << result.out;
    }
}

const EndCase kEndCases[] = {
    {"Removed", "sim:row3,unplug-at=block.3", "The controller was removed during the update.",
     true, "does not hold this image"},
    {"Refused", "sim:row3,refuse=commit", "The controller refused the update.", true,
     "does not hold this image"},
    {"NoAnswer", "sim:row1,silent-from=data.4", "The controller stopped answering.", true,
     "does not hold this image"},
    {"RefusedBeforeAnythingWasWritten", "sim:row1,refuse=update-start",
     "The controller refused the update.", false, ""},
    // Every try of the block is a write the system fails (after 300 ms here, 5 s on a kernel);
    // the framed protocol ends at its first frame not taken.
    {"StalledBlock", "sim:row3,stall-from=block.3,stall-write-ms=300",
     "The update could not be sent to the controller at sim:row3.", true,
     "does not hold this image"},
    {"StalledFramed", "sim:row1,stall-from=data.4,stall-write-ms=300",
     "The update could not be sent to the controller at sim:row1.", true,
     "does not hold this image"},
};

INSTANTIATE_TEST_SUITE_P(Cli, CliUpdateEndTest, testing::ValuesIn(kEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The framed protocol sends the first section in whole pieces of 32 bytes, the last one with what
// lies behind the section in the file: bytes that are no section do not keep the controller from
// holding the image, and what it holds is judged by those pieces.
TEST_F(CliUpdateTest, FramedImageWithBytesBehindItsSectionIsHeld) {
    const std::string image =
        WriteFile("image.dat", ImageBytes({TestSection(105, 100)}, PayloadBytes(10, 7)));
    const ChildResult result = Run({"update", image, "--device", "sim:row1", "--yes"});
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("Firmware upgraded!"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Simulated controller: holds exactly this image (section 1 at "
                              "0x00001000, 100 bytes: intact, signed, committed)"),
              std::string::npos)
        << result.out;
}

// The removal's notification comes while the worker owns the link, which the dialog ignores; as
// in the window it is delivered once the worker has ended, so the transcript ends with its effect
// every time and not only when this thread happened to come to it late.
TEST_F(CliUpdateTest, RemovalDuringTheUpdateIsDeliveredOnceTheWorkerHasEnded) {
    const std::string image = WriteImage("image.dat", {TestSection(105, 3000)});
    for (int run = 0; run < 3; ++run) {
        const ChildResult result = Run({"update", image, "--device", "sim:row3,unplug-after=20",
                                        "--yes", "--trace", Path("trace.txt")});
        ASSERT_TRUE(result.exited) << result.err;
        EXPECT_EQ(result.exitCode, 4);
        const std::vector<std::string> trace = ReadTranscript(Path("trace.txt"));
        ASSERT_GE(trace.size(), 3u);
        EXPECT_EQ(trace[trace.size() - 3], "button\t0") << "run " << run;
        EXPECT_EQ(trace[trace.size() - 1], "caption\t" + LoadText(TXT_CAPTION)) << "run " << run;
    }
}

// The failure reply comes after the update's start: the controller may hold part of the image.
TEST_F(CliUpdateTest, FailureReplyOfTheControllerExitsFour) {
    const std::string image = WriteImage("image.dat", {TestSection(105, 300)});
    const ChildResult result = Run({"update", image, "--device", "sim:row1,error-at=3", "--yes"});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_NE(result.out.find("Tolvex Update v2.00: Firmware update failure"), std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("Firmware upgraded!"), std::string::npos);
}

// Ctrl-C in the middle of a slow transfer: the worker is told to stop and ends by its own way
// out, so the transcript ends with its exit line; the reset hint tells the user what next.
TEST_F(CliUpdateTest, CtrlCStopsTheUpdateCleanly) {
    const std::string image = WriteImage("image.dat", {TestSection(105, 32 * 200)});
    CChildProcess child(kCli, {"update", image, "--device", "sim:row1,latency=20", "--yes",
                               "--trace", Path("trace.txt")});
    const bool transferring = child.WaitForOutput(TransferStarted, kBoundMs);
    ASSERT_TRUE(transferring) << "no progress before the bound";
    child.Signal(SIGINT);
    const ChildResult result = child.Wait(kBoundMs);

    ASSERT_TRUE(result.exited) << "killed or hung; stderr: " << result.err;
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_NE(result.err.find(LoadText(TXT_RESET_HINT)), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("progress 100"), std::string::npos) << "stopped before the end";

    const std::vector<std::string> trace = ReadTranscript(Path("trace.txt"));
    EXPECT_TRUE(TranscriptWellFormed(trace));
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), kFramedExitLine);
    // Stopped by the flag, the window's own way: no failure message, only the confirmation.
    const size_t messages = std::count_if(trace.begin(), trace.end(),
                                          [](const std::string& l) { return l.starts_with("message\t"); });
    EXPECT_EQ(messages, 1u);
}

}  // namespace
