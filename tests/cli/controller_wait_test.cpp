// A wait for the controller made visible: the console view tells from the reports the device link
// moves how long the controller has kept it waiting, and says so once that passes two seconds,
// counted beside the bar on a terminal, in one line elsewhere. Time is the test's own clock; the
// loop's timer is stood in for by calling the look it makes.
#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/console_view.h"
#include "cli/counted_line.h"
#include "cli/event_loop.h"
#include "cli/progress_bar.h"
#include "cli/transcript.h"
#include "support/cli_fixture.h"

namespace {

const uint8_t kRequest[] = {0x00, 0x05, 0x03};
const uint8_t kAnswer[] = {0x00, 0x00, 0x05};

enum class Mode {
    Terminal,     // a single update on a terminal: the bar and the count share a line
    Pipe,         // a single update in a pipe: one line per wait
    LaneCounted,  // one of several on a terminal: the count goes beside the lane's bar
    LaneLine,     // one of several in a pipe: one "[N] ..." line per wait
};

enum class Step {
    Request,      // an output report goes out
    Answer,       // an input report comes in
    Look,         // the loop's timer looks at the wait
    Progress,     // the dialog moves the bar to `value`
    Box,          // a message box of the dialog
    ExchangeEnds, // the exchange the view waited for is over
};

struct Event {
    int64_t atMs;
    Step step;
    uint32_t value = 0;
};

struct WaitCase {
    const char* name;
    Mode mode;
    std::vector<Event> events;
    std::string printed;                // what the view printed (Terminal, Pipe)
    std::vector<std::string> laneCalls; // what went to the lane's callbacks (the lane modes)
};

// Test names and failure messages show the case by its name.
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

// Everything written to a temporary file.
std::string ReadBackAndClose(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int ch; (ch = std::fgetc(file)) != EOF;) text += static_cast<char>(ch);
    std::fclose(file);
    return text;
}

std::string Bar(uint32_t position) { return RenderProgressBar(position); }
std::string Spaces(size_t count) { return std::string(count, ' '); }

const std::string kCounted2 = "Waiting for the controller to answer: 2 s";
const std::string kCounted3 = "Waiting for the controller to answer: 3 s";
const std::string kLine = "Waiting for the controller to answer.";

class CliControllerWaitTest : public CliTest, public testing::WithParamInterface<WaitCase> {
protected:
    CEventLoop m_Loop;
    int64_t m_NowMs = 0;
};

TEST_P(CliControllerWaitTest, ShownOnlyWhileTheControllerKeepsTheUpdaterWaiting) {
    const WaitCase& c = GetParam();
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    std::vector<std::string> laneCalls;
    ConsoleViewOptions options;
    options.out = out;
    options.progressBar = c.mode == Mode::Terminal;
    options.clockMs = [this] { return m_NowMs; };
    if (c.mode == Mode::LaneCounted || c.mode == Mode::LaneLine) {
        options.laneLine = [&](const std::string& line) { laneCalls.push_back("line " + line); };
        options.laneProgress = [&](uint32_t position) {
            laneCalls.push_back("progress " + std::to_string(position));
        };
    }
    if (c.mode == Mode::LaneCounted) {
        options.laneWait = [&](const std::string& text) { laneCalls.push_back("wait " + text); };
    }
    std::string reason;
    const std::unique_ptr<CTranscript> transcript = CTranscript::Create(Path("trace.txt"), {}, {}, &reason);
    CConsoleView view(m_Loop, transcript.get(), options);
    size_t reports = 0;
    for (const Event& event : c.events) {
        m_NowMs = event.atMs;
        switch (event.step) {
            case Step::Request:
                view.TraceSink()->OnOutputReport(kRequest, sizeof kRequest);
                ++reports;
                break;
            case Step::Answer:
                view.TraceSink()->OnInputReport(kAnswer, sizeof kAnswer);
                ++reports;
                break;
            case Step::Look:
                view.ShowControllerWait();
                break;
            case Step::Progress:
                view.SetProgress(event.value);
                break;
            case Step::Box:
                view.MessageBox("Firmware update failure\n", "Tolvex Update v2.00", MessageBoxButtons::Ok);
                break;
            case Step::ExchangeEnds:
                view.RunModalUntil([] { return true; });
                break;
        }
    }
    const std::string printed = ReadBackAndClose(out);
    EXPECT_EQ(printed, c.printed);
    EXPECT_EQ(laneCalls, c.laneCalls);
    // The transcript behind the view still gets every report.
    size_t traced = 0;
    for (const std::string& line : ReadTranscript(Path("trace.txt"))) {
        traced += line.starts_with("W\t") || line.starts_with("R\t") ? 1 : 0;
    }
    EXPECT_EQ(traced, reports);
}

