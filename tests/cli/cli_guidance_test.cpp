// Where the command line's sentence alone would leave the user guessing, it adds what to do:
// boot mode, what to try when no controller was found, an image that is no upgrade, and a
// controller that keeps the updater waiting. In process for the texts, then through the program.
#include <gtest/gtest.h>

#include <ostream>

#include "cli/guidance_text.h"
#include "image/firmware_header.h"
#include "support/cli_fixture.h"
#include "support/locale_scope.h"

namespace {

struct VersionNoteCase {
    const char* name;
    uint32_t image;
    uint32_t device;
    bool deviceKnown;
    const char* note;
};

void PrintTo(const VersionNoteCase& c, std::ostream* os) { *os << c.name; }

class CliVersionNoteTest : public testing::TestWithParam<VersionNoteCase> {};

TEST_P(CliVersionNoteTest, SaysWhenTheImageIsNoUpgrade) {
    const VersionNoteCase& c = GetParam();
    EXPECT_EQ(ImageVersionNote(c.image, c.device, c.deviceKnown), c.note);
}

// The version word of NUMBER x 100 and a beta.
constexpr uint32_t Beta(uint32_t number, uint32_t beta) { return beta << 16 | number; }

const char* const kOlder = "The image is older than the controller's firmware.";
const char* const kSame = "The image is the same as the controller's firmware.";

const VersionNoteCase kVersionNoteCases[] = {
    {"Newer", 110, 100, true, ""},
    {"Older", 105, 110, true, kOlder},
    {"Same", 110, 110, true, kSame},
    {"SameBeta", Beta(105, 3), Beta(105, 3), true, kSame},
    // The number decides before the beta: 1.06 beta 1 is past 1.05 beta 9.
    {"NumberBeforeBeta", Beta(106, 1), Beta(105, 9), true, ""},
    // Within one number a beta comes before the release, a lower beta before a higher one.
    {"BetaBeforeItsRelease", Beta(105, 2), 105, true, kOlder},
    {"ReleaseAfterItsBeta", 105, Beta(105, 2), true, ""},
    {"LowerBeta", Beta(105, 1), Beta(105, 2), true, kOlder},
    // Nothing to compare with: row 2 is not asked, a query without an answer, no version at all.
    {"DeviceNotKnown", 100, 110, false, ""},
    {"DeviceHasNoVersion", 100, DEV_VERSION_NONE, true, ""},
};

INSTANTIATE_TEST_SUITE_P(Cli, CliVersionNoteTest, testing::ValuesIn(kVersionNoteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The window's own first instruction, in either language, without the number of its step.
TEST(CliBootModeInstruction, IsTheWindowsFirstStep) {
    {
        LocaleScope english(nullptr, nullptr, nullptr, "en_US.UTF-8");
        EXPECT_EQ(BootModeInstruction(), "Hold down pair button and connect to PC via USB cable.");
    }
    LocaleScope chinese(nullptr, nullptr, nullptr, "zh_CN.UTF-8");
    EXPECT_EQ(BootModeInstruction(), "按住配对键并插入PC。");
}

struct GuidanceCase {
    const char* name;
    std::vector<std::string> args;  // "IMAGE": an image of version 1.05
    int status;
    std::string errTail;  // how standard error ends
    const char* outPart;  // in standard output; nullptr: nothing asked of it
    const char* notInOut = nullptr;  // never in standard output
};

void PrintTo(const GuidanceCase& c, std::ostream* os) { *os << c.name; }

class CliGuidanceTest : public CliTest, public testing::WithParamInterface<GuidanceCase> {};

TEST_P(CliGuidanceTest, SaysWhatToDo) {
    const GuidanceCase& c = GetParam();
    const std::string image = WriteImage("image.dat", {TestSection(105, 600)});
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
        if (arg == "IMAGE") arg = image;
    }
    const ChildResult result = Run(args);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitCode, c.status) << result.err;
    EXPECT_TRUE(result.err.ends_with(c.errTail)) << result.err;
    if (c.outPart != nullptr) {
        EXPECT_NE(result.out.find(c.outPart), std::string::npos) << result.out;
    }
    if (c.notInOut != nullptr) {
        EXPECT_EQ(result.out.find(c.notInOut), std::string::npos) << result.out;
    }
}

const std::string kNoControllerGuidance =
    "To connect it in boot mode: Hold down pair button and connect to PC via USB cable.\n"
    "To see which controllers are present, also those that cannot be opened: tolvex-cli list\n"
    "On Linux a controller that is present but cannot be opened needs the udev rule "
    "/usr/lib/udev/rules.d/70-tolvex-update.rules (the package installs it); unplug and replug it "
    "afterwards.\n";

const GuidanceCase kGuidanceCases[] = {
    // The sentence stays as it was; what to try follows it.
    {"UpdateNoControllerAtPath", {"update", "IMAGE", "--device", "/nonexistent/hidraw", "--yes"}, 3,
     "tolvex-cli: No supported controller at /nonexistent/hidraw.\n" + kNoControllerGuidance,
     nullptr},
    {"InfoNoControllerAtPath", {"info", "--device", "/nonexistent/hidraw"}, 3,
     "tolvex-cli: No supported controller at /nonexistent/hidraw.\n" + kNoControllerGuidance,
     nullptr},
    // list shows the controllers it cannot open too: only plugging one in is left to say.
    {"ListNothingAtPath", {"list", "--device", "/nonexistent/hidraw"}, 3,
     "tolvex-cli: No supported controller at /nonexistent/hidraw.\n"
     "To connect it in boot mode: Hold down pair button and connect to PC via USB cable.\n",
     nullptr},
    {"BootMode", {"update", "IMAGE", "--device", "sim:row2", "--yes"}, 1,
     "tolvex-cli: The controller at sim:row2 cannot be updated until it is in boot mode.\n"
     "To put it in boot mode: Hold down pair button and connect to PC via USB cable.\n",
     nullptr},
    // The confirmation's versions (image 1.05) in words where the image is no upgrade.
    {"ImageOlder", {"update", "IMAGE", "--device", "sim:row1", "--yes"}, 0, "",
     "Fw 1.05 and current is 1.10\nThe image is older than the controller's firmware.\n"
     "Update the firmware? [y/N]"},
    {"ImageSame", {"update", "IMAGE", "--device", "sim:row3,version=105", "--yes"}, 0, "",
     "Fw 1.05 and current is 1.05\nThe image is the same as the controller's firmware.\n"
     "Update the firmware? [y/N]"},
    {"ImageNewer", {"update", "IMAGE", "--device", "sim:row3", "--yes"}, 0, "",
     "Fw 1.05 and current is 1.00\nUpdate the firmware? [y/N]", "The image is"},
    // No terminal: one line when a wait passes two seconds, between the progress lines, and
    // none in an update whose controller answers at once.
    {"SlowAnswerInAPipe", {"update", "IMAGE", "--device", "sim:row3,late=block.5:3000", "--yes"}, 0,
     "", "\nWaiting for the controller to answer.\nprogress"},
    {"QuickAnswersSayNothing", {"update", "IMAGE", "--device", "sim:row3", "--yes"}, 0, "",
     "progress 100\n", "Waiting for the controller"},
    {"SilentQueryInAPipe", {"info", "--device", "sim:row3,silent-info"}, 1,
     "did not answer the information query.\n", "Waiting for the controller to answer.\n"},
    // Several controllers: each lane says its own wait, and the summary its boot mode.
    {"LaneWaitInAPipe",
     {"update", "IMAGE", "--device", "sim:row3,late=block.5:3000", "--device", "sim:row1", "--yes"},
     0, "", "\n[1] Waiting for the controller to answer.\n", "[2] Waiting"},
    {"LaneBootMode", {"update", "IMAGE", "--device", "sim:row3", "--device", "sim:row2", "--yes"}, 1,
     "", "cannot be updated until it is in boot mode.\n"
         "  [2] To put it in boot mode: Hold down pair button and connect to PC via USB cable.\n"},
};

INSTANTIATE_TEST_SUITE_P(Cli, CliGuidanceTest, testing::ValuesIn(kGuidanceCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
