// Golden transcripts: whole runs of the dialog's logic against the simulated controllers
// (start-up, clicks, every worker to its end), each compared line for line with a file recorded
// before, tests/golden/<run>.txt. They guard work that must change no behaviour (the update's
// state moved into an object per protocol, globals removed, code moved between folders): any
// difference in what the user is shown, what is logged, or what goes over the wire, in what
// order, fails the run and names the first line that differs.
//
// A file holds the run's transcript (SimDialogRun::Transcript): the view's events and log lines,
// then the reports on the wire, each stream in its own order, with a line where each step began.
//
// Recording anew, after a change that is meant to change behaviour:
//   TOLVEX_GOLDEN_RECORD=1 build/tests/app_tests --gtest_filter='Runs/GoldenTranscriptTest.*'
// (or TOLVEX_GOLDEN_RECORD=1 ctest --test-dir build -R GoldenTranscript) writes the files instead
// of comparing (each run then reports itself skipped: nothing was compared). Read `git diff
// tests/golden` before committing them. Without the variable, a missing file is a failure.
//
// Why the runs come out the same every time:
// - No controller here has a reply delay or a fault that goes by the clock (latency, late, hold,
//   erase-ms, stall): the simulated controller queues its answer before the write that asked for
//   it returns, so each read of the host finds what it finds however loaded the machine is. The
//   pauses are real, short sleeps; none decides what a read finds.
// - Only the calling thread and the one worker or query it waits for touch the view, one at a
//   time; the timers RecordingView is asked for never tick (only their start and kill are
//   recorded), so no type-80 frame comes from a timer.
// - What differs between runs is left out: the image files' paths (read "<image N>"), the wire
//   log's time stamps. No log line here carries a time measured; those that name milliseconds
//   name a configured bound.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/image_builder.h"
#include "support/short_timings.h"
#include "support/sim_dialog_run.h"

