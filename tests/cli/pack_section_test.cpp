// The --section values of pack.
#include <gtest/gtest.h>

#include <ostream>

#include "cli/pack_section.h"

namespace {

TEST(CliPackSectionTest, AllKeysWithDefaults) {
    std::string error;
    // Every key is given here, so each field must come from the text and none from a default.
    const std::optional<PackSection> full =
        ParsePackSection("payload=a.bin,version=0x00020105,address=0x80001000,area=0,length=99", &error);
    ASSERT_TRUE(full) << error;
    EXPECT_EQ(full->payloadPath, "a.bin");
    EXPECT_EQ(full->version, 0x00020105u);
    EXPECT_EQ(full->address, 0x80001000u);
    EXPECT_EQ(full->targetArea, 0);
    EXPECT_EQ(full->length, 99u);

    // Just the two required keys, in the opposite order to the text above: keys are found by name,
    // not by position.
    const std::optional<PackSection> least = ParsePackSection("version=105,payload=b.bin", &error);
    ASSERT_TRUE(least) << error;
    EXPECT_EQ(least->address, 0u);
    EXPECT_EQ(least->targetArea, 1) << "the area whose version the device reports";
    // An absent length stays empty instead of becoming 0, so a caller can tell it from a given
    // one.
    EXPECT_FALSE(least->length);
}

struct BadCase {
    const char* name;
    const char* text;
    // A fragment the message must contain, usually the offending key in quotes.
    const char* errorPart;
};

// Test names and failure messages show the case by its name.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class CliPackSectionErrorTest : public testing::TestWithParam<BadCase> {};

TEST_P(CliPackSectionErrorTest, RefusedWithTheKeyNamed) {
    std::string error;
    EXPECT_FALSE(ParsePackSection(GetParam().text, &error));
    EXPECT_NE(error.find(GetParam().errorPart), std::string::npos) << error;
}

// The two size cases sit one past a limit: 65536 is one more than 16 bits hold, 0x100000000 one
// more than 32 bits hold. Both must be refused, not wrapped round to 0.
const BadCase kBadCases[] = {
    {"UnknownKey", "payload=a,version=1,colour=red", "'colour'"},
    {"RepeatedKey", "payload=a,version=1,version=2", "twice"},
    {"NoPayload", "version=1", "payload="},
    {"NoVersion", "payload=a", "version="},
    {"EmptyPayload", "payload=,version=1", "'payload'"},
    {"NotKeyValue", "payload=a,version=1,force", "'force'"},
    {"AreaTooBig", "payload=a,version=1,area=65536", "'area'"},
    {"NegativeNumber", "payload=a,version=-1", "'version'"},
    {"HexWithoutDigits", "payload=a,version=0x", "'version'"},
    {"VersionTooBig", "payload=a,version=0x100000000", "'version'"},
};

// The names become part of the test names, so they must be unique and free of spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cli, CliPackSectionErrorTest, testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
