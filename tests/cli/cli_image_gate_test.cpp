// inspect and update as a script's gate: an image the updater would refuse makes inspect exit 1,
// and update refuses it before its confirmation, with nothing of the update sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <ostream>

#include "support/cli_fixture.h"

namespace {

const char* const kRefusal = "The updater refuses the image file";
const char* const kPrompt = "Update the firmware?";

// The image kinds the update treats apart. The framed protocol (rows 1 and 2) reads only the
// first section; the block protocol (row 3) needs the whole walk to end at the end of the file.
enum class Kind {
    Good,
    Empty,
    ShorterThanAHeader,
    FirstSectionPastTheEnd,  // refused by both
    HugeLength,              // the payload total passes the file length
    OnlyEmptySections,
    Trailer,            // block refuses: the walk meets a stub too short for a header
    SecondPastTheEnd,   // block refuses; framed sends the first section only
    EmptyFirstSection,  // framed refuses; block writes the second
};

std::vector<uint8_t> BytesOf(Kind kind) {
    switch (kind) {
        case Kind::Good:
            return ImageBytes({TestSection(105, 64)});
        case Kind::Empty:
            return {};
        case Kind::ShorterThanAHeader:
            return std::vector<uint8_t>(10, 1);
        case Kind::FirstSectionPastTheEnd:
            return ImageBytes({Claiming(TestSection(105, 64), 65)});
        case Kind::HugeLength:
            return ImageBytes({Claiming(TestSection(105, 64), 0xFFFFFFFF)});
        case Kind::OnlyEmptySections:
            return ImageBytes({TestSection(105, 0), TestSection(106, 0)});
        case Kind::Trailer:
            return ImageBytes({TestSection(105, 64)}, std::vector<uint8_t>(10, 0));
        case Kind::SecondPastTheEnd:
            return ImageBytes({TestSection(105, 64), Claiming(TestSection(106, 20), 21)});
        case Kind::EmptyFirstSection:
            return ImageBytes({TestSection(105, 0), TestSection(106, 40)});
    }
    return {};
}

struct InspectCase {
    const char* name;
    Kind kind;
    std::vector<std::string> judge;  // how the row is named; none: any row
    int status;
    const char* reasonPart;  // part of the refusal; null when the image is taken
};

// Test names and failure messages show the case by its name.
void PrintTo(const InspectCase& c, std::ostream* os) {
    *os << c.name;
}

class CliInspectGateTest : public CliTest, public testing::WithParamInterface<InspectCase> {};

TEST_P(CliInspectGateTest, ExitsOneWhenTheUpdaterWouldRefuse) {
    const InspectCase& c = GetParam();
    const std::string image = WriteFile("image.dat", BytesOf(c.kind));
    std::vector<std::string> args = {"inspect", image};
    args.insert(args.end(), c.judge.begin(), c.judge.end());

    const ChildResult text = Run(args);
    ASSERT_TRUE(text.exited);
    EXPECT_EQ(text.exitCode, c.status) << text.err;
    EXPECT_NE(text.out.find("Walk: "), std::string::npos)
        << "the listing comes whatever the verdict";
    if (c.reasonPart == nullptr) {
        EXPECT_EQ(text.err, "");
    } else {
        EXPECT_EQ(LineCount(text.err), 1u) << text.err;
        EXPECT_NE(text.err.find(kRefusal), std::string::npos) << text.err;
        EXPECT_NE(text.err.find(c.reasonPart), std::string::npos) << text.err;
    }

    args.push_back("--json");
    const ChildResult json = Run(args);
    ASSERT_TRUE(json.exited);
    EXPECT_EQ(json.exitCode, c.status) << json.err;
    const nlohmann::json plan = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_FALSE(plan.is_discarded()) << json.out;
    if (c.reasonPart == nullptr) {
        EXPECT_TRUE(plan["refusal"].is_null()) << plan["refusal"];
    } else {
        ASSERT_TRUE(plan["refusal"].is_string());
        EXPECT_NE(plan["refusal"].get<std::string>().find(c.reasonPart), std::string::npos)
            << plan["refusal"];
        EXPECT_NE(json.err.find(plan["refusal"].get<std::string>()), std::string::npos)
            << "the sentence holds the field: " << json.err;
    }
    EXPECT_EQ(plan["row"].is_null(), c.judge.empty()) << plan["row"];
}

const std::vector<std::string> kAnyRow;
const std::vector<std::string> kRow1 = {"--row", "1"};
const std::vector<std::string> kSimRow2 = {"--device", "sim:row2"};
const std::vector<std::string> kRow3 = {"--row", "3"};
const std::vector<std::string> kSimRow3 = {"--device", "sim:row3,latency=5"};

const InspectCase kInspectCases[] = {
    {"GoodForAnyRow", Kind::Good, kAnyRow, 0, nullptr},
    {"GoodForRow1", Kind::Good, kRow1, 0, nullptr},
    {"GoodForRow3", Kind::Good, kRow3, 0, nullptr},
    // Refused by both protocols: no row would take it, so it is refused without a row too.
    {"EmptyFile", Kind::Empty, kAnyRow, 1, "for every controller"},
    {"ShorterThanAHeader", Kind::ShorterThanAHeader, kAnyRow, 1, "shorter than a section header"},
    {"FirstSectionPastTheEnd", Kind::FirstSectionPastTheEnd, kAnyRow, 1,
     "the file ends before the first section does"},
    {"FirstSectionPastTheEndForRow3", Kind::FirstSectionPastTheEnd, kRow3, 1,
     "the sections end at offset 93, not at the end of the file (92)"},
    {"HugeLengthForRow3", Kind::HugeLength, kRow3, 1, "not less than the file's 92"},
    {"HugeLengthForRow1", Kind::HugeLength, kRow1, 1,
     "the file ends before the first section does"},
    {"OnlyEmptySections", Kind::OnlyEmptySections, kAnyRow, 1, "every section is empty"},
    // Refused by the block protocol only: a row-3 controller, named either way, refuses it.
    {"TrailerForAnyRow", Kind::Trailer, kAnyRow, 0, nullptr},
    {"TrailerForRow1", Kind::Trailer, kRow1, 0, nullptr},
    {"TrailerForRow3", Kind::Trailer, kRow3, 1, "fewer than 28 bytes are left"},
    {"TrailerForSimulatedRow3", Kind::Trailer, kSimRow3, 1, "row 3"},
    {"SecondPastTheEndForRow2", Kind::SecondPastTheEnd, kSimRow2, 0, nullptr},
    {"SecondPastTheEndForRow3", Kind::SecondPastTheEnd, kRow3, 1, "not at the end of the file"},
    // Refused by the framed protocol only.
    {"EmptyFirstSectionForAnyRow", Kind::EmptyFirstSection, kAnyRow, 0, nullptr},
    {"EmptyFirstSectionForRow3", Kind::EmptyFirstSection, kRow3, 0, nullptr},
    {"EmptyFirstSectionForRow1", Kind::EmptyFirstSection, kRow1, 1, "the first section is empty"},
    {"EmptyFirstSectionForSimulatedRow2", Kind::EmptyFirstSection, kSimRow2, 1, "row 1 or 2"},
};

INSTANTIATE_TEST_SUITE_P(Cli, CliInspectGateTest, testing::ValuesIn(kInspectCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedUpdateCase {
    const char* name;
    Kind kind;
    std::string device;
    const char* reasonPart;
    // Whether the controller's start-up query went out: an image that no row takes is refused
    // before the controller is looked for.
    bool queried;
};

// Test names and failure messages show the case by its name.
void PrintTo(const RefusedUpdateCase& c, std::ostream* os) {
    *os << c.name;
}

class CliRefusedUpdateTest : public CliTest,
                             public testing::WithParamInterface<RefusedUpdateCase> {};

std::vector<std::string> WrittenReports(const std::vector<std::string>& trace) {
    std::vector<std::string> written;
    std::copy_if(trace.begin(), trace.end(), std::back_inserter(written),
                 [](const std::string& line) { return line.starts_with("W\t"); });
    return written;
}

// --yes would answer the prompt at once: that no prompt is printed shows that the confirmation was
// never reached, and a transcript that writes no more than info's start-up shows that nothing of
// the update went out.
TEST_P(CliRefusedUpdateTest, RefusedBeforeThePromptWithNothingSent) {
    const RefusedUpdateCase& c = GetParam();
    const std::string image = WriteFile("image.dat", BytesOf(c.kind));
    const ChildResult result =
        Run({"update", image, "--device", c.device, "--yes", "--trace", Path("trace.txt")});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(LineCount(result.err), 1u) << "no reset hint: " << result.err;
    EXPECT_NE(result.err.find(kRefusal), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(c.reasonPart), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find(kPrompt), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("Simulated controller:"), std::string::npos) << result.out;

    const std::vector<std::string> trace = ReadTranscript(Path("trace.txt"));
    EXPECT_TRUE(std::none_of(trace.begin(), trace.end(), [](const std::string& line) {
        return line.starts_with("choose\t") || line.starts_with("message\t");
    })) << "the dialog's file choice and confirmation never came";
    std::vector<std::string> startUp;
    if (c.queried) {
        const ChildResult info = Run({"info", "--device", c.device, "--trace", Path("info.txt")});
        ASSERT_EQ(info.exitCode, 0) << info.err;
        startUp = WrittenReports(ReadTranscript(Path("info.txt")));
        ASSERT_FALSE(startUp.empty());
    }
    EXPECT_EQ(WrittenReports(trace), startUp);
}

const RefusedUpdateCase kRefusedUpdateCases[] = {
    {"EmptyFile", Kind::Empty, "sim:row3", "for every controller", false},
    {"GarbageShorterThanAHeader", Kind::ShorterThanAHeader, "sim:row1", "for every controller",
     false},
    {"FirstSectionPastTheEnd", Kind::FirstSectionPastTheEnd, "sim:row1", "for every controller",
     false},
    {"OnlyEmptySections", Kind::OnlyEmptySections, "sim:row3", "every section is empty", false},
    // Taken by one protocol: refused once the search has said which the controller speaks.
    {"TrailerOnRow3", Kind::Trailer, "sim:row3", "row 3 (block protocol)", true},
    {"SecondPastTheEndOnRow3", Kind::SecondPastTheEnd, "sim:row3", "not at the end of the file",
     true},
    {"EmptyFirstSectionOnRow1", Kind::EmptyFirstSection, "sim:row1", "the first section is empty",
     true},
};

INSTANTIATE_TEST_SUITE_P(Cli, CliRefusedUpdateTest, testing::ValuesIn(kRefusedUpdateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The other way round: an image that only the other protocol refuses goes on to the confirmation
// and is written. (The simulated controllers judge what they hold by the whole walk, so they do
// not count either image as held; the exit status is theirs, not the updater's.)
TEST_F(CliTest, ImageOfTheOtherProtocolIsWritten) {
    struct Case {
        Kind kind;
        const char* device;
    };
    for (const Case& c :
         {Case{Kind::Trailer, "sim:row1"}, Case{Kind::EmptyFirstSection, "sim:row3"}}) {
        SCOPED_TRACE(c.device);
        const ChildResult result =
            Run({"update", WriteFile("image.dat", BytesOf(c.kind)), "--device", c.device, "--yes"});
        ASSERT_TRUE(result.exited);
        EXPECT_EQ(result.err.find(kRefusal), std::string::npos) << result.err;
        EXPECT_NE(result.out.find(kPrompt), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("Firmware upgraded!"), std::string::npos) << result.out;
    }
}

}  // namespace