namespace {

// The product's pauses cut short; the framed bounds stay the product's (replies come at once, so
// none is reached).
UpdateTimings GoldenTimings() {
    return ShortTimings();
}

// One section of `length` bytes for the framed controllers (rows 1 and 2), version 1.05 against
// the controller's 1.10: every 32 bytes make one data frame.
std::vector<uint8_t> FramedImage(size_t length) {
    return ImageBytes({PatternSection(105, length, 7)});
}

TestSection BlockSection(uint32_t version, uint32_t address, uint16_t targetArea, size_t length,
                         uint8_t seed) {
    return PatternSectionAt(version, address, length, seed, targetArea);
}

// One section of 100 bytes for the row-3 controller: blocks of 46, 46 and 8 bytes.
std::vector<uint8_t> BlockImage(uint32_t version = 0x6E) {
    return ImageBytes({BlockSection(version, 0x08004000, 1, 100, 7)});
}

struct GoldenRun {
    const char* name;    // the file is tests/golden/<name>.txt
    const char* device;  // the controller plugged in at the start, as --device names it
    const char* about;   // what the run shows; the file's first line
    std::function<void(SimDialogRun&)> steps;
};

void PrintTo(const GoldenRun& run, std::ostream* os) {
    *os << run.name;
}

const GoldenRun kRuns[] = {
    {"Row1StartUpVersionQuery", "sim:row1",
     "row 1 start-up alone: the version query and its reply in the caption",
     [](SimDialogRun& run) { run.StartUp(); }},
    {"Row3StartUpInformationQuery", "sim:row3,version=0x0002006E,revision=5",
     "row 3 start-up alone: both information records read, version beta and revision in the "
     "caption",
     [](SimDialogRun& run) { run.StartUp(); }},
    {"Row1FramedUpgraded", "sim:row1",
     "row 1 framed update of 96 bytes: begin, three data frames, App_Serial, end, Firmware "
     "upgraded!",
     [](SimDialogRun& run) {
         run.StartUp();
         run.Click(FramedImage(96));
     }},
    {"Row3TwoSectionsUpgraded", "sim:row3",
     "row 3 block update of two sections, the second in the area addressed with bit 31: each "
     "started, written, signed and committed, then the finish, Firmware upgraded!",
     [](SimDialogRun& run) {
         run.StartUp();
         run.Click(ImageBytes({BlockSection(0x6E, 0x08004000, 1, 100, 7),
                               BlockSection(0x6F, 0x00010000, 0, 60, 9)}));
     }},
    {"Row2Type80AndBootMode", "sim:row2,serial=0x11111111:0x22222222:0x3333333F,firmware-type=7",
     "row 2: the type-80 frame at start-up; a click sends the update start, and the verification "
     "id ends it with the boot-mode message, without a file choice",
     [](SimDialogRun& run) {
         run.StartUp();
         run.Click(std::nullopt);
     }},
    {"Row1ErrorReply", "sim:row1,error-at=2",
     "row 1: the second data frame answered with error command 21; the update fails there",
     [](SimDialogRun& run) {
         run.StartUp();
         run.Click(FramedImage(160));
     }},
    {"Row3BlockRefused", "sim:row3,refuse-block=2,refuse-times=3",
     "row 3: the second block refused on each of its three tries; the update ends refused, "
     "nothing committed",
     [](SimDialogRun& run) {
         run.StartUp();
         run.Click(BlockImage());
     }},
    {"Row1RemovedMidUpdate", "sim:row1,unplug-after=5",
     "row 1: the controller drops off the bus after the second data frame (output report 5 with "
     "the start-up query); the update fails, the button ends disabled",
     [](SimDialogRun& run) {
         run.StartUp();
         run.Click(FramedImage(160));
     }},
    {"Row3RemovedMidUpdate", "sim:row3,unplug-after=5",
     "row 3: the controller drops off the bus after the second block (output report 5 with the "
     "two information requests); the update ends removed, the button disabled",
     [](SimDialogRun& run) {
         run.StartUp();
         run.Click(BlockImage());
     }},
    {"Row3BusyStart", "sim:row3,busy=2",
     "row 3: the start answered busy twice, sent again after each, then taken; the update "
     "succeeds",
     [](SimDialogRun& run) {
         run.StartUp();
         run.Click(BlockImage());
     }},
    {"Row1ConfirmationCancelled", "sim:row1",
     "row 1: the version confirmation answered Cancel; no begin frame goes out",
     [](SimDialogRun& run) {
         run.StartUp();
         run.Click(FramedImage(96), MessageBoxAnswer::Cancel);
     }},
    {"Row3FileChoiceCancelled", "sim:row3",
     "row 3: the file choice cancelled; nothing is sent after the start-up query",
     [](SimDialogRun& run) {
         run.StartUp();
         run.Click(std::nullopt);
     }},
    {"Row3TwoUpdatesOneDialog", "sim:row3,serial=0x0BADC0D1:0x0BADC0D2:0x0BADC0D3",
     "row 3: two updates on one dialog, the second with another version; both send the "
     "App_Serial derived from the serial the start-up query read, and both succeed",
     [](SimDialogRun& run) {
         run.StartUp();
         run.Click(BlockImage(0x6E));
         run.Click(BlockImage(0x6F));
     }},
    {"Row2ThenRow1OneDialog", "sim:row2,serial=0x11111111:0x22222222:0x3333333F",
     "row 2 (boot mode) replaced by row 1 on one dialog: the row-1 update sends the App_Serial "
     "derived from the serial of row 2's verification id",
     [](SimDialogRun& run) {
         run.StartUp();
         run.Click(std::nullopt);
         run.Replace(2, "sim:row1,serial=0x5A170001:0x5A170002:0x5A170003");
         run.Click(FramedImage(96));
     }},
    {"Row3ThenRow1OneDialog", "sim:row3,serial=0x0BADC0D1:0x0BADC0D2:0x0BADC0D3",
     "row 3 updated, then replaced by row 1 on one dialog: the row-1 update logs the App_Serial "
     "words of the row-3 update before it and sends the same words, derived from the serial of "
     "row 3's record",
     [](SimDialogRun& run) {
         run.StartUp();
         run.Click(BlockImage());
         run.Replace(3, "sim:row1,serial=0x5A170001:0x5A170002:0x5A170003");
         run.Click(FramedImage(96));
     }},
};

std::string GoldenPath(const GoldenRun& run) {
    return std::string(TOLVEX_GOLDEN_DIR) + "/" + run.name + ".txt";
}

bool Recording() {
    const char* record = std::getenv("TOLVEX_GOLDEN_RECORD");
    return record != nullptr && std::string(record) == "1";
}

// The file's lines. A line end of CR LF counts as LF: a checkout that turned the file's line ends
// into Windows ones still compares equal.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// Empty when equal; else the first line that differs, numbered from 1, in both, with the line
// before it for its place, and both lengths.
std::string FirstDifference(const std::vector<std::string>& golden,
                            const std::vector<std::string>& run) {
    size_t i = 0;
    while (i < golden.size() && i < run.size() && golden[i] == run[i]) {
        ++i;
    }
    if (i == golden.size() && i == run.size()) {
        return {};
    }
    const auto lineOf = [i](const std::vector<std::string>& lines) {
        return i < lines.size() ? lines[i] : std::string("<end of file>");
    };
    std::ostringstream text;
    text << "first difference at line " << i + 1 << " (golden " << golden.size()
         << " lines, this run " << run.size() << "):\n";
    if (i > 0) {
        text << "  both     " << i << ": " << golden[i - 1] << "\n";
    }
    text << "  golden   " << i + 1 << ": " << lineOf(golden) << "\n";
    text << "  this run " << i + 1 << ": " << lineOf(run) << "\n";
    return text.str();
}

class GoldenTranscriptTest : public testing::TestWithParam<GoldenRun> {};

TEST_P(GoldenTranscriptTest, RunMatchesItsRecording) {
    const GoldenRun& golden = GetParam();
    SimDialogRun run(golden.device, GoldenTimings());
    golden.steps(run);
    ASSERT_FALSE(HasFailure()) << "the run did not complete; nothing compared";

    std::vector<std::string> lines = {std::string("# ") + golden.name + ": " + golden.about,
                                      std::string("# device: ") + golden.device};
    const std::vector<std::string> transcript = run.Transcript();
    lines.insert(lines.end(), transcript.begin(), transcript.end());
    ASSERT_FALSE(HasFailure()) << "the transcript is not whole; nothing compared";
    const std::string path = GoldenPath(golden);

    if (Recording()) {
        // Binary: LF line ends on every system, so a file recorded under Windows is the same.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines) {
            out << line << '\n';
        }
        out.close();
        ASSERT_TRUE(out) << "cannot write " << path;
        GTEST_SKIP() << "recorded " << path;
    }

    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "no golden transcript " << path
                    << "; record it with TOLVEX_GOLDEN_RECORD=1 (see the top of this test file)";
    std::ostringstream text;
    text << in.rdbuf();
    const std::string difference = FirstDifference(LinesOf(text.str()), lines);
    if (!difference.empty()) {
        ADD_FAILURE() << path << ": " << difference;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, GoldenTranscriptTest, testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
