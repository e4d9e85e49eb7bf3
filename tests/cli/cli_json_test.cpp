// The --json outputs, parsed as JSON, for scripts that read them.
#include <signal.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <ostream>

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

// Standard output as one JSON value; a failure of the test when it is anything else.
nlohmann::json ParseOne(const ChildResult& result) {
    const nlohmann::json value = nlohmann::json::parse(result.out, nullptr, false);
    EXPECT_FALSE(value.is_discarded()) << "not one JSON value: " << result.out << result.err;
    return value;
}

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

// A failed info prints its object too: what is known of the controller, null for the rest, and
// the sentence that standard error has.
struct InfoFailureCase {
    const char* name;
    std::string device;
    int status;
    bool found;  // the controller's place and row are known
    const char* errorPart;
};

void PrintTo(const InfoFailureCase& c, std::ostream* os) { *os << c.name; }

class CliInfoFailureJsonTest : public CliTest, public testing::WithParamInterface<InfoFailureCase> {};

TEST_P(CliInfoFailureJsonTest, PrintsTheErrorAsJson) {
    const InfoFailureCase& c = GetParam();
    const ChildResult result = Run({"info", "--json", "--device", c.device});
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitCode, c.status) << result.err;
    const nlohmann::json info = ParseOne(result);
    ASSERT_TRUE(info.is_object());
    ASSERT_TRUE(info["error"].is_string()) << result.out;
    const std::string error = info["error"];
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    // A line of standard error (a message box of the start-up may come before it, what to try
    // after it).
    EXPECT_NE(result.err.find("tolvex-cli: " + error + "\n"), std::string::npos) << result.err;
    EXPECT_EQ(info["path"].is_null(), !c.found);
    EXPECT_EQ(info["row"].is_null(), !c.found);
    EXPECT_TRUE(info["version_word"].is_null());
    EXPECT_TRUE(info["version"].is_null());
}

const InfoFailureCase kInfoFailureCases[] = {
    {"NoController", "/nonexistent/hidraw", 3, false, "No supported controller at /nonexistent/hidraw"},
    {"NoAnswer", "sim:row1,silent", 1, true, "did not answer the version query"},
    {"RemovedDuringTheQuery", "sim:row3,unplug-at=info", 1, true, "was removed during the information"},
};

