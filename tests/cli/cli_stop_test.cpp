// What ends an update from outside, through the tolvex-cli process: Ctrl-C, SIGTERM, SIGHUP and
// a reader of standard output that went away, at the confirmation prompt, during the start-up
// query and during each protocol's transfer.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <thread>

#include "text/texts.h"
#include "cli/transcript_format.h"
#include "support/cli_fixture.h"

namespace {

enum class Moment {
    Prompt,    // the confirmation is being asked at a terminal
    StartUp,   // the start-up query of a slow controller is under way
    Transfer,  // image data is going out
    Busy,      // the controller answers the section start busy (it erases, for as long as it says)
};

// 0 stands for "the reader of standard output went away".
constexpr int kCloseOutput = 0;

struct StopCase {
    const char* name;
    int signal;
    Moment moment;
    std::string device;
    std::string errors;    // all of standard error
    std::string lastLine;  // the worker's last line in the transcript; empty: not checked
    // 5: the user's interrupt before anything was sent; 4: part of the image was sent, so the
    // controller may be half updated (a closed output too); 1: a closed output before that.
    int status;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class CliStopTest : public CliTest, public testing::WithParamInterface<StopCase> {
protected:
    // True once the transcript shows a report written to the controller.
    bool QuerySent() const {
        const std::vector<std::string> trace = TranscriptSoFar(Path("trace.txt"));
        return std::any_of(trace.begin(), trace.end(),
                           [](const std::string& line) { return line.starts_with("W\t"); });
    }

    bool WaitForMoment(CChildProcess& child, Moment moment) {
        switch (moment) {
            case Moment::Prompt:
                return child.WaitForOutput(
                    [](const std::string& out) { return out.ends_with("[y/N] "); }, kBoundMs);
            case Moment::StartUp:
                // Nothing is printed before the query has its answer: the transcript shows it.
                for (int waited = 0; waited < kBoundMs; waited += 5) {
                    if (QuerySent())
                        return true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                return false;
            case Moment::Transfer:
                return child.WaitForOutput(TransferStarted, kBoundMs);
            case Moment::Busy:
                // A reply of status 16 (busy) that echoes the start (4), as the transcript has it.
                for (int waited = 0; waited < kBoundMs; waited += 5) {
                    const std::vector<std::string> trace = TranscriptSoFar(Path("trace.txt"));
                    if (std::any_of(trace.begin(), trace.end(), [](const std::string& line) {
                            return line.starts_with("R\t00 00 05 10 00 04 00");
                        }))
                        return true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                return false;
        }
        return false;
    }
};

// Each ends by itself (the link is never cut, which would come 3 s after the first stop), with
// the documented sentences and exit status, and with the transcript complete.
TEST_P(CliStopTest, EndsAsDocumented) {
    const StopCase& c = GetParam();
    const std::string image = WriteImage("image.dat", {TestSection(105, 32 * 200)});
    std::vector<std::string> args = {"update", image,     "--device",
                                     c.device, "--trace", Path("trace.txt")};
    ChildOptions options;
    if (c.moment == Moment::Prompt) {
        options.terminalInput = true;
    } else {
        args.push_back("--yes");
    }
    CChildProcess child(kCli, args, options);
    ASSERT_TRUE(WaitForMoment(child, c.moment)) << "the moment never came";
    if (c.signal == kCloseOutput) {
        child.CloseOutput();
    } else {
        child.Signal(c.signal);
    }
    const ChildResult result = child.Wait(kBoundMs);

    ASSERT_TRUE(result.exited) << "killed or hung; stderr: " << result.err;
    EXPECT_EQ(result.exitCode, c.status);
    // A controller sent a start may have erased part of its flash, busy or not.
    const bool hinted = c.moment == Moment::Transfer || c.moment == Moment::Busy;
    EXPECT_EQ(result.err, c.errors + (hinted ? LoadText(TXT_RESET_HINT) + "\n" : std::string()));
    EXPECT_EQ(result.out.find("progress 100"), std::string::npos) << "stopped before the end";

    const std::vector<std::string> trace = ReadTranscript(Path("trace.txt"));
    EXPECT_TRUE(TranscriptWellFormed(trace));
    for (const std::string& line : trace) {
        EXPECT_EQ(line.find("link to the controller cut"), std::string::npos) << line;
    }
    if (!c.lastLine.empty()) {
        ASSERT_FALSE(trace.empty());
        EXPECT_EQ(trace.back(), c.lastLine);
    }
    if (c.moment != Moment::Transfer) {
        EXPECT_EQ(CountLines(trace, TranscriptProgress(1)), 0u) << "no image data may be sent";
    }
}

// The reset hint is put behind these when the test runs: the texts are loaded only then.
const std::string kInterrupted =
    "Stopping the update (Ctrl-C again cuts the link to the controller at once).\n"
    "tolvex-cli: The update was interrupted.\n";
const std::string kInterruptedByOutput =
    "Stopping the update: its output was closed.\n"
    "tolvex-cli: The update was interrupted.\n";
// A controller that answers busy is getting ready, not silent: the sentence says so.
const std::string kInterruptedWhileBusy =
    "Stopping the update (Ctrl-C again cuts the link to the controller at once).\n"
    "tolvex-cli: The update was interrupted while the controller was still busy getting ready "
    "for it.\n";
const std::string kCancelled = "tolvex-cli: The update was cancelled.\n";
const std::string kBeforeStart = "tolvex-cli: Interrupted before the update started.\n";
const std::string kOutputBeforeStart =
    "tolvex-cli: The update did not start: its output was closed.\n";
const std::string kFramedExit = TranscriptLog("Exit Usb_UpdateThread\n");
const std::string kBlockEnd = TranscriptButton(true);

const StopCase kStopCases[] = {
    {"SigintAtThePrompt", SIGINT, Moment::Prompt, "sim:row1", kCancelled, "", 5},
    {"SigtermAtThePrompt", SIGTERM, Moment::Prompt, "sim:row3", kCancelled, "", 5},
    {"SighupAtThePrompt", SIGHUP, Moment::Prompt, "sim:row1", kCancelled, "", 5},
    {"SigintDuringTheQuery", SIGINT, Moment::StartUp, "sim:row3,latency=300", kBeforeStart, "", 5},
    {"SigtermDuringTheQuery", SIGTERM, Moment::StartUp, "sim:row1,latency=300", kBeforeStart, "", 5},
    {"SighupDuringTheQuery", SIGHUP, Moment::StartUp, "sim:row3,latency=300", kBeforeStart, "", 5},
    {"OutputClosedDuringTheQuery", kCloseOutput, Moment::StartUp, "sim:row1,latency=300",
     kOutputBeforeStart, "", 1},
    {"SigtermDuringFramedTransfer", SIGTERM, Moment::Transfer, "sim:row1,latency=20", kInterrupted,
     kFramedExit, 4},
    {"SighupDuringFramedTransfer", SIGHUP, Moment::Transfer, "sim:row1,latency=20", kInterrupted,
     kFramedExit, 4},
    {"OutputClosedDuringFramedTransfer", kCloseOutput, Moment::Transfer, "sim:row1,latency=20",
     kInterruptedByOutput, kFramedExit, 4},
    {"SigintDuringBlockTransfer", SIGINT, Moment::Transfer, "sim:row3,latency=20", kInterrupted,
     kBlockEnd, 4},
    {"SigtermDuringBlockTransfer", SIGTERM, Moment::Transfer, "sim:row3,latency=20", kInterrupted,
     kBlockEnd, 4},
    {"SighupDuringBlockTransfer", SIGHUP, Moment::Transfer, "sim:row3,latency=20", kInterrupted,
     kBlockEnd, 4},
    {"SigintWhileTheControllerIsBusy", SIGINT, Moment::Busy, "sim:row3,busy=100000",
     kInterruptedWhileBusy, "", 4},
    {"OutputClosedDuringBlockTransfer", kCloseOutput, Moment::Transfer, "sim:row3,latency=20",
     kInterruptedByOutput, kBlockEnd, 4},
};

INSTANTIATE_TEST_SUITE_P(Cli, CliStopTest, testing::ValuesIn(kStopCases),
                         [](const auto& info) { return std::string(info.param.name); });

class CliClosedOutputTest : public CliTest {};

// `tolvex-cli info | head -0`: SIGPIPE does not end the program; the answer that could not be
// written is a failure, which a script sees in the exit status.
TEST_F(CliClosedOutputTest, AnAnswerThatCouldNotBeWrittenIsAFailure) {
    CChildProcess child(kCli, {"info", "--device", "sim:row3,latency=200"});
    child.CloseOutput();  // long before the slow controller's answer is printed
    const ChildResult result = child.Wait(kBoundMs);
    ASSERT_TRUE(result.exited) << "killed by a signal; stderr: " << result.err;
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "tolvex-cli: The output could not be written completely.\n");
}

}  // namespace