const WaitCase kWaitCases[] = {
    // Two seconds are an ordinary exchange: a block's pause and acknowledgement, a start.
    {"ShortWaitSaysNothing", Mode::Pipe,
     {{0, Step::Request}, {1999, Step::Look}, {2100, Step::Answer}, {2500, Step::Look}}, "", {}},
    // Nothing is out between an answer and the next request: a pause is not a wait.
    {"PauseAfterAnAnswerIsNoWait", Mode::Pipe,
     {{0, Step::Request}, {10, Step::Answer}, {5000, Step::Look}}, "", {}},
    // One line per wait, however long it lasts; the next wait gets its own.
    {"PipeSaysEachWaitOnce", Mode::Pipe,
     {{0, Step::Request}, {2000, Step::Look}, {3000, Step::Look}, {9000, Step::Look},
      {9100, Step::Answer}, {9200, Step::Request}, {9300, Step::Request}, {11300, Step::Look}},
     kLine + "\n" + kLine + "\n", {}},
    // Requests sent again while nothing answers keep the wait that the first one opened.
    {"RepeatedRequestsKeepCounting", Mode::Pipe,
     {{0, Step::Request}, {1500, Step::Request}, {2000, Step::Look}}, kLine + "\n", {}},
    // Beside the bar, counted each second, and taken off (padded over) when the answer comes.
    {"TerminalCountsBesideTheBar", Mode::Terminal,
     {{0, Step::Progress, 50}, {0, Step::Request}, {2100, Step::Look}, {2900, Step::Look},
      {3000, Step::Look}, {3200, Step::Answer}, {3250, Step::Look}, {3300, Step::Progress, 51}},
     "\r" + Bar(50) + "\r" + Bar(50) + "  " + kCounted2 + "\r" + Bar(50) + "  " + kCounted3 + "\r" +
         Bar(50) + Spaces(2 + kCounted3.size()) + "\r" + Bar(51),
     {}},
    // Before the first bar (a query) the count stands alone, and leaves an empty line behind.
    {"TerminalWithoutABar", Mode::Terminal,
     {{0, Step::Request}, {2500, Step::Look}, {2600, Step::Answer}, {2700, Step::Look}},
     "\r" + kCounted2 + "\r" + Spaces(kCounted2.size()) + "\r", {}},
    // A message box below a count would read as the wait going on: the count goes first.
    {"BoxTakesTheCountOff", Mode::Terminal,
     {{0, Step::Progress, 20}, {0, Step::Request}, {2000, Step::Look}, {2400, Step::Box}},
     "\r" + Bar(20) + "\r" + Bar(20) + "  " + kCounted2 + "\r" + Bar(20) +
         Spaces(2 + kCounted2.size()) + "\nTolvex Update v2.00: Firmware update failure\n",
     {}},
    // App_Serial, the end frame and the type-80 frame have no answer: the exchange's end closes
    // the wait they leave open.
    {"ExchangeEndClosesTheWait", Mode::Terminal,
     {{0, Step::Request}, {2000, Step::Look}, {2100, Step::ExchangeEnds}, {5000, Step::Look}},
     "\r" + kCounted2 + "\r" + Spaces(kCounted2.size()) + "\r", {}},
    {"LaneCountedBesideItsBar", Mode::LaneCounted,
     {{0, Step::Request}, {2000, Step::Look}, {3000, Step::Look}, {3100, Step::Answer},
      {3200, Step::Look}},
     "", {"wait " + kCounted2, "wait " + kCounted3, "wait "}},
    {"LaneLineOncePerWait", Mode::LaneLine,
     {{0, Step::Request}, {2000, Step::Look}, {3000, Step::Look}, {3100, Step::Answer}},
     "", {"line " + kLine}},
};