INSTANTIATE_TEST_SUITE_P(Cli, CliInfoFailureJsonTest, testing::ValuesIn(kInfoFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing of the file could be read: its name and why, and no walk to show.
TEST_F(CliJsonTest, InspectOfAMissingFile) {
    const ChildResult result = Run({"inspect", "--json", Path("missing.dat")});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    const nlohmann::json plan = ParseOne(result);
    EXPECT_EQ(plan["path"], Path("missing.dat"));
    ASSERT_TRUE(plan["error"].is_string());
    EXPECT_NE(plan["error"].get<std::string>().find("Cannot read the image file"), std::string::npos);
    EXPECT_FALSE(plan.contains("walk"));
}

// update --json of one controller: one object on standard output however the update ends, the
// shape of one controller of several with the image beside it; the lines go to standard error.
enum class ImageKind {
    Good,        // one section of version 1.05 that both protocols write
    Refused,     // a section that runs past the end of the file: no row takes it
    Trailer,     // bytes behind the last section: only the block protocol refuses it
    Missing,     // no such file
};

struct UpdateJsonCase {
    const char* name;
    ImageKind image;
    std::string device;
    bool yes;  // --yes; without it, and without a terminal, the confirmation is declined
    int status;
    const char* outcome;
    bool found;    // the controller was found: its path, row and protocol are there
    bool touched;  // part of the image went to the controller: the reset hint, unless it succeeded
    const char* end;
};

void PrintTo(const UpdateJsonCase& c, std::ostream* os) { *os << c.name; }

class CliUpdateJsonTest : public CliTest, public testing::WithParamInterface<UpdateJsonCase> {
protected:
    std::string ImagePath(ImageKind kind) {
        switch (kind) {
            case ImageKind::Good:
                return WriteImage("image.dat", {TestSection(105, 300)});
            case ImageKind::Refused:
                return WriteImage("refused.dat", {Claiming(TestSection(105, 64), 65)});
            case ImageKind::Trailer:
                return WriteFile("trailer.dat", ImageBytes({TestSection(105, 100)}, PayloadBytes(10)));
            case ImageKind::Missing:
                break;
        }
        return Path("missing.dat");
    }
};

TEST_P(CliUpdateJsonTest, OneObjectHoweverItEnds) {
    const UpdateJsonCase& c = GetParam();
    const std::string image = ImagePath(c.image);
    std::vector<std::string> args = {"update", image, "--json", "--device", c.device};
    if (c.yes) args.push_back("--yes");
    const ChildResult result = Run(args);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitCode, c.status) << result.err;
    const nlohmann::json update = ParseOne(result);
    ASSERT_TRUE(update.is_object());
    const bool upgraded = c.status == 0;
    EXPECT_EQ(update["image"], image);
    EXPECT_EQ(update["number"], 1);
    EXPECT_EQ(update["device"], c.device);
    EXPECT_EQ(update["outcome"], c.outcome);
    EXPECT_EQ(update["end"], c.end);
    EXPECT_EQ(update["exit_status"], c.status);
    EXPECT_EQ(update["path"].is_null(), !c.found);
    EXPECT_EQ(update["row"].is_null(), !c.found);
    EXPECT_EQ(update["protocol"].is_null(), !c.found);
    if (c.found) {
        const int row = c.device[7] - '0';
        EXPECT_EQ(update["row"], row);
        EXPECT_EQ(update["protocol"], row == 3 ? "block" : "framed");
    }
    EXPECT_EQ(update["controller_touched"], c.touched);
    EXPECT_EQ(update["reset_hint"], c.touched && !upgraded);
    EXPECT_EQ(update["may_be_half_updated"], c.status == 4);
    EXPECT_EQ(update["interrupted"], false);
    // After an upgrade the controller holds the image's version; otherwise nothing is claimed.
    EXPECT_EQ(update["image_version_word"], upgraded ? nlohmann::json(105) : nlohmann::json(nullptr));
    EXPECT_EQ(update["image_version"], upgraded ? nlohmann::json("1.05") : nlohmann::json(nullptr));
    // What the simulated controller holds is said once part of the image went to it.
    EXPECT_EQ(update.contains("simulated_check"), c.touched);
    if (c.touched) {
        const std::string check = update["simulated_check"];
        EXPECT_EQ(check.find(upgraded ? "holds exactly this image" : "does not hold this image") !=
                      std::string::npos,
                  true)
            << check;
    }
    if (upgraded) {
        EXPECT_TRUE(update["error"].is_null());
        EXPECT_EQ(update["message"], "");
        EXPECT_NE(result.err.find("Firmware upgraded!"), std::string::npos) << "lines on stderr";
    } else {
        ASSERT_TRUE(update["error"].is_string());
        EXPECT_EQ(update["message"], update["error"]);
        EXPECT_NE(result.err.find("tolvex-cli: " + update["error"].get<std::string>()),
                  std::string::npos)
            << result.err;
    }
}

const UpdateJsonCase kUpdateJsonCases[] = {
    {"BlockUpgraded", ImageKind::Good, "sim:row3", true, 0, "upgraded", true, true, "upgraded"},
    {"FramedUpgraded", ImageKind::Good, "sim:row1", true, 0, "upgraded", true, true, "upgraded"},
    // Refused before the controller is looked for: nothing of it is known.
    {"RefusedByEveryRow", ImageKind::Refused, "sim:row3", true, 1, "image refused", false, false,
     "none"},
    {"Unreadable", ImageKind::Missing, "sim:row3", true, 1, "image refused", false, false, "none"},
    // Refused once the search has said the controller speaks the block protocol.
    {"RefusedForTheBlockProtocol", ImageKind::Trailer, "sim:row3", true, 1, "image refused", true,
     false, "none"},
    {"NotConfirmed", ImageKind::Good, "sim:row3", false, 1, "not updated", true, false, "cancelled"},
    {"NoController", ImageKind::Good, "/nonexistent/hidraw", true, 3, "no controller", false, false,
     "none"},
    {"NoAnswerToTheQuery", ImageKind::Good, "sim:row3,silent-info", true, 1, "not ready", true,
     false, "none"},
    {"Row2InApplicationMode", ImageKind::Good, "sim:row2", true, 1, "failed", true, false,
     "boot mode needed"},
    {"RemovedMidway", ImageKind::Good, "sim:row3,unplug-at=block.2", true, 4, "failed", true, true,
     "controller removed"},
    {"SilentMidway", ImageKind::Good, "sim:row3,silent-from=block.2", true, 4, "failed", true, true,
     "no answer"},
};

INSTANTIATE_TEST_SUITE_P(Cli, CliUpdateJsonTest, testing::ValuesIn(kUpdateJsonCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Ctrl-C, with --json: the object still comes, and says whether the controller was sent part of
// the image (4) or not (5).
enum class StopMoment {
    Prompt,    // the confirmation is asked at a terminal
    StartUp,   // the start-up query of a slow controller is under way
    Transfer,  // image data is going out
};

struct JsonStopCase {
    const char* name;
    StopMoment moment;
    std::string device;
    int status;
    const char* outcome;
    const char* end;
};

void PrintTo(const JsonStopCase& c, std::ostream* os) { *os << c.name; }

class CliUpdateJsonStopTest : public CliTest, public testing::WithParamInterface<JsonStopCase> {
protected:
    // With --json nothing but the object reaches standard output: the moment is read from the
    // transcript, which is written out before each wait for the controller and before the prompt.
    bool WaitInTrace(StopMoment moment) const {
        const auto reached = [moment](const std::string& line) {
            switch (moment) {
                case StopMoment::Prompt:
                    return line.starts_with("choose\t");
                case StopMoment::StartUp:
                    return line.starts_with("W\t");
                case StopMoment::Transfer:
                    return line.starts_with("progress\t") && line != "progress\t0";
            }
            return false;
        };
        return WaitForEvent(Path("trace.txt"), reached);
    }
};

TEST_P(CliUpdateJsonStopTest, SaysWhetherAnythingWasSent) {
    const JsonStopCase& c = GetParam();
    const std::string image = WriteImage("image.dat", {TestSection(105, 32 * 200)});
    std::vector<std::string> args = {"update", image, "--json", "--device", c.device,
                                     "--trace", Path("trace.txt")};
    ChildOptions options;
    options.terminalInput = c.moment == StopMoment::Prompt;
    if (!options.terminalInput) args.push_back("--yes");
    CChildProcess child(kCli, args, options);
    ASSERT_TRUE(WaitInTrace(c.moment)) << "the moment never came";
    child.Signal(SIGINT);
    const ChildResult result = child.Wait(kBoundMs);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitCode, c.status) << result.err;
    const nlohmann::json update = ParseOne(result);
    EXPECT_EQ(update["outcome"], c.outcome);
    EXPECT_EQ(update["end"], c.end);
    EXPECT_EQ(update["interrupted"], true);
    EXPECT_EQ(update["controller_touched"], c.status == 4);
    EXPECT_EQ(update["reset_hint"], c.status == 4);
    EXPECT_EQ(update["exit_status"], c.status);
    EXPECT_TRUE(update["error"].is_string());
}

const JsonStopCase kJsonStopCases[] = {
    {"AtThePrompt", StopMoment::Prompt, "sim:row3", 5, "not updated", "cancelled"},
    {"DuringTheQuery", StopMoment::StartUp, "sim:row3,latency=300", 5, "not ready", "none"},
    {"DuringTheBlockTransfer", StopMoment::Transfer, "sim:row3,latency=20", 4, "failed", "stopped"},
    {"DuringTheFramedTransfer", StopMoment::Transfer, "sim:row1,latency=20", 4, "failed", "stopped"},
};

INSTANTIATE_TEST_SUITE_P(Cli, CliUpdateJsonStopTest, testing::ValuesIn(kJsonStopCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
