// pack writes what inspect and the updater read; it never writes over a file unasked.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/cli_fixture.h"

namespace {

// Runs pack as a child process on two payload files that the constructor writes to the test's
// folder before each test. PackArgs builds one command line for both, so the round trip and the
// overwrite test pack the same two sections. Results are judged by the bytes on disk, by what
// inspect reads back from them, and by exit status and standard error.
class CliPackTest : public CliTest {
protected:
    CliPackTest() {
        first = PayloadBytes(100, 3);
        second = PayloadBytes(77, 9);
        WriteFile("first.bin", first);
        WriteFile("second.bin", second);
    }
    std::vector<std::string> PackArgs(const std::string& out) {
        return {"pack", "-o", out, "--section",
                "payload=" + Path("first.bin") + ",version=0x00010105,address=0x2000,area=0",
                "--section", "payload=" + Path("second.bin") + ",version=106,address=0x8000,area=3"};
    }

    // Kept in memory so that the expected sizes and bytes come from the same data as the files.
    std::vector<uint8_t> first;
    std::vector<uint8_t> second;
};

TEST_F(CliPackTest, PackedImageInspectsAsPacked) {
    const ChildResult packed = Run(PackArgs(Path("out.dat")));
    ASSERT_TRUE(packed.exited);
    ASSERT_EQ(packed.exitCode, 0) << packed.err;

    const std::vector<uint8_t> bytes = ReadFile(Path("out.dat"));
    // Each section is a 28-byte header followed by its payload, with no padding: 28 + 100 + 28 +
    // 77 = 233.
    ASSERT_EQ(bytes.size(), 28 + first.size() + 28 + second.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 28, bytes.begin() + 128), first);
    // The first section ends at 28 + 100 = 128, and the second header takes 128 to 155, so its
    // payload starts at 156.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 156, bytes.end()), second);

    const ChildResult inspected = Run({"inspect", "--json", Path("out.dat")});
    ASSERT_EQ(inspected.exitCode, 0) << inspected.err;
    const nlohmann::json plan = nlohmann::json::parse(inspected.out);
    // Must stop the test on a mismatch, because indexing a const JSON array past its end is
    // undefined.
    ASSERT_EQ(plan["sections"].size(), 2u);
    EXPECT_EQ(plan["sections"][0]["version_word"], 0x00010105);
    EXPECT_EQ(plan["sections"][0]["address"], 0x2000);
    EXPECT_EQ(plan["sections"][0]["length"], 100);
    EXPECT_EQ(plan["sections"][0]["target_area"], 0);
    EXPECT_EQ(plan["sections"][1]["offset"], 128);
    EXPECT_EQ(plan["sections"][1]["version_word"], 106);
    EXPECT_EQ(plan["sections"][1]["address"], 0x8000);
    EXPECT_EQ(plan["sections"][1]["length"], 77);
    EXPECT_EQ(plan["sections"][1]["target_area"], 3);
    EXPECT_EQ(plan["walk"]["accepted"], true);
    // The total counts payload bytes without the headers: 100 + 77.
    EXPECT_EQ(plan["walk"]["total"], 177);
    EXPECT_EQ(plan["block"]["sections"], nlohmann::json({1, 2}));
}

TEST_F(CliPackTest, ExistingFileIsReplacedOnlyWithForce) {
    const std::vector<uint8_t> before = {1, 2, 3};
    const std::string out = WriteFile("out.dat", before);

    const ChildResult refused = Run(PackArgs(out));
    ASSERT_TRUE(refused.exited);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    EXPECT_EQ(LineCount(refused.err), 1u);
    // A refusal must leave the old three bytes as they were, not a truncated file.
    EXPECT_EQ(ReadFile(out), before);

    std::vector<std::string> args = PackArgs(out);
    args.push_back("--force");
    const ChildResult forced = Run(args);
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(ReadFile(out).size(), 28 + first.size() + 28 + second.size());
}

TEST_F(CliPackTest, MissingPayloadLeavesNoOutput) {
    const ChildResult result = Run({"pack", "-o", Path("out.dat"), "--section",
                                    "payload=" + Path("none.bin") + ",version=105"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("none.bin"), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(Path("out.dat")));
}

}  // namespace