INSTANTIATE_TEST_SUITE_P(Cli, CliControllerWaitTest, testing::ValuesIn(kWaitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The screen is cleared as soon as the answer comes, not at the next look: the answer to a wait
// on screen tells the UI thread once, from the reading thread.
TEST(CliControllerWaitNotice, AnswerToAShownWaitWakesTheScreenOnce) {
    int64_t now = 0;
    CControllerWait wait(nullptr, [&now] { return now; });
    int notices = 0;
    wait.SetAnsweredNotice([&notices] { ++notices; });
    wait.OnOutputReport(kRequest, sizeof kRequest);
    wait.OnInputReport(kAnswer, sizeof kAnswer);
    EXPECT_EQ(notices, 0) << "a wait nobody saw needs no clearing";
    wait.OnOutputReport(kRequest, sizeof kRequest);
    now = 2500;
    EXPECT_EQ(wait.Now().waitedMs, 2500);
    wait.NoteShown();
    wait.OnInputReport(kAnswer, sizeof kAnswer);
    wait.OnInputReport(kAnswer, sizeof kAnswer);
    EXPECT_EQ(notices, 1);
    EXPECT_FALSE(wait.Now().waiting);
}

// The user's time at a prompt is not the controller's: a request still out counts from the answer.
TEST(CliControllerWaitNotice, RestartCountsFromNow) {
    int64_t now = 0;
    CControllerWait wait(nullptr, [&now] { return now; });
    wait.OnOutputReport(kRequest, sizeof kRequest);
    now = 30000;
    wait.Restart();
    now = 31000;
    EXPECT_EQ(wait.Now().waitedMs, 1000);
}

struct CountedLineCase {
    const char* name;
    bool terminal;
    std::vector<int64_t> looks;  // ms waited at each look
    std::string printed;         // after the looks and the line's end
};

void PrintTo(const CountedLineCase& c, std::ostream* os) { *os << c.name; }

class CliCountedLineTest : public testing::TestWithParam<CountedLineCase> {};

const std::string kPlugged = "Waiting up to 60 s for a controller to be plugged in...";

// --wait: the seconds counted after the sentence on a terminal; a pipe keeps the one line.
TEST_P(CliCountedLineTest, CountsInPlaceOnlyOnATerminal) {
    const CountedLineCase& c = GetParam();
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        CCountedLine line(out, c.terminal, kPlugged);
        for (const int64_t waited : c.looks) {
            line.Show(waited);
        }
    }
    const std::string printed = ReadBackAndClose(out);
    EXPECT_EQ(printed, c.printed);
}

const CountedLineCase kCountedLineCases[] = {
    {"PipeGetsTheSentenceOnce", false, {1000, 2000, 9000}, kPlugged + "\n"},
    // No "0 s", one drawing per second however often it looks, and the end leaves the sentence
    // as a pipe has it.
    {"TerminalCountsEachSecond", true, {250, 1000, 1250, 1750, 2000, 12000},
     "\r" + kPlugged + "\r" + kPlugged + " 1 s\r" + kPlugged + " 2 s\r" + kPlugged + " 12 s\r" +
         kPlugged + Spaces(5) + "\n"},
};

INSTANTIATE_TEST_SUITE_P(Cli, CliCountedLineTest, testing::ValuesIn(kCountedLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
