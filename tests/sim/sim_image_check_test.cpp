// The simulator's own walk of an image, which decides which sections a controller must hold.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim/sim_image_check.h"
#include "support/image_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The payload pattern is seeded with the low byte of the version, so sections 105 and 106 carry
// different bytes. The last field is the length override, which Claiming replaces when a header
// has to lie.
TestSection Section(uint32_t version, uint32_t address, size_t length, uint16_t area = 1) {
    return {version, address, area, PatternBytes(length, static_cast<uint8_t>(version)), -1};
}

struct WalkCase {
    const char* name;
    Bytes image;
    bool accepted;
    // Counted for rejected images too, so a case also pins down how far the walk got before it
    // gave up.
    size_t walked;                         // headers the walk read
    std::vector<uint32_t> blockVersions;  // of the sections the block protocol writes
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

Bytes WithTrailer(const std::vector<TestSection>& sections, size_t extra) {
    return ImageBytes(sections, Bytes(extra, 0x11));
}

// Only the claimed length changes; the payload keeps its real size, and that mismatch is what the
// cases need. The parameter is 64 bits wide so that 0xFFFFFFF0 stays 4294967280 instead of turning
// into -16.
TestSection Claiming(TestSection section, int64_t length) {
    section.lengthOverride = length;
    return section;
}

class SimImageWalkTest : public testing::TestWithParam<WalkCase> {};

TEST_P(SimImageWalkTest, AcceptsAndPicksAsTheHostDoes) {
    const WalkCase& c = GetParam();
    const SimImageWalk walk = WalkSimImage(c.image);
    EXPECT_EQ(walk.accepted, c.accepted);
    EXPECT_EQ(walk.sections.size(), c.walked);
    std::vector<uint32_t> versions;
    // The block sections are worked out from the image bytes again, not from the walk above, so a
    // rejected image must give an empty list here as well.
    for (const SimImageSection& section : SimBlockSectionsOf(c.image)) {
        versions.push_back(section.version);
        // A section must come with its whole payload, not just its header fields.
        EXPECT_EQ(section.payload.size(), section.length);
    }
    EXPECT_EQ(versions, c.blockVersions);
}

// In HeaderClaimsLessThanTheFile the header claims 40 of 70 payload bytes. The walk steps over
// those 40 and reads the 30 left over as a second header, which is why two headers are counted
// although the image holds one section.
INSTANTIATE_TEST_SUITE_P(
    Images, SimImageWalkTest,
    testing::Values(
        WalkCase{"OneSection", ImageBytes({Section(105, 0x1000, 70)}), true, 1, {105}},
        WalkCase{"TwoSections", ImageBytes({Section(105, 0x1000, 70), Section(106, 0x9000, 50)}),
                 true, 2, {105, 106}},
        // Only the first two sections can be written, and the second only as the last thing.
        WalkCase{"ThreeSectionsWriteOnlyTheFirst",
                 ImageBytes({Section(105, 0x1000, 60), Section(106, 0x2000, 60),
                             Section(107, 0x3000, 60)}),
                 true, 3, {105}},
        WalkCase{"SecondOfVersionZero",
                 ImageBytes({Section(105, 0x1000, 70), Section(0, 0x9000, 50)}), true, 2, {105}},
        WalkCase{"EmptyFirstSection",
                 ImageBytes({Section(105, 0x2000, 0), Section(106, 0x3000, 30)}), true, 2,
                 {105, 106}},
        // Five bytes where a header would start: a header cut short.
        WalkCase{"TrailingBytesAreAHeaderCutShort", WithTrailer({Section(105, 0x1000, 70)}, 5),
                 false, 1, {}},
        WalkCase{"HeaderClaimsMoreThanTheFile",
                 ImageBytes({Claiming(Section(105, 0x1000, 70), 71)}), false, 1, {}},
        // A length that would wrap a 32-bit position must not bring the walk back into the file.
        WalkCase{"HugeLength", ImageBytes({Claiming(Section(105, 0x1000, 70), 0xFFFFFFF0)}), false,
                 1, {}},
        WalkCase{"HeaderClaimsLessThanTheFile",
                 ImageBytes({Claiming(Section(105, 0x1000, 70), 40)}), false, 2, {}},
        WalkCase{"Empty", Bytes{}, false, 0, {}},
        WalkCase{"HeaderCutShort", Bytes(20, 0), false, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimImageCheckTest, DescribesEachSectionOnOneLine) {
    SimSectionCheck section;
    section.number = 2;
    section.deviceAddress = 0x80001000;
    section.length = 3092;
    section.intact = true;
    section.appSerialOk = true;
    section.committedOk = false;
    EXPECT_EQ(section.Describe(), "section 2 at 0x80001000, 3092 bytes: intact, signed, not committed");
    // The same object is reused with its address, length and flags still set: once a section is
    // not intact, the line drops them all and gives just the first difference.
    section.intact = false;
    section.firstDifference = 0x00001234;
    EXPECT_EQ(section.Describe(), "section 2: differs at 0x00001234");

    SimImageCheck check;
    check.accepted = true;
    // The list takes a copy of the section in its differing state, so its line is expected again,
    // followed by the line for the check as a whole.
    check.sections = {section};
    EXPECT_EQ(check.Describe(), "section 2: differs at 0x00001234\nnot finished");
    // The section is still in the list, yet a rejected image must be described by the rejection
    // alone.
    check.accepted = false;
    EXPECT_EQ(check.Describe(), "image rejected by its section walk");
}

}  // namespace
