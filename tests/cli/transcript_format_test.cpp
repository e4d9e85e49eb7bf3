// The transcript's line forms: a user's bug report is read by people and by scripts that split
// at TABs, so text must never break a line or add a field.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "cli/transcript_format.h"

namespace {

// Feeds fixed inputs to the transcript's formatting functions and compares the returned strings
// exactly, with no file, device or running clock involved. The escape table is run in both
// directions, so escaping and unescaping must undo each other on its texts. The later tests go
// from single lines, to the time put into a finished line, to the header with its date and quoted
// command line. No test leaves state behind, so their order does not matter.
struct EscapeCase {
    const char* name;
    std::string text;
    // The escaped form as it stands in the file. The C++ literal doubles each backslash once more,
    // so "\\n" here is two characters, a backslash and an n.
    std::string written;
};

// Test names and failure messages show the case by its name.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class CliTranscriptEscapeTest : public testing::TestWithParam<EscapeCase> {};

TEST_P(CliTranscriptEscapeTest, TextFieldsStayOnOneLine) {
    EXPECT_EQ(EscapeTranscriptText(GetParam().text), GetParam().written);
    // Reading back catches an escape that loses information: were a lone backslash not doubled, a
    // backslash followed by n would come back as a line break.
    EXPECT_EQ(UnescapeTranscriptText(GetParam().written), GetParam().text) << "read back";
}

const EscapeCase kEscapeCases[] = {
    {"Plain", "send() is OK!", "send() is OK!"},
    {"LineBreaksOfALogLine", "\nSET_FIRMWARE_DATA read_pos 32\n\n", "\\nSET_FIRMWARE_DATA read_pos 32\\n\\n"},
    {"WindowsParagraphs", "1. Hold\r\n\r\n2. Click", "1. Hold\\r\\n\\r\\n2. Click"},
    {"Tab", "a\tb", "a\\tb"},
    // A backslash of its own is doubled, so "\n" in a text stays apart from a line break.
    {"Backslash", "C:\\new", "C:\\\\new"},
    {"BackslashBeforeN", "\\n", "\\\\n"},
    {"NotEscapedUtf8", "固件版本", "固件版本"},
};

// The case name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cli, CliTranscriptEscapeTest, testing::ValuesIn(kEscapeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CliTranscriptLineTest, ReportsAreLowercaseHexWithSingleSpaces) {
    const uint8_t report[] = {0x81, 0x05, 0x00, 0x1A, 0xFF};
    EXPECT_EQ(TranscriptOutputReport(report, sizeof report), "W\t81 05 00 1a ff");
    // The length passed decides, not the array: one byte gives one pair of digits and no trailing
    // space.
    EXPECT_EQ(TranscriptInputReport(report, 1), "R\t81");
}

TEST(CliTranscriptLineTest, FailedReadCodeIsHexWithoutPrefix) {
    // Given in decimal to show the conversion: 258 is 0x102. Codes are not padded, while report
    // bytes keep two digits, as 00 does below.
    EXPECT_EQ(TranscriptReadFailed(258), "R!\t102");
    EXPECT_EQ(TranscriptReadFailed(0x48F), "R!\t48f");
    const uint8_t report[] = {0x00, 0x05, 0x03};
    EXPECT_EQ(TranscriptWriteFailed(0x48F, report, sizeof report), "W!\t48f\t00 05 03");
    EXPECT_EQ(TranscriptWriteFailed(31, report, 1), "W!\t1f\t00");
}

TEST(CliTranscriptLineTest, EventsWithTheirFields) {
    EXPECT_EQ(TranscriptLog("Exit Usb_UpdateThread\n"), "L\tExit Usb_UpdateThread\\n");
    EXPECT_EQ(TranscriptCaption("Tolvex Update v2.00 (Fw v1.23 r5)"),
              "caption\tTolvex Update v2.00 (Fw v1.23 r5)");
    EXPECT_EQ(TranscriptButton(false), "button\t0");
    EXPECT_EQ(TranscriptProgress(160), "progress\t160");
    EXPECT_EQ(TranscriptNotice(true), "notice\t1");
    EXPECT_EQ(TranscriptMessage("Tolvex Update v2.00", "\n Firmware upgraded! \n", MessageBoxAnswer::Ok),
              "message\tTolvex Update v2.00\t\\n Firmware upgraded! \\n\tok");
    // An empty caption leaves two TABs side by side, so the text and the answer keep their
    // positions for a script that splits the line.
    EXPECT_EQ(TranscriptMessage("", "Get gamepad info error", MessageBoxAnswer::Cancel),
              "message\t\tGet gamepad info error\tcancel");
    EXPECT_EQ(TranscriptChoose(std::string("/tmp/a\tb.dat")), "choose\t/tmp/a\\tb.dat");
    EXPECT_EQ(TranscriptChoose(std::nullopt), "choose\tcancel");
    EXPECT_EQ(TranscriptTimer(true, 1), "timer\tstart\t1");
    EXPECT_EQ(TranscriptTimer(false, 1), "timer\tkill\t1");
}

