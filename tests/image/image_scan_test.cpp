// The validation walk: which images it accepts, and the payload total it reports.
#include "image/image_scan.h"

#include <gtest/gtest.h>

#include "support/image_builder.h"

namespace {

TestSection Section(uint32_t version, size_t length) {
    TestSection section;
    section.version = version;
    section.payload = PatternBytes(length);
    return section;
}

TestSection Claiming(uint32_t claimed, size_t actual) {
    TestSection section = Section(0x105, actual);
    section.lengthOverride = claimed;
    return section;
}

struct ScanCase {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t expected;  // ScanImageSections' result; 0 = rejected
};

std::vector<ScanCase> ScanCases() {
    return {
        // The sections end exactly at the end of the file and the total stays below it.
        {"OneSection", ImageBytes({Section(0x105, 100)}), 100},
        {"TwoSectionsFillTheFile", ImageBytes({Section(0x105, 64), Section(0x106, 30)}), 94},
        {"SecondVersionZeroStillScans", ImageBytes({Section(0x105, 64), Section(0, 30)}), 94},
        {"ThreeSections", ImageBytes({Section(1, 10), Section(2, 20), Section(3, 30)}), 60},
        // An empty section totals 0, which callers take as a rejection.
        {"OnlyAnEmptySection", ImageBytes({Section(0x105, 0)}), 0},
        {"OneByteShort", [] {
             auto bytes = ImageBytes({Section(0x105, 100)});
             bytes.pop_back();
             return bytes;
         }(), 0},
        {"LengthLargerThanTheFile", ImageBytes({Claiming(5000, 100)}), 0},
        // Stray bytes after the last section are read as a further header.
        {"StrayHeaderThatLandsOnTheEnd",
         ImageBytes({Section(0x105, 40)}, SectionHeaderBytes(Claiming(3, 0))), 0},
        {"StrayHeaderThatLandsExactly", [] {
             auto bytes = ImageBytes({Section(0x105, 40)}, SectionHeaderBytes(Claiming(3, 0)));
             bytes.insert(bytes.end(), {1, 2, 3});
             return bytes;
         }(), 43},
        {"StrayBytesShorterThanAHeader", ImageBytes({Section(0x105, 40)}, {1, 2, 3, 4, 5}), 0},
        {"EmptyFile", {}, 0},
        {"ShorterThanAHeader", {1, 2, 3}, 0},
        {"SecondHeaderRunsPastTheEnd", ImageBytes({Claiming(0, 0), Claiming(28, 0)}), 0},
        // A length that would wrap a 32-bit position back into the file is not accepted.
        {"HugeLengthDoesNotWrap", ImageBytes({Claiming(0xFFFFFFF0u, 28)}), 0},
    };
}

TEST(ImageScanTest, AcceptsOnlyImagesWhoseSectionsEndAtTheEnd) {
    for (const ScanCase& c : ScanCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScanImageSections(c.bytes), c.expected);
    }
}

TEST(ImageScanTest, WalkVisitsEverySectionWithItsOffset) {
    TestSection first = Section(0x00020105, 50);
    first.address = 0x8000;
    first.targetArea = 0;
    const std::vector<uint8_t> bytes = ImageBytes({first, Section(0x106, 30)});
    std::vector<uint64_t> offsets;
    const ImageScan scan =
        WalkImageSections(bytes, [&](const ImageSection& s) { offsets.push_back(s.offset); });
    ASSERT_TRUE(scan.accepted);
    EXPECT_EQ(offsets, (std::vector<uint64_t>{0, 78}));
    ASSERT_EQ(scan.sectionCount, 2u);
    ASSERT_EQ(scan.leading.size(), 2u);
    EXPECT_EQ(scan.leading[0].header.dwVersion, 0x00020105u);
    EXPECT_EQ(scan.leading[0].header.dwAddress, 0x8000u);
    EXPECT_EQ(scan.leading[0].header.wTargetArea, 0);
    EXPECT_EQ(scan.leading[1].offset, 78u);
    EXPECT_EQ(scan.total, 80u);
    EXPECT_EQ(scan.end, bytes.size());
}

// An image of many tiny sections costs the walk no more memory than one of two: only the
// leading two, which the protocols write, are kept.
TEST(ImageScanTest, WalkKeepsOnlyTheLeadingSections) {
    std::vector<TestSection> sections(5000, Section(0x105, 1));
    sections.push_back(Section(0x105, 6000));  // the total must stay below the file's length
    const std::vector<uint8_t> bytes = ImageBytes(sections);
    const ImageScan scan = WalkImageSections(bytes);
    EXPECT_TRUE(scan.accepted);
    EXPECT_EQ(scan.sectionCount, 5001u);
    EXPECT_EQ(scan.leading.size(), 2u);
}

TEST(VersionTextTest, LowHalfWithTwoDecimalsAndBeta) {
    EXPECT_EQ(FormatVersionText(105), "1.05");
    EXPECT_EQ(FormatVersionText(200), "2.00");
    EXPECT_EQ(FormatVersionText(0x0003006E), "1.10 beta3");
    EXPECT_EQ(FormatVersionText(0x5A5A5A5A), "231.30 beta23130");
}

}  // namespace
