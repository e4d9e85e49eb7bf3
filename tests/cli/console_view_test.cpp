// The console view: how the dialog's boxes, questions and progress look and are answered on a
// terminal or in a script.
#include <gtest/gtest.h>

#include <ostream>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "cli/console_view.h"
#include "cli/event_loop.h"
#include "cli/transcript.h"
#include "cli/transcript_format.h"
#include "support/cli_fixture.h"

namespace {

const std::string kCaption = "Tolvex Update v2.00";

class CliConsoleViewTest : public CliTest {
protected:
    CConsoleView& MakeView(ConsoleViewOptions options) {
        m_Out = std::tmpfile();
        options.out = m_Out;
        std::string reason;
        m_Transcript = CTranscript::Create(Path("trace.txt"), {}, {}, &reason);
        m_View = std::make_unique<CConsoleView>(m_Loop, m_Transcript.get(), options);
        return *m_View;
    }
    std::string Printed() {
        std::fflush(m_Out);
        std::rewind(m_Out);
        std::string text;
        for (int c; (c = std::fgetc(m_Out)) != EOF;) text += static_cast<char>(c);
        return text;
    }
    ~CliConsoleViewTest() override {
        if (m_Out != nullptr) std::fclose(m_Out);
    }

    CEventLoop m_Loop;
    std::FILE* m_Out = nullptr;
    std::unique_ptr<CTranscript> m_Transcript;
    std::unique_ptr<CConsoleView> m_View;
};

struct ConfirmCase {
    const char* name;
    ConfirmMode mode;
    const char* typed;  // what the user types at the prompt (Ask only); nullptr: end of input
    MessageBoxAnswer answer;
};

// Test names and failure messages show the case by its name.
void PrintTo(const ConfirmCase& c, std::ostream* os) { *os << c.name; }

class CliConfirmTest : public CliConsoleViewTest, public testing::WithParamInterface<ConfirmCase> {};

TEST_P(CliConfirmTest, ConfirmationAnswer) {
    const ConfirmCase& c = GetParam();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ConsoleViewOptions options;
    options.confirm = c.mode;
    options.promptFd = fds[0];
    CConsoleView& view = MakeView(options);
    if (c.typed != nullptr) {
        ASSERT_EQ(write(fds[1], c.typed, strlen(c.typed)), static_cast<ssize_t>(strlen(c.typed)));
    }
    close(fds[1]);

    EXPECT_EQ(view.MessageBox("Fw 1.05 and current is 1.02\n", kCaption, MessageBoxButtons::OkCancel),
              c.answer);
    close(fds[0]);
    EXPECT_EQ(view.CancelAnswered(), c.answer == MessageBoxAnswer::Cancel);
    const std::string printed = Printed();
    EXPECT_EQ(printed.rfind(kCaption + ": Fw 1.05 and current is 1.02\nUpdate the firmware? [y/N] ", 0), 0u)
        << printed;
    const std::vector<std::string> trace = ReadTranscript(Path("trace.txt"));
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_TRUE(trace[0].ends_with(c.answer == MessageBoxAnswer::Ok ? "\tok" : "\tcancel"));
}

const ConfirmCase kConfirmCases[] = {
    {"YesFlag", ConfirmMode::Yes, nullptr, MessageBoxAnswer::Ok},
    {"NobodyToAsk", ConfirmMode::Cancel, nullptr, MessageBoxAnswer::Cancel},
    {"TypedY", ConfirmMode::Ask, "y\n", MessageBoxAnswer::Ok},
    {"TypedYesWithBlanks", ConfirmMode::Ask, "  Yes\n", MessageBoxAnswer::Ok},
    {"TypedN", ConfirmMode::Ask, "n\n", MessageBoxAnswer::Cancel},
    {"JustEnterIsNo", ConfirmMode::Ask, "\n", MessageBoxAnswer::Cancel},
    {"EndOfInput", ConfirmMode::Ask, nullptr, MessageBoxAnswer::Cancel},
};

INSTANTIATE_TEST_SUITE_P(Cli, CliConfirmTest, testing::ValuesIn(kConfirmCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliConsoleViewTest, CtrlCAnswersAnOpenPromptWithCancel) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ConsoleViewOptions options;
    options.confirm = ConfirmMode::Ask;
    options.promptFd = fds[0];
    CConsoleView& view = MakeView(options);
    // The interrupt arrives while the prompt waits, as the session's Ctrl-C handler delivers it.
    m_Loop.StartTimer(7, 1, [&] { view.Interrupt(); });
    // The bound: should the interrupt not end the wait, a typed "y" does, and the test fails.
    m_Loop.StartTimer(8, 20000, [&] { [[maybe_unused]] auto n = write(fds[1], "y\n", 2); });
    EXPECT_EQ(view.MessageBox("Fw 1.05 and current is 1.02\n", kCaption, MessageBoxButtons::OkCancel),
              MessageBoxAnswer::Cancel);
    close(fds[0]);
    close(fds[1]);
}

struct ProgressLinesCase {
    const char* name;
    std::vector<uint32_t> positions;  // as the dialog sets them
    const char* printed;
};

// Test names and failure messages show the case by its name.
void PrintTo(const ProgressLinesCase& c, std::ostream* os) { *os << c.name; }

class CliProgressLinesTest : public CliConsoleViewTest,
                             public testing::WithParamInterface<ProgressLinesCase> {};

// Without a terminal a script reads one line per tenth reached; the transcript keeps every call.
TEST_P(CliProgressLinesTest, OneLinePerTenthAndNeverZero) {
    const ProgressLinesCase& c = GetParam();
    CConsoleView& view = MakeView({});
    for (uint32_t position : c.positions) {
        view.SetProgress(position);
    }
    EXPECT_EQ(Printed(), c.printed);
    std::vector<std::string> traced;
    for (uint32_t position : c.positions) {
        traced.push_back(TranscriptProgress(position));
    }
    EXPECT_EQ(ReadTranscript(Path("trace.txt")), traced) << "the dialog's own positions, each call";
}

const ProgressLinesCase kProgressLinesCases[] = {
    // A block update reports after every block, many times within one tenth.
    {"OnlyNewTenths", {0, 0, 3, 9, 10, 15, 19, 20, 50, 55, 100}, "progress 10\nprogress 20\nprogress 50\nprogress 100\n"},
    // A small image jumps: the tenth reached is printed, not the ones jumped over.
    {"JumpsPrintTheTenthReached", {4, 47, 100}, "progress 40\nprogress 100\n"},
    // The dialog's final reset after the success line would read as a transfer undone.
    {"FinalResetIsNotPrinted", {0, 40, 100, 0}, "progress 40\nprogress 100\n"},
    // A framed update that sends bytes from behind its section goes past 100 (640 for a short
    // section in a long file): shown full once, as the bar shows it.
    {"PastTheEndIsShownFullOnce", {90, 100, 320, 640, 0}, "progress 90\nprogress 100\n"},
    // After a reset a transfer that starts over shows its own steps, not only those past the
    // last one printed.
    {"TransferStartingOverShowsItsSteps", {30, 60, 0, 20}, "progress 30\nprogress 60\nprogress 20\n"},
};

INSTANTIATE_TEST_SUITE_P(Cli, CliProgressLinesTest, testing::ValuesIn(kProgressLinesCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliConsoleViewTest, ProgressBarIsRedrawnAndEndedBeforeTheNextLine) {
    ConsoleViewOptions options;
    options.progressBar = true;
    CConsoleView& view = MakeView(options);
    view.SetProgress(50);
    view.SetProgress(160);  // past the section's end: shown full
    view.MessageBox("\n Firmware upgraded! \n", kCaption, MessageBoxButtons::Ok);
    view.SetProgress(0);
    const std::string bar50 = "[" + std::string(20, '#') + std::string(20, '.') + "]  50%";
    const std::string bar100 = "[" + std::string(40, '#') + "] 100%";
    EXPECT_EQ(Printed(), "\r" + bar50 + "\r" + bar100 + "\n" + kCaption + ": Firmware upgraded!\n");
    EXPECT_TRUE(view.SuccessShown());
}

// Every drawing of the bar is a write to the terminal: a position the bar already shows (the same
// percentage again, or any position past 100) does not draw it again, but a bar that a message
// has ended is drawn anew on its own line.
TEST_F(CliConsoleViewTest, ProgressBarIsDrawnOnlyWhenItWouldLookDifferent) {
    ConsoleViewOptions options;
    options.progressBar = true;
    CConsoleView& view = MakeView(options);
    for (uint32_t position : {50u, 50u, 100u, 160u, 640u}) {
        view.SetProgress(position);
    }
    view.MessageBox("Get gamepad info error", "", MessageBoxButtons::Ok);
    view.SetProgress(100);
    const std::string bar50 = "[" + std::string(20, '#') + std::string(20, '.') + "]  50%";
    const std::string bar100 = "[" + std::string(40, '#') + "] 100%";
    EXPECT_EQ(Printed(), "\r" + bar50 + "\r" + bar100 + "\ntolvex-cli: Get gamepad info error\n\r" +
                             bar100);
    EXPECT_EQ(ReadTranscript(Path("trace.txt")).size(), 7u) << "the transcript keeps every call";
}

TEST_F(CliConsoleViewTest, MultiLineTextsAreIndentedUnderTheCaption) {
    CConsoleView& view = MakeView({});
    view.MessageBox("1. Hold\r\n\r\n2. Click", kCaption, MessageBoxButtons::Ok);
    view.MessageBox("Get gamepad info error", "", MessageBoxButtons::Ok);
    EXPECT_EQ(Printed(), kCaption + ":\n  1. Hold\n  \n  2. Click\ntolvex-cli: Get gamepad info error\n");
    EXPECT_FALSE(view.SuccessShown());
}

TEST_F(CliConsoleViewTest, FileChoiceIsAnsweredFromTheCommandLine) {
    ConsoleViewOptions options;
    options.fileChoice = "/images/a.dat";
    CConsoleView& view = MakeView(options);
    EXPECT_EQ(view.ChooseFile("File type(*.dat)|*.dat||", "/"), std::optional<std::string>("/images/a.dat"));
    EXPECT_FALSE(view.CancelAnswered());
    view.Interrupt();
    EXPECT_EQ(view.ChooseFile("File type(*.dat)|*.dat||", "/"), std::nullopt);
    EXPECT_TRUE(view.CancelAnswered());
}

TEST_F(CliConsoleViewTest, CallsFromAnotherThreadRunOnTheLoopThread) {
    CConsoleView& view = MakeView({});
    std::atomic<bool> done{false};
    std::thread worker([&] {
        view.SetCaption("from the worker");
        view.EnableUpdateButton(false);
        done = true;
        // The loop asks again only after an event, as it does for a worker that has ended.
        m_Loop.Wake();
    });
    bool expired = false;
    m_Loop.StartTimer(9, 20000, [&] { expired = true; });
    m_Loop.RunUntil([&] { return done.load() || expired; });
    m_Loop.KillTimer(9);
    worker.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(view.Caption(), "from the worker");
    EXPECT_FALSE(view.ButtonEnabled());
    EXPECT_EQ(ReadTranscript(Path("trace.txt")),
              (std::vector<std::string>{"caption\tfrom the worker", "button\t0"}));
}

}  // namespace
