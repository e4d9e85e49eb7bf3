// The windows' command line: what opens the window, what answers without one, and the one thing
// it refuses (a wrong --simulate).
#include <gtest/gtest.h>

#include <ostream>

#include "ui/common/window_arguments.h"

namespace {

// Refused rows of the table carry this value too, but there the action is not compared.
constexpr UpdateAppAction kOpen = UpdateAppAction::kOpenWindow;
constexpr UpdateAppAction kHelp = UpdateAppAction::kShowHelp;
constexpr UpdateAppAction kVersion = UpdateAppAction::kShowVersion;

// One command line and what is expected of it. `accepted` decides which fields count: action,
// simulate and ignored for an accepted line, error for a refused one.
struct ArgumentsCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // or underscores, as gtest demands.
    const char* name;
    std::vector<std::string> arguments;  // after the program's name
    // Passed in as a plain value, so both readings of "/?" are tested on whichever system the
    // tests run.
    bool slashQuestionMarkIsHelp;
    bool accepted;
    UpdateAppAction action;
    // The option's value as typed, settings included: "--simulate=3,busy=2,revision=4" gives
    // "3,busy=2,revision=4". It is nullopt when the option is absent or was not reached.
    std::optional<std::string> simulate;
    // In the order of the command line, without --simulate and its value.
    std::vector<std::string> ignored;
    std::string error;  // the start of a refusal's sentence
};

// gtest finds this by the argument's type, so it must stay in the namespace of ArgumentsCase. A
// failure then shows the row's name instead of the raw bytes of the struct.
void PrintTo(const ArgumentsCase& c, std::ostream* os) {
    *os << c.name;
}

// The fixture holds no state: everything a test needs comes from its row.
class WindowArgumentsTest : public testing::TestWithParam<ArgumentsCase> {};

// Each row is parsed once, and the result is compared as a whole: an accepted line with its three
// outcomes, a refused one with its message.
TEST_P(WindowArgumentsTest, SimulateHelpAndVersionTakenTheRestIgnored) {
    const ArgumentsCase& c = GetParam();
    std::string error;
    const std::optional<UpdateAppOptions> options =
        ParseWindowArguments(c.arguments, c.slashQuestionMarkIsHelp, &error);
    // An assertion, not an expectation: on a mismatch the test ends here, so the branches below
    // compare only fields the row has filled for that outcome. The message shows why a line was
    // refused unexpectedly.
    ASSERT_EQ(options.has_value(), c.accepted) << error;
    if (options) {
        EXPECT_EQ(options->action, c.action);
        EXPECT_EQ(options->simulate, c.simulate);
        // Arguments behind a deciding --help or --version are not listed here either: "--version
        // --simulate 9" expects an empty list.
        EXPECT_EQ(options->ignored, c.ignored);
    } else {
        // Only the start is compared, so the rest of the sentence may change freely. An empty
        // expected text would match any message, which is why each refused row names one. A
        // message shorter than expected simply compares unequal.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error);
    }
}

// The rows fill the struct by position, so a new field placed anywhere but at the end shifts the
// values of every row. In "DatFileAndSimulate" the "2" is taken as the value of --simulate, which
// leaves "firmware.dat" and "--frobnicate" as ignored. The function at the end turns a row's name
// into the test's, so "NoRow" runs as
// CommandLines/WindowArgumentsTest.SimulateHelpAndVersionTakenTheRestIgnored/NoRow and can be
// picked with a filter.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, WindowArgumentsTest,
    testing::Values(
        ArgumentsCase{"None", {}, false, true, kOpen, std::nullopt, {}, ""},
        ArgumentsCase{"Row", {"--simulate", "1"}, false, true, kOpen, "1", {}, ""},
        ArgumentsCase{"RowWithSettings",
                      {"--simulate=3,busy=2,revision=4"},
                      false,
                      true,
                      kOpen,
                      "3,busy=2,revision=4",
                      {},
                      ""},
        ArgumentsCase{"NoRow",
                      {"--simulate"},
                      false,
                      false,
                      kOpen,
                      std::nullopt,
                      {},
                      "--simulate needs a row"},
        ArgumentsCase{"UnknownRow",
                      {"--simulate", "4"},
                      false,
                      false,
                      kOpen,
                      std::nullopt,
                      {},
                      "Unknown simulated controller"},
        ArgumentsCase{"SettingOfAnotherRow",
                      {"--simulate", "1,revision=3"},
                      false,
                      false,
                      kOpen,
                      std::nullopt,
                      {},
                      "Setting 'revision' is not taken by sim:row1"},
        ArgumentsCase{"Twice",
                      {"--simulate", "1", "--simulate", "2"},
                      false,
                      false,
                      kOpen,
                      std::nullopt,
                      {},
                      "--simulate is given once"},
        ArgumentsCase{"Help", {"--help"}, false, true, kHelp, std::nullopt, {}, ""},
        ArgumentsCase{"HelpShort", {"-h"}, false, true, kHelp, std::nullopt, {}, ""},
        ArgumentsCase{"Version", {"--version"}, false, true, kVersion, std::nullopt, {}, ""},
        // The first of them decides; what follows is not even read, a wrong --simulate included.
        ArgumentsCase{
            "HelpBeforeVersion", {"--help", "--version"}, false, true, kHelp, std::nullopt, {}, ""},
        ArgumentsCase{"VersionBeforeWrongRow",
                      {"--version", "--simulate", "9"},
                      false,
                      true,
                      kVersion,
                      std::nullopt,
                      {},
                      ""},
        // An option is not taken as the row: the mistake is named, not a row called "--help".
        ArgumentsCase{"HelpAfterSimulate",
                      {"--simulate", "--help"},
                      false,
                      false,
                      kOpen,
                      std::nullopt,
                      {},
                      "--simulate needs a row"},
        // What a desktop launcher or Explorer passes for a file opened with the updater: the
        // window opens.
        ArgumentsCase{"DatFile",
                      {"/home/user/firmware.dat"},
                      false,
                      true,
                      kOpen,
                      std::nullopt,
                      {"/home/user/firmware.dat"},
                      ""},
        ArgumentsCase{"WindowsPath",
                      {"C:\\fw\\new.dat"},
                      true,
                      true,
                      kOpen,
                      std::nullopt,
                      {"C:\\fw\\new.dat"},
                      ""},
        ArgumentsCase{"DatFileAndSimulate",
                      {"firmware.dat", "--simulate", "2", "--frobnicate"},
                      false,
                      true,
                      kOpen,
                      "2",
                      {"firmware.dat", "--frobnicate"},
                      ""},
        ArgumentsCase{"UnknownOption",
                      {"--fullscreen"},
                      false,
                      true,
                      kOpen,
                      std::nullopt,
                      {"--fullscreen"},
                      ""},
        // Windows' own spelling of help, and only there: elsewhere "/?" could name a file.
        ArgumentsCase{"SlashQuestionMarkOnWindows",
                      {"/?", "--simulate", "9"},
                      true,
                      true,
                      kHelp,
                      std::nullopt,
                      {},
                      ""},
        ArgumentsCase{
            "SlashQuestionMarkElsewhere", {"/?"}, false, true, kOpen, std::nullopt, {"/?"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
