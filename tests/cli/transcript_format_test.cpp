// The transcript's line forms: a user's bug report is read by people and by scripts that split
// at TABs, so text must never break a line or add a field.
#include <gtest/gtest.h>

#include <ostream>

#include "cli/transcript_format.h"

namespace {

struct EscapeCase {
    const char* name;
    std::string text;
    std::string written;
};

// Test names and failure messages show the case by its name.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class CliTranscriptEscapeTest : public testing::TestWithParam<EscapeCase> {};

TEST_P(CliTranscriptEscapeTest, TextFieldsStayOnOneLine) {
    EXPECT_EQ(EscapeTranscriptText(GetParam().text), GetParam().written);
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

INSTANTIATE_TEST_SUITE_P(Cli, CliTranscriptEscapeTest, testing::ValuesIn(kEscapeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CliTranscriptLineTest, ReportsAreLowercaseHexWithSingleSpaces) {
    const uint8_t report[] = {0x81, 0x05, 0x00, 0x1A, 0xFF};
    EXPECT_EQ(TranscriptOutputReport(report, sizeof report), "W\t81 05 00 1a ff");
    EXPECT_EQ(TranscriptInputReport(report, 1), "R\t81");
}

TEST(CliTranscriptLineTest, FailedReadCodeIsHexWithoutPrefix) {
    EXPECT_EQ(TranscriptReadFailed(258), "R!\t102");
    EXPECT_EQ(TranscriptReadFailed(0x48F), "R!\t48f");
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
    EXPECT_EQ(TranscriptMessage("", "Get gamepad info error", MessageBoxAnswer::Cancel),
              "message\t\tGet gamepad info error\tcancel");
    EXPECT_EQ(TranscriptChoose(std::string("/tmp/a\tb.dat")), "choose\t/tmp/a\\tb.dat");
    EXPECT_EQ(TranscriptChoose(std::nullopt), "choose\tcancel");
    EXPECT_EQ(TranscriptTimer(true, 1), "timer\tstart\t1");
    EXPECT_EQ(TranscriptTimer(false, 1), "timer\tkill\t1");
}

}  // namespace
