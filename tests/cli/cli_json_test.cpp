// The --json outputs, parsed as JSON, for scripts that read them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/cli_fixture.h"

namespace {

class CliJsonTest : public CliTest {
protected:
    // Runs, expects exit 0, and parses standard output as one JSON value.
    nlohmann::json RunJson(const std::vector<std::string>& args) {
        const ChildResult result = Run(args);
        EXPECT_TRUE(result.exited && result.exitCode == 0) << result.err;
        try {
            return nlohmann::json::parse(result.out);
        } catch (const nlohmann::json::parse_error& error) {
            ADD_FAILURE() << "not JSON: " << error.what() << "\n" << result.out;
            return nullptr;
        }
    }
};

TEST_F(CliJsonTest, InfoOfAFramedController) {
    const nlohmann::json info = RunJson({"info", "--json", "--device", "sim:row1,version=0x0002006E"});
    EXPECT_EQ(info["path"], "sim:row1");
    EXPECT_EQ(info["row"], 1);
    EXPECT_EQ(info["report_mode"], 1);
    EXPECT_EQ(info["protocol"], "framed");
    EXPECT_EQ(info["version_word"], 0x0002006E);
    EXPECT_EQ(info["version"], "1.10 beta2");
    EXPECT_FALSE(info.contains("revision")) << "only row 3 has a revision";
}

TEST_F(CliJsonTest, InfoOfABlockController) {
    const nlohmann::json info = RunJson(
        {"info", "--json", "--device", "sim:row3,version=0x00030105,revision=5,serial=1:2:0x30"});
    EXPECT_EQ(info["path"], "sim:row3");
    EXPECT_EQ(info["row"], 3);
    EXPECT_EQ(info["report_mode"], 3);
    EXPECT_EQ(info["protocol"], "block");
    EXPECT_EQ(info["version_word"], 0x00030105);
    EXPECT_EQ(info["version"], "2.61 beta3");
    EXPECT_EQ(info["revision"], 5);
    EXPECT_EQ(info["serial"], nlohmann::json({1, 2, 0x30}));
    EXPECT_EQ(info["caption"], "Tolvex Update v2.00 (Fw v2.61 beta3 r5)");
}

// A record without a revision reads 0, as the caption shows it.
TEST_F(CliJsonTest, InfoRevisionNoneReadsZero) {
    const nlohmann::json info = RunJson({"info", "--json", "--device", "sim:row3,revision=0xFFFF"});
    EXPECT_EQ(info["revision"], 0);
}

TEST_F(CliJsonTest, ListNamesTheSimulatedController) {
    for (int row = 1; row <= 3; ++row) {
        SCOPED_TRACE(row);
        const nlohmann::json list =
            RunJson({"list", "--json", "--device", "sim:row" + std::to_string(row)});
        ASSERT_TRUE(list.is_array());
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]["path"], "sim:row" + std::to_string(row));
        EXPECT_EQ(list[0]["row"], row);
        EXPECT_EQ(list[0]["report_mode"], row);
        EXPECT_EQ(list[0]["protocol"], row == 3 ? "block" : "framed");
        EXPECT_EQ(list[0]["accessible"], true);
        EXPECT_TRUE(list[0]["error"].is_null());
    }
}

TEST_F(CliJsonTest, InspectOfATwoSectionImage) {
    const std::string image = WriteImage(
        "two.dat", {TestSection(0x00010105, 100, 0x2000, 0), TestSection(106, 50, 0x3000, 7)});
    const nlohmann::json plan = RunJson({"inspect", "--json", image});
    EXPECT_EQ(plan["file_length"], 28 + 100 + 28 + 50);
    ASSERT_EQ(plan["sections"].size(), 2u);
    EXPECT_EQ(plan["sections"][0]["offset"], 0);
    EXPECT_EQ(plan["sections"][0]["version_word"], 0x00010105);
    EXPECT_EQ(plan["sections"][0]["version"], "2.61 beta1");
    EXPECT_EQ(plan["sections"][0]["address"], 0x2000);
    EXPECT_EQ(plan["sections"][0]["length"], 100);
    EXPECT_EQ(plan["sections"][0]["target_area"], 0);
    EXPECT_EQ(plan["sections"][1]["offset"], 128);
    EXPECT_EQ(plan["sections"][1]["target_area"], 7);
    EXPECT_EQ(plan["walk"]["accepted"], true);
    EXPECT_EQ(plan["walk"]["total"], 150);
    // 100 bytes are four pieces of 32; the fourth runs into the second section's header.
    EXPECT_EQ(plan["framed"]["sections"], nlohmann::json({1}));
    EXPECT_EQ(plan["framed"]["bytes_sent"], 128);
    EXPECT_EQ(plan["block"]["sections"], nlohmann::json({1, 2}));
}

// A Linux file name is bytes: one that is not UTF-8 still gives JSON every reader takes, and the
// exact name can be had back.
TEST_F(CliJsonTest, InspectOfAFileWhoseNameIsNotUtf8) {
    const std::string name = "caf\xe9-\xff.dat";  // Latin-1 bytes, as an old archive leaves them
    const std::string image = WriteImage(name, {TestSection(105, 64)});
    const nlohmann::json plan = RunJson({"inspect", "--json", image});
    EXPECT_EQ(plan["path"], Path("caf\xef\xbf\xbd-\xef\xbf\xbd.dat")) << "each byte as U+FFFD";
    ASSERT_TRUE(plan["path_hex"].is_string());
    std::string bytes;
    const std::string hex = plan["path_hex"];
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    EXPECT_EQ(bytes, image);

    const nlohmann::json plain = RunJson({"inspect", "--json", WriteImage("caf\xc3\xa9.dat", {TestSection(105, 64)})});
    EXPECT_EQ(plain["path"], Path("caf\xc3\xa9.dat"));
    EXPECT_TRUE(plain["path_hex"].is_null()) << "a UTF-8 name needs no bytes";
}

// Refused by every row: the exit status is 1, and the JSON is printed all the same.
TEST_F(CliJsonTest, InspectOfARejectedImage) {
    ImageSectionSource section = TestSection(105, 64);
    section.lengthOverride = 65;  // one byte more than the file has
    const ChildResult result = Run({"inspect", "--json", WriteImage("short.dat", {section})});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    const nlohmann::json plan = nlohmann::json::parse(result.out, nullptr, false);
    ASSERT_FALSE(plan.is_discarded()) << result.out;
    EXPECT_EQ(plan["walk"]["accepted"], false);
    EXPECT_EQ(plan["walk"]["total"], 0);
    EXPECT_TRUE(plan["walk"]["rejection"].is_string());
    EXPECT_EQ(plan["block"]["sections"], nlohmann::json::array());
    EXPECT_TRUE(plan["framed"]["refused"].is_string());
    EXPECT_TRUE(plan["refusal"].is_string());
}

}  // namespace
