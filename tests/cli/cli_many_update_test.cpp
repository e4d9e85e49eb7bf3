// Several controllers updated by one tolvex-cli at once (--device more than once, --station),
// against simulated controllers: each holds the image or ends on its own, Ctrl-C stops them all,
// and every controller has a transcript and a log of its own.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/transcript_format.h"
#include "cli/transcript_reader.h"
#include "support/cli_fixture.h"

namespace {

const std::string kSuccessMessage = TranscriptMessage(
    "Tolvex Update v2.00", "\n Firmware upgraded! \n", MessageBoxAnswer::Ok);
const std::string kFramedExitLine = TranscriptLog("Exit Usb_UpdateThread\n");
constexpr const char* kHolds = "Simulated controller: holds exactly this image";

class CliManyUpdateTest : public CliTest {
protected:
    std::string Image() { return WriteImage("image.dat", {TestSection(105, 32 * 20)}); }

    // Runs update with these controllers, --yes and --json; the summary parsed.
    nlohmann::json RunJson(const std::vector<std::string>& devices, ChildResult* out = nullptr,
                           std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"update", Image(), "--yes", "--json"};
        for (const std::string& device : devices) {
            args.push_back("--device");
            args.push_back(device);
        }
        args.insert(args.end(), extra.begin(), extra.end());
        const ChildResult result = Run(args);
        EXPECT_TRUE(result.exited) << result.err;
        if (out != nullptr) *out = result;
        return nlohmann::json::parse(result.out, nullptr, false);
    }

