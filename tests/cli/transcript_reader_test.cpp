// Reading a transcript back in either form: what the tests' in-process recording is compared
// with, and what a user's older transcript must still be read as.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/transcript_reader.h"

namespace {

struct FirstFormCase {
    const char* name;
    std::string line;                   // as the second form writes it
    std::optional<std::string> first;  // as the first form wrote it; nothing: it had none
};

void PrintTo(const FirstFormCase& c, std::ostream* os) { *os << c.name; }

class CliFirstFormLineTest : public testing::TestWithParam<FirstFormCase> {};

TEST_P(CliFirstFormLineTest, TimeIsTakenOutAndTheFieldsKept) {
    EXPECT_EQ(FirstFormLine(GetParam().line), GetParam().first);
}

const FirstFormCase kFirstFormCases[] = {
    {"Write", "W\t20.595\t00 05 c0", "W\t00 05 c0"},
    {"Read", "R\t0.000\t00 00 05", "R\t00 00 05"},
    {"FailedRead", "R!\t3001.250\t48f", "R!\t48f"},
    // A first-form reader never met it, and the W before it is already there.
    {"FailedWrite", "W!\t3001.250\t48f\t00 05 c0", std::nullopt},
    // Nor this: the updater's own log line says when it met the removal.
    {"Removed", "removed\t3001.300", std::nullopt},
    {"SlowWrite", "taken\t3001.400\t00 05 c0", std::nullopt},
    {"LogLine", "L\t1.5000\tx", std::nullopt},  // four decimals is no time of ours
    {"LogWithTabs", "L\t1.500\ta\\tb", "L\ta\\tb"},
    // Only the time goes: an empty caption after it stays an empty field.
    {"MessageWithEmptyCaption", "message\t9.001\t\tGet gamepad info error\tcancel",
     "message\t\tGet gamepad info error\tcancel"},
    {"Timer", "timer\t100.000\tstart\t1", "timer\tstart\t1"},
    {"Button", "button\t0.272\t1", "button\t1"},
    // The first form had no such lines.
    {"Controller", "controller\t0.271\tsim:row3\t3\t1209\t000c\t3", std::nullopt},
    {"FormLine", "tolvex-transcript\t2", std::nullopt},
    {"ProgramLine", "program\ttolvex-cli 2.0.0", std::nullopt},
    {"DateLine", "date\t2027-01-02T20:40:00.123Z", std::nullopt},
    // A line of the first form has no time to take out.
    {"AlreadyFirstForm", "progress\t100", std::nullopt},
    {"NoFields", "W", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Cli, CliFirstFormLineTest, testing::ValuesIn(kFirstFormCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CliTranscriptReaderTest, LineTimeInMicroseconds) {
    EXPECT_EQ(TranscriptLineTime("W\t12.345\t00"), 12345u);
    EXPECT_EQ(TranscriptLineTime("button\t0.007\t1"), 7u);
    EXPECT_EQ(TranscriptLineTime("R\t12.34\t00"), std::nullopt);
    EXPECT_EQ(TranscriptLineTime("R\t-1.000\t00"), std::nullopt);
    EXPECT_EQ(TranscriptLineTime("R\t99999999999999999999.000\t00"), std::nullopt)
        << "too large to hold, not wrapped round";
}

const std::vector<std::string> kSecondForm = {
    "tolvex-transcript\t2",
    "program\ttolvex-cli 2.0.0",
    "command\ttolvex-cli update 'my fw.dat' --trace a\\tb",
    "date\t2027-01-02T20:40:00.123Z",
    "notice\t0.249\t0",
    "controller\t0.271\tsim:row3\t3\t1209\t000c\t3",
    "W\t20.595\t00 05 c0",
};

TEST(CliTranscriptReaderTest, SecondFormGivesItsHeaderAndItsEventsWithoutTimes) {
    std::string refusal;
    const std::optional<TranscriptContents> read = ReadTranscriptLines(kSecondForm, &refusal);
    ASSERT_TRUE(read) << refusal;
    EXPECT_EQ(read->form, 2);
    EXPECT_EQ(read->program, "tolvex-cli 2.0.0");
    EXPECT_EQ(read->command, "tolvex-cli update 'my fw.dat' --trace a\tb") << "unescaped";
    EXPECT_EQ(read->date, "2027-01-02T20:40:00.123Z");
    EXPECT_EQ(read->events, std::vector<std::string>(kSecondForm.begin() + 4, kSecondForm.end()));
    EXPECT_EQ(FirstFormEvents(*read), (std::vector<std::string>{"notice\t0", "W\t00 05 c0"}));
}

// A transcript written before the header existed: no header, no times, read as it stands. A log
// line whose text looks like a time is still text there.
TEST(CliTranscriptReaderTest, FileWithoutTheFormLineIsTheFirstForm) {
    const std::vector<std::string> lines = {"notice\t0", "L\t12.345", "W\t00 05 c0"};
    std::string refusal;
    const std::optional<TranscriptContents> read = ReadTranscriptLines(lines, &refusal);
    ASSERT_TRUE(read) << refusal;
    EXPECT_EQ(read->form, 1);
    EXPECT_EQ(read->program, "");
    EXPECT_EQ(FirstFormEvents(*read), lines);
    EXPECT_EQ(ReadTranscriptLines({}, &refusal)->form, 1) << "an empty file has nothing newer";
}

TEST(CliTranscriptReaderTest, RefusesWhatItCannotRead) {
    const auto replaced = [](size_t at, std::string line) {
        std::vector<std::string> lines = kSecondForm;
        lines[at] = std::move(line);
        return lines;
    };
    std::vector<std::string> headerOnly(kSecondForm.begin(), kSecondForm.begin() + 3);
    const struct {
        const char* name;
        std::vector<std::string> lines;
        std::string refusal;
    } cases[] = {
        {"NewerForm", replaced(0, "tolvex-transcript\t3"),
         "The transcript is in form 3, which this program does not read; it reads forms 1 and 2."},
        {"NoFormNumber", replaced(0, "tolvex-transcript"),
         "The transcript is in form (none), which this program does not read; it reads forms 1 "
         "and 2."},
        {"HeaderCutShort", headerOnly, "Line 4 of the transcript is not its 'date' line."},
        {"HeaderOutOfOrder", replaced(1, "command\tx"),
         "Line 2 of the transcript is not its 'program' line."},
        {"EventWithoutTime", replaced(6, "W\t00 05 c0"), "Line 7 of the transcript has no time."},
    };
    for (const auto& c : cases) {
        std::string refusal;
        EXPECT_FALSE(ReadTranscriptLines(c.lines, &refusal)) << c.name;
        EXPECT_EQ(refusal, c.refusal) << c.name;
    }
}

}  // namespace