// A backslash before a letter no escape of ours uses came from elsewhere: kept, as is the letter.
TEST(CliTranscriptLineTest, UnknownEscapeIsReadAsItStands) {
    // The last backslash has nothing after it to form an escape with, and it too is kept.
    EXPECT_EQ(UnescapeTranscriptText("C:\\x\\"), "C:\\x\\");
}

TEST(CliTranscriptTimeTest, MillisecondsWithExactlyThreeDecimals) {
    // Whole milliseconds and remainder: 12345 gives 12 and 345. The day's count is beyond 32 bits,
    // so the type must stay 64 bits wide.
    const struct {
        uint64_t microseconds;
        const char* written;
    } cases[] = {
        {0, "0.000"},
        {7, "0.007"},          // the decimals keep their leading zeros
        {12345, "12.345"},
        {1000000, "1000.000"},  // whole milliseconds still have three decimals
        {86400000000, "86400000.000"},  // a day's station run
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TranscriptTime(c.microseconds), c.written) << c.microseconds;
    }
}

TEST(CliTranscriptTimeTest, TimeGoesAfterTheKindAndTheFieldsStayAsTheyWere) {
    const uint8_t report[] = {0x81, 0x05};
    EXPECT_EQ(TranscriptTimed(TranscriptOutputReport(report, sizeof report), 12345),
              "W\t12.345\t81 05");
    // The time goes in behind the first TAB only. The empty caption's own TAB follows it, hence
    // the two TABs after 1.000.
    EXPECT_EQ(TranscriptTimed(TranscriptMessage("", "text", MessageBoxAnswer::Ok), 1000),
              "message\t1.000\t\ttext\tok");
}

TEST(CliTranscriptHeaderTest, DateIsUtcToTheMillisecond) {
    using namespace std::chrono;
    // Adds a time of day to midnight UTC of a calendar day, so the expected text can be checked by
    // eye.
    const auto at = [](sys_days day, milliseconds time) { return system_clock::time_point(day) + time; };
    EXPECT_EQ(TranscriptDate(at(sys_days(year(2027) / 1 / 2), hours(20) + minutes(40) + milliseconds(123))),
              "2027-01-02T20:40:00.123Z");
    EXPECT_EQ(TranscriptDate(system_clock::time_point()), "1970-01-01T00:00:00.000Z");
    // The last millisecond of a leap day, and a fraction below a millisecond cut, not rounded.
    EXPECT_EQ(TranscriptDate(at(sys_days(year(2028) / 2 / 29), hours(24) - milliseconds(1)) +
                             microseconds(999)),
              "2028-02-29T23:59:59.999Z");
}

TEST(CliTranscriptHeaderTest, HeaderLinesInOrder) {
    // The command arrives as one finished string. Its trailing TAB is escaped, which leaves the
    // line with a single real TAB, the one after its kind.
    EXPECT_EQ(TranscriptHeader("tolvex-cli 2.0.0", "tolvex-cli info\t", std::chrono::system_clock::time_point()),
              (std::vector<std::string>{"tolvex-transcript\t2", "program\ttolvex-cli 2.0.0",
                                        "command\ttolvex-cli info\\t",
                                        "date\t1970-01-01T00:00:00.000Z"}));
}

// The command line reads back in a shell as the same arguments.
TEST(CliTranscriptHeaderTest, CommandLineQuotesWhatAShellWouldSplit) {
    // An empty argument needs its quotes or it would vanish when read back. A single quote cannot
    // stand inside single quotes, so it's.dat closes them after it, adds an escaped quote and
    // opens them again for s.dat.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        const char* written;
    } cases[] = {
        {"Plain", {"tolvex-cli", "update", "fw.dat", "--device", "sim:row3,busy=2"},
         "tolvex-cli update fw.dat --device sim:row3,busy=2"},
        {"Space", {"tolvex-cli", "update", "my fw.dat"}, "tolvex-cli update 'my fw.dat'"},
        {"Empty", {"tolvex-cli", "--log", ""}, "tolvex-cli --log ''"},
        {"Quote", {"tolvex-cli", "it's.dat"}, "tolvex-cli 'it'\\''s.dat'"},
        {"WindowsPath", {"Z:\\bin\\tolvex-cli.exe", "info"}, "'Z:\\bin\\tolvex-cli.exe' info"},
        {"ShellCharacters", {"tolvex-cli", "a;b", "$HOME", "*"}, "tolvex-cli 'a;b' '$HOME' '*'"},
        {"Utf8NeedsNoQuotes", {"tolvex-cli", "固件.dat"}, "tolvex-cli 固件.dat"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TranscriptCommand(c.arguments), c.written) << c.name;
    }
}

TEST(CliTranscriptLineTest, ControllerLineHasPathRowIdsAndMode) {
    // The two ids are padded to four lowercase hex digits, 0x000A as 000a, unlike the error codes
    // of failed reads and writes.
    EXPECT_EQ(TranscriptController("/dev/hidraw3", 1, 0x1209, 0x000A, 1),
              "controller\t/dev/hidraw3\t1\t1209\t000a\t1");
    EXPECT_EQ(TranscriptController("\\\\?\\hid#a\tb", 3, 0xABCD, 0x00FF, 3),
              "controller\t\\\\\\\\?\\\\hid#a\\tb\t3\tabcd\t00ff\t3")
        << "a path is a text field";
}

}  // namespace
