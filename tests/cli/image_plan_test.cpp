// What inspect says each protocol would write, for the image shapes the protocols treat apart.
#include <gtest/gtest.h>

#include <ostream>

#include "cli/image_plan.h"
#include "support/cli_fixture.h"

namespace {

struct PlanCase {
    const char* name;
    std::vector<uint8_t> bytes;
    bool accepted;
    uint32_t total;
    bool framedRefused;
    uint64_t framedBytes;
    std::vector<size_t> blockSections;
};

// Test names and failure messages show the case by its name.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class CliImagePlanTest : public CliTest, public testing::WithParamInterface<PlanCase> {};

TEST_P(CliImagePlanTest, SectionsEachProtocolWrites) {
    const PlanCase& c = GetParam();
    const ImagePlan plan = PlanImage(WriteFile("image.dat", c.bytes));
    EXPECT_EQ(plan.scanTotal != 0, c.accepted);
    EXPECT_EQ(plan.rejection.empty(), c.accepted) << plan.rejection;
    EXPECT_EQ(plan.scanTotal, c.total);
    EXPECT_EQ(plan.framedRefused, c.framedRefused) << plan.framedRefusal;
    EXPECT_EQ(plan.framedBytes, c.framedBytes);
    EXPECT_EQ(plan.blockSections, c.blockSections);
    // The update's verdict follows each protocol's, and without a row only both refusals refuse.
    EXPECT_EQ(ImageRefusal(plan, ImageProtocol::Block).empty(), c.accepted);
    EXPECT_EQ(ImageRefusal(plan, ImageProtocol::Framed).empty(), !c.framedRefused);
    EXPECT_EQ(ImageRefusal(plan, ImageProtocol::Any).empty(), c.accepted || !c.framedRefused);
}

const PlanCase kPlanCases[] = {
    // Framed: 32 x max(2, ceil(len / 32)) bytes, as far as the file has them.
    {"SixtyFourExact", ImageBytes({TestSection(105, 64)}), true, 64, false, 64, {0}},
    {"SeventyExact", ImageBytes({TestSection(105, 70)}), true, 70, false, 70, {0}},
    {"ThirtyTwoExactSendsAnEmptySecondPiece", ImageBytes({TestSection(105, 32)}), true, 32, false, 32, {0}},
    // Bytes behind the section go out with the second piece; the walk then meets a header of
    // zeros and a stub too short for one.
    {"FortyWithTrailer", ImageBytes({TestSection(105, 40)}, std::vector<uint8_t>(100, 0)), false, 0, false,
     64, {}},
    // Block: a second section only when it ends the file and has a version.
    {"TwoSections", ImageBytes({TestSection(105, 50), TestSection(106, 20)}), true, 70, false, 64, {0, 1}},
    {"SecondWithoutVersion", ImageBytes({TestSection(105, 50), TestSection(0, 20)}), true, 70, false, 64, {0}},
    {"ThreeSections", ImageBytes({TestSection(105, 10), TestSection(106, 10), TestSection(107, 10)}), true,
     30, false, 64, {0}},
    {"OneByteShort", ImageBytes({Claiming(TestSection(105, 64), 65)}), false, 0, true, 0, {}},
    {"EmptyFirstSection", ImageBytes({TestSection(105, 0), TestSection(106, 40)}), true, 40, true, 0, {0, 1}},
    {"EmptyFile", {}, false, 0, true, 0, {}},
    {"ShorterThanAHeader", std::vector<uint8_t>(10, 1), false, 0, true, 0, {}},
    {"OnlyEmptySections", ImageBytes({TestSection(105, 0)}), false, 0, true, 0, {}},
};

INSTANTIATE_TEST_SUITE_P(Cli, CliImagePlanTest, testing::ValuesIn(kPlanCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
