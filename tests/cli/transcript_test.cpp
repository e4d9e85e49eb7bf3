// What the transcript writes and when its lines reach its file. Its header names the run, and
// every event carries its time, which never goes back. Inside a session the lines are held back
// and written together when the device link is about to wait, so the file has everything up to
// the request a controller does not answer; outside one every line is written as it comes.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cli/transcript.h"
#include "cli/transcript_format.h"
#include "cli/transcript_reader.h"
#include "device/supported_devices.h"
#include "support/cli_fixture.h"

namespace {

class CliTranscriptTest : public CliTest {
protected:
    CTranscript& Open(const std::string& path, const TranscriptOrigin& origin = {}) {
        std::string reason;
        m_Transcript = CTranscript::Create(path, {}, origin, &reason);
        EXPECT_NE(m_Transcript, nullptr) << reason;
        return *m_Transcript;
    }
    // The events written so far, their times taken out.
    std::vector<std::string> Written() const { return ReadTranscript(Path("trace.txt")); }

    std::unique_ptr<CTranscript> m_Transcript;
};

TEST_F(CliTranscriptTest, HeaderNamesTheProgramItsCommandLineAndTheDate) {
    const std::string before = TranscriptDate(std::chrono::system_clock::now());
    Open(Path("trace.txt"), {"tolvex-cli 9.8.7", {"/opt/tolvex-cli", "update", "my image.dat",
                                                  "--trace", "trace.txt"}});
    m_Transcript.reset();
    const std::string after = TranscriptDate(std::chrono::system_clock::now());

    const std::vector<std::string> lines = ReadLines(Path("trace.txt"));
    ASSERT_EQ(lines.size(), 4u) << "the header alone, before any event";
    EXPECT_EQ(lines[0], "tolvex-transcript\t2");
    EXPECT_EQ(lines[1], "program\ttolvex-cli 9.8.7");
    EXPECT_EQ(lines[2], "command\t/opt/tolvex-cli update 'my image.dat' --trace trace.txt");
    ASSERT_TRUE(lines[3].starts_with("date\t")) << lines[3];
    const std::string date = lines[3].substr(5);
    EXPECT_TRUE(std::regex_match(date, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
        << date;
    // The date is the creation's: such dates sort as the times they name.
    EXPECT_LE(before, date);
    EXPECT_LE(date, after);
}

struct KindCase {
    const char* kind;
    std::function<void(CTranscript&)> add;
    std::string fields;  // what follows the time, exactly as the first form wrote it
};

// Every kind of event through the calls that write it: each line is its kind, its time and then
// its first-form fields unchanged, and the times never go back.
TEST_F(CliTranscriptTest, EveryKindOfLineCarriesItsTimeSecond) {
    const uint8_t report[] = {0x00, 0x05, 0xC0};
    const KindCase cases[] = {
        {"W", [&](CTranscript& t) { t.OnOutputReport(report, sizeof report); }, "00 05 c0"},
        {"R", [&](CTranscript& t) { t.OnInputReport(report, 2); }, "00 05"},
        {"R!", [](CTranscript& t) { t.OnReadFailed(0x48F); }, "48f"},
        // The code first, as in R!, then the report as its W line has it.
        {"W!", [&](CTranscript& t) { t.OnWriteFailed(0x48F, report, sizeof report); },
         "48f\t00 05 c0"},
        {"L", [](CTranscript& t) { t.Append(TranscriptLog("send() is OK!\n")); }, "send() is OK!\\n"},
        {"caption", [](CTranscript& t) { t.Append(TranscriptCaption("Tolvex\tUpdate")); },
         "Tolvex\\tUpdate"},
        {"button", [](CTranscript& t) { t.Append(TranscriptButton(true)); }, "1"},
        {"progress", [](CTranscript& t) { t.Append(TranscriptProgress(160)); }, "160"},
        {"notice", [](CTranscript& t) { t.Append(TranscriptNotice(false)); }, "0"},
        // An empty caption stays an empty field after the time.
        {"message",
         [](CTranscript& t) { t.Append(TranscriptMessage("", "Fw 1.10", MessageBoxAnswer::Ok)); },
         "\tFw 1.10\tok"},
        {"choose", [](CTranscript& t) { t.Append(TranscriptChoose(std::nullopt)); }, "cancel"},
        {"timer", [](CTranscript& t) { t.Append(TranscriptTimer(false, 1)); }, "kill\t1"},
        {"controller",
         [](CTranscript& t) {
             t.OnControllerFound("/dev/hidraw3", 3, g_SupportedDevices[SUPPORTED_ROW_3]);
         },
         "/dev/hidraw3\t3\t1209\t000c\t3"},
    };
    CTranscript& transcript = Open(Path("trace.txt"));
    for (const KindCase& c : cases) {
        c.add(transcript);
    }
    m_Transcript.reset();

    const std::vector<std::string> lines = ReadLines(Path("trace.txt"));
    ASSERT_EQ(lines.size(), 4 + std::size(cases));
    uint64_t before = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const KindCase& c = cases[i];
        SCOPED_TRACE(c.kind);
        const std::string& line = lines[4 + i];
        const size_t kindEnd = line.find('\t');
        const size_t timeEnd = line.find('\t', kindEnd + 1);
        ASSERT_NE(timeEnd, std::string::npos) << line;
        EXPECT_EQ(line.substr(0, kindEnd), c.kind);
        const std::string time = line.substr(kindEnd + 1, timeEnd - kindEnd - 1);
        EXPECT_TRUE(std::regex_match(time, std::regex(R"(\d+\.\d{3})"))) << time;
        EXPECT_EQ(line.substr(timeEnd + 1), c.fields);
        const uint64_t at = TranscriptLineTime(line).value_or(0);
        EXPECT_GE(at, before) << "the time went back";
        before = at;
    }
}

// Lines from the worker and from the UI thread at once: each is timed where it takes its place,
// so the file's times never go back, whichever thread came first.
TEST_F(CliTranscriptTest, TimesNeverGoBackWhenThreadsWriteAtOnce) {
    CTranscript& transcript = Open(Path("trace.txt"));
    const auto add = [&transcript](const char* text) {
        for (int i = 0; i < 2000; ++i) transcript.Append(TranscriptLog(text));
    };
    std::thread worker(add, "worker");
    add("ui");
    worker.join();
    m_Transcript.reset();
    EXPECT_EQ(Written().size(), 4000u);  // ReadTranscript fails the test at a time that goes back
}

TEST_F(CliTranscriptTest, HeldLinesReachTheFileWhenAReadIsAboutToWait) {
    CTranscript& transcript = Open(Path("trace.txt"));
    transcript.HoldLines(true);
    transcript.Append("caption\tone");
    transcript.Append("button\t0");
    EXPECT_TRUE(Written().empty()) << "held until the step waits";
    transcript.OnReadWaiting();
    EXPECT_EQ(Written(), (std::vector<std::string>{"caption\tone", "button\t0"}));

    transcript.Append("button\t1");
    transcript.HoldLines(false);
    EXPECT_EQ(Written().size(), 3u) << "the end of holding writes what is held";
    transcript.Append("progress\t5");
    EXPECT_EQ(Written().back(), "progress\t5") << "not holding: written as it comes";
}

TEST_F(CliTranscriptTest, HeldLinesAreWrittenWholeOnceTheyPileUp) {
    CTranscript& transcript = Open(Path("trace.txt"));
    transcript.HoldLines(true);
    const std::string line = "L\t" + std::string(100, 'x');
    // Each line is held with its time too, so the bound is reached no later than this.
    size_t appended = 0;
    while (appended * (line.size() + 1) < CTranscript::kMaxHeldBytes) {
        transcript.Append(line);
        ++appended;
    }
    const std::vector<std::string> written = Written();
    EXPECT_FALSE(written.empty()) << "memory is bounded, not only the waits write";
    EXPECT_LE(written.size(), appended);
    for (const std::string& got : written) {
        ASSERT_EQ(got, line) << "a line cut short";
    }
    transcript.Flush();
    EXPECT_EQ(Written().size(), appended) << "what was still held comes after";
}

TEST_F(CliTranscriptTest, DestroyedTranscriptWritesWhatItHeld) {
    Open(Path("trace.txt")).HoldLines(true);
    m_Transcript->Append("notice\t1");
    m_Transcript.reset();
    EXPECT_EQ(Written(), (std::vector<std::string>{"notice\t1"}));
}

// A full disk is seen even when the lines that did not fit were still held: the report that the
// transcript is incomplete must not depend on when the last write happened. (On /dev/full the
// header, written at once, already fails.)
TEST_F(CliTranscriptTest, WriteErrorOfHeldLinesIsReported) {
    CTranscript& transcript = Open("/dev/full");
    transcript.HoldLines(true);
    transcript.Append("caption\tone");
    EXPECT_EQ(transcript.WriteError(), ENOSPC);
}

}  // namespace