    std::vector<std::string> FilesIn(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Four controllers of both protocols side by side: each holds the image, and each has a
// transcript and a log with only its own update in them.
TEST_F(CliManyUpdateTest, FourControllersOfMixedRowsEachHoldTheImage) {
    const std::vector<std::string> devices = {"sim:row3", "sim:row1", "sim:row3,serial=5:6:7",
                                              "sim:row1,serial=1:2:3,latency=2"};
    ChildResult result;
    const nlohmann::json summary =
        RunJson(devices, &result, {"--trace", Path("traces"), "--log", Path("logs")});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    ASSERT_TRUE(summary.is_object()) << result.out;
    EXPECT_EQ(summary["upgraded"], 4);
    EXPECT_EQ(summary["exit_status"], 0);
    ASSERT_EQ(summary["controllers"].size(), 4u);
    for (size_t i = 0; i < devices.size(); ++i) {
        const nlohmann::json& controller = summary["controllers"][i];
        SCOPED_TRACE(devices[i]);
        EXPECT_EQ(controller["number"], i + 1);
        EXPECT_EQ(controller["device"], devices[i]);
        EXPECT_EQ(controller["outcome"], "upgraded");
        EXPECT_EQ(controller["end"], "upgraded");
        EXPECT_TRUE(controller["simulated_check"].get<std::string>().starts_with(kHolds))
            << controller["simulated_check"];
    }

    const std::vector<std::string> traces = FilesIn(Path("traces"));
    ASSERT_EQ(traces, (std::vector<std::string>{"1-sim_row3.trace", "2-sim_row1.trace",
                                                "3-sim_row3_serial_5_6_7.trace",
                                                "4-sim_row1_serial_1_2_3_latency_2.trace"}));
    for (size_t i = 0; i < traces.size(); ++i) {
        SCOPED_TRACE(traces[i]);
        const std::vector<std::string> trace = ReadTranscript(Path("traces/" + traces[i]));
        EXPECT_TRUE(TranscriptWellFormed(trace));
        // Each file is a transcript of its own: its header, and only its own controller found.
        std::string refusal;
        const std::optional<TranscriptContents> read =
            ReadTranscriptLines(ReadLines(Path("traces/" + traces[i])), &refusal);
        ASSERT_TRUE(read) << refusal;
        EXPECT_EQ(read->program, "tolvex-cli " TOLVEX_VERSION);
        const std::string row = devices[i].substr(0, 8);  // sim:row1 or sim:row3
        size_t found = 0;
        for (const std::string& line : read->events) {
            if (line.starts_with("controller\t")) {
                ++found;
                EXPECT_NE(line.find("\t" + row + "\t" + row.substr(7) + "\t1209\t"), std::string::npos)
                    << line;
            }
        }
        EXPECT_GE(found, 1u);
        EXPECT_EQ(CountLines(trace, kSuccessMessage), 1u);
        // The framed worker's last line is in the framed controllers' transcripts only.
        const bool framed = devices[i].starts_with("sim:row1");
        EXPECT_EQ(CountLines(trace, kFramedExitLine), framed ? 1u : 0u);
    }
    const std::vector<std::string> logs = FilesIn(Path("logs"));
    ASSERT_EQ(logs.size(), 4u);
    for (size_t i = 0; i < logs.size(); ++i) {
        SCOPED_TRACE(logs[i]);
        const std::vector<std::string> log = ReadLines(Path("logs/" + logs[i]));
        const bool framed = devices[i].starts_with("sim:row1");
        EXPECT_EQ(CountLines(log, "Exit Usb_UpdateThread"), framed ? 1u : 0u);
        EXPECT_EQ(CountLines(log, "update ended: upgraded"), 1u);
    }
}

struct OneFailsCase {
    const char* name;
    std::string failing;  // the controller that does not finish
    std::string end;      // how its update ends
};

void PrintTo(const OneFailsCase& c, std::ostream* os) { *os << c.name; }

class CliOneFailsTest : public CliManyUpdateTest, public testing::WithParamInterface<OneFailsCase> {};

// A removal, a refusal or silence ends that controller's update only; the others finish.
TEST_P(CliOneFailsTest, TheOthersFinish) {
    const OneFailsCase& c = GetParam();
    ChildResult result;
    const nlohmann::json summary = RunJson({"sim:row3", c.failing, "sim:row1"}, &result);
    // Each fails after part of the image went out: that controller may be half updated.
    EXPECT_EQ(result.exitCode, 4) << result.err;
    EXPECT_EQ(summary["exit_status"], 4);
    ASSERT_TRUE(summary.is_object()) << result.out;
    EXPECT_EQ(summary["upgraded"], 2);
    const nlohmann::json& controllers = summary["controllers"];
    ASSERT_EQ(controllers.size(), 3u);
    EXPECT_EQ(controllers[0]["outcome"], "upgraded");
    EXPECT_EQ(controllers[2]["outcome"], "upgraded");
    EXPECT_EQ(controllers[1]["outcome"], "failed");
    EXPECT_EQ(controllers[1]["end"], c.end);
    EXPECT_TRUE(controllers[1]["controller_touched"].get<bool>());
    EXPECT_TRUE(controllers[1]["reset_hint"].get<bool>());
    EXPECT_FALSE(controllers[1]["message"].get<std::string>().empty());
    for (int i : {0, 2}) {
        EXPECT_TRUE(controllers[i]["simulated_check"].get<std::string>().starts_with(kHolds));
    }
    // The text on standard error says the same, one line per controller.
    EXPECT_NE(result.err.find("Upgraded 2 of 3 controllers."), std::string::npos) << result.err;
}

const OneFailsCase kOneFailsCases[] = {
    {"BlockRemoved", "sim:row3,serial=7:7:7,unplug-after=8", "controller removed"},
    {"FramedRemoved", "sim:row1,serial=7:7:7,unplug-after=6", "controller removed"},
    {"FramedRefuses", "sim:row1,serial=7:7:7,error-at=3", "refused by the controller"},
    {"BlockRefuses", "sim:row3,serial=7:7:7,refuse-block=2,refuse-times=10", "refused by the controller"},
    {"FramedSilent", "sim:row1,serial=7:7:7,silent-from=3", "no answer"},
};

INSTANTIATE_TEST_SUITE_P(Cli, CliOneFailsTest, testing::ValuesIn(kOneFailsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Ctrl-C once the transfers are under way stops every controller, each with the reset hint, and
// the program ends by itself.
TEST_F(CliManyUpdateTest, CtrlCStopsThemAll) {
    const std::string image = WriteImage("image.dat", {TestSection(105, 32 * 400)});
    CChildProcess child(kCli, {"update", image, "--yes", "--device", "sim:row3,latency=5",
                               "--device", "sim:row1,latency=20", "--device",
                               "sim:row3,serial=3:3:3,latency=5"});
    ASSERT_TRUE(child.WaitForOutput(
        [](const std::string& out) {
            return out.find("[1] progress") != std::string::npos &&
                   out.find("[2] progress") != std::string::npos &&
                   out.find("[3] progress") != std::string::npos;
        },
        kBoundMs));
    child.Signal(SIGINT);
    const ChildResult result = child.Wait(kBoundMs);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitCode, 4) << "stopped after part of the image went out";
    EXPECT_NE(result.out.find("Stopping every update"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("Firmware upgraded!"), std::string::npos) << result.out;
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const std::string hint = "  [" + std::to_string(n) + "] * If anything wrong.";
        EXPECT_NE(result.out.find(hint), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("[" + std::to_string(n) + "] ") , std::string::npos);
    }
    EXPECT_NE(result.out.find("Upgraded 0 of 3 controllers."), std::string::npos) << result.out;
}

// Without a terminal every line of a controller stands behind its number, and its progress is a
// numbered line at each new tenth, as a single update prints it.
TEST_F(CliManyUpdateTest, LinesAndProgressNameTheirController) {
    const ChildResult result =
        Run({"update", Image(), "--yes", "--device", "sim:row1", "--device", "sim:row3"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        const std::string prefix = "[" + std::to_string(n) + "] progress ";
        std::vector<uint32_t> printed;
        for (size_t at = result.out.find(prefix); at != std::string::npos;
             at = result.out.find(prefix, at + 1)) {
            printed.push_back(static_cast<uint32_t>(std::stoul(result.out.substr(at + prefix.size()))));
        }
        ASSERT_FALSE(printed.empty()) << result.out;
        EXPECT_EQ(printed.back(), 100u);
        EXPECT_TRUE(std::is_sorted(printed.begin(), printed.end()));
        EXPECT_NE(result.out.find("[" + std::to_string(n) + "] Tolvex Update v2.00: Firmware upgraded!"),
                  std::string::npos)
            << result.out;
    }
    EXPECT_EQ(result.out.find("\nprogress "), std::string::npos) << "no progress line without its number";
    // One confirmation for both, after the image's version and each controller's.
    EXPECT_TRUE(result.out.starts_with("Image: " + Path("image.dat") + ", firmware 1.05\n"
                                       "[1] sim:row1 (row 1, report mode 1, framed protocol), "
                                       "firmware 1.10 (version word 0x0000006e)\n"
                                       "[1] The image is older than the controller's firmware.\n"
                                       "[2] sim:row3 (row 3, report mode 3, block protocol), "
                                       "firmware 1.00 (version word 0x00000064)\n"
                                       "Update the firmware of 2 controllers? [y/N] y (--yes)\n"))
        << result.out;
    EXPECT_EQ(result.out.find("Update the firmware? "), std::string::npos) << "asked once";
}

struct StationCase {
    const char* name;
    std::vector<std::string> devices;  // plugged in one after another
    std::vector<std::string> extra;
    size_t updated;
};

void PrintTo(const StationCase& c, std::ostream* os) { *os << c.name; }

class CliStationTest : public CliManyUpdateTest, public testing::WithParamInterface<StationCase> {};

// Each controller is updated once as it comes; the one before is still plugged in when the next
// arrives and is not taken again; the station ends when the last has been pulled out, or at the
// count.
TEST_P(CliStationTest, UpdatesEachControllerOnceAsItComes) {
    const StationCase& c = GetParam();
    std::vector<std::string> extra = {"--station"};
    extra.insert(extra.end(), c.extra.begin(), c.extra.end());
    ChildResult result;
    const nlohmann::json summary = RunJson(c.devices, &result, extra);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    ASSERT_TRUE(summary.is_object()) << result.out;
    ASSERT_EQ(summary["controllers"].size(), c.updated) << result.err;
    for (size_t i = 0; i < c.updated; ++i) {
        SCOPED_TRACE(i);
        const nlohmann::json& controller = summary["controllers"][i];
        EXPECT_EQ(controller["outcome"], "upgraded");
        EXPECT_EQ(controller["path"], c.devices[i].substr(0, 8));
        EXPECT_TRUE(controller["simulated_check"].get<std::string>().starts_with(kHolds));
    }
    EXPECT_NE(result.err.find("(upgraded " + std::to_string(c.updated) + ", not upgraded 0)"),
              std::string::npos)
        << result.err;
}

const StationCase kStationCases[] = {
    {"ThreeOneAfterAnother", {"sim:row3", "sim:row1", "sim:row3,serial=1:2:3"}, {}, 3},
    {"CountReached", {"sim:row1", "sim:row3", "sim:row1,serial=4:5:6"}, {"--count", "2"}, 2},
};

INSTANTIATE_TEST_SUITE_P(Cli, CliStationTest, testing::ValuesIn(kStationCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct UsageCase {
    const char* name;
    std::vector<std::string> args;  // after "update IMAGE" unless they start with another command
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class CliManyUsageTest : public CliManyUpdateTest, public testing::WithParamInterface<UsageCase> {};

TEST_P(CliManyUsageTest, RefusedBeforeAnythingIsSent) {
    std::vector<std::string> args = GetParam().args;
    if (args.empty() || args[0].starts_with("--")) {
        args.insert(args.begin(), {"update", Image()});
    }
    const ChildResult result = Run(args);
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_TRUE(result.out.empty()) << result.out;
    EXPECT_NE(result.err.find("tolvex-cli: "), std::string::npos) << result.err;
}

const UsageCase kUsageCases[] = {
    {"AllWithDevices", {"--all", "--device", "sim:row1"}},
    {"AllAndStation", {"--all", "--station"}},
    {"CountWithoutStation", {"--device", "sim:row1", "--device", "sim:row3", "--count", "2"}},
    {"AutoBesideOthers", {"--device", "auto", "--device", "sim:row1"}},
    {"SameControllerTwice", {"--device", "sim:row1", "--device", "sim:row1"}},
    {"LogToStandardError", {"--device", "sim:row1", "--device", "sim:row3", "--log", "-"}},
    {"StationOnAPath", {"--station", "--device", "/dev/hidraw0"}},
    {"InfoOfTwo", {"info", "--device", "sim:row1", "--device", "sim:row3"}},
};

INSTANTIATE_TEST_SUITE_P(Cli, CliManyUsageTest, testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// How the whole command ends, in its status and its summary object, which comes also when the
// command ends before any controller (the image refused or unreadable).
enum class ManyImage { Good, Refused, Missing, Trailer };

struct ManyEndCase {
    const char* name;
    ManyImage image;
    std::vector<std::string> devices;
    bool yes;
    int status;
    std::vector<std::string> outcomes;  // of each controller, in order; empty: none in the summary
    bool error;                         // the summary carries the sentence of an early end
};

void PrintTo(const ManyEndCase& c, std::ostream* os) { *os << c.name; }

class CliManyEndTest : public CliManyUpdateTest, public testing::WithParamInterface<ManyEndCase> {};

TEST_P(CliManyEndTest, StatusAndSummary) {
    const ManyEndCase& c = GetParam();
    std::string image = Path("missing.dat");
    if (c.image == ManyImage::Good) image = Image();
    if (c.image == ManyImage::Refused)
        image = WriteImage("refused.dat", {Claiming(TestSection(105, 64), 65)});
    if (c.image == ManyImage::Trailer)
        image = WriteFile("trailer.dat", ImageBytes({TestSection(105, 100)}, PayloadBytes(10)));
    std::vector<std::string> args = {"update", image, "--json"};
    if (c.yes) args.push_back("--yes");
    for (const std::string& device : c.devices) {
        args.push_back("--device");
        args.push_back(device);
    }
    const ChildResult result = Run(args);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitCode, c.status) << result.err;
    const nlohmann::json summary = nlohmann::json::parse(result.out, nullptr, false);
    ASSERT_TRUE(summary.is_object()) << result.out;
    EXPECT_EQ(summary["exit_status"], c.status);
    EXPECT_EQ(summary["image"], image);
    EXPECT_EQ(summary["error"].is_string(), c.error) << summary["error"];
    if (c.error) {
        EXPECT_NE(result.err.find("tolvex-cli: " + summary["error"].get<std::string>()),
                  std::string::npos)
            << result.err;
    }
    ASSERT_EQ(summary["controllers"].size(), c.outcomes.size());
    for (size_t i = 0; i < c.outcomes.size(); ++i) {
        const nlohmann::json& controller = summary["controllers"][i];
        EXPECT_EQ(controller["outcome"], c.outcomes[i]) << i;
        EXPECT_EQ(controller["may_be_half_updated"], c.outcomes[i] == "failed") << i;
    }
}

const ManyEndCase kManyEndCases[] = {
    {"ImageRefusedByEveryRow", ManyImage::Refused, {"sim:row3", "sim:row1"}, true, 1, {}, true},
    {"ImageUnreadable", ManyImage::Missing, {"sim:row3", "sim:row1"}, true, 1, {}, true},
    {"ImageRefusedByOneProtocol", ManyImage::Trailer, {"sim:row1", "sim:row3"}, true, 1,
     {"upgraded", "image refused"}, false},
    {"NotConfirmed", ManyImage::Good, {"sim:row3", "sim:row1"}, false, 1,
     {"not updated", "not updated"}, false},
    {"NoneThere", ManyImage::Good, {"/nonexistent/a", "/nonexistent/b"}, true, 3,
     {"no controller", "no controller"}, false},
    {"OneWithoutAnswerToTheQuery", ManyImage::Good, {"sim:row3", "sim:row3,serial=1:1:1,silent-info"},
     true, 1, {"upgraded", "not ready"}, false},
    // The one that may be half updated decides, whatever the other's reason.
    {"OneHalfUpdatedOneNotReady", ManyImage::Good,
     {"sim:row3,unplug-at=block.2", "sim:row3,serial=1:1:1,silent-info"}, true, 4,
     {"failed", "not ready"}, false},
};

INSTANTIATE_TEST_SUITE_P(Cli, CliManyEndTest, testing::ValuesIn(kManyEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Ctrl-C during the start-up queries of slow controllers: nothing was sent to any, so the status
// is the interrupt's, and the summary still comes.
TEST_F(CliManyUpdateTest, CtrlCBeforeTheTransfersIsAnInterrupt) {
    CChildProcess child(kCli, {"update", Image(), "--yes", "--json", "--trace", Path("traces"),
                               "--device", "sim:row3,latency=300", "--device",
                               "sim:row1,latency=300"});
    // Nothing reaches standard output before the summary: a query's report in a transcript says
    // the start-up is under way.
    const bool querying = WaitForEvent(Path("traces/1-sim_row3_latency_300.trace"),
                                      [](const std::string& line) { return line.starts_with("W\t"); });
    ASSERT_TRUE(querying) << "no query before the bound";
    child.Signal(SIGINT);
    const ChildResult result = child.Wait(kBoundMs);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitCode, 5) << result.err;
    const nlohmann::json summary = nlohmann::json::parse(result.out, nullptr, false);
    ASSERT_TRUE(summary.is_object()) << result.out;
    EXPECT_EQ(summary["exit_status"], 5);
    EXPECT_EQ(summary["controllers"].size(), 2u);
    for (const nlohmann::json& controller : summary["controllers"]) {
        EXPECT_NE(controller["outcome"], "upgraded");
        EXPECT_EQ(controller["controller_touched"], false);
        EXPECT_EQ(controller["interrupted"], true);
    }
}

}  // namespace
