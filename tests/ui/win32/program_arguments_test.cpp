// The program's command line: what opens the window, what answers without one, and the one
// thing it refuses (a wrong --simulate).
#include <gtest/gtest.h>

#include "ui/win32/update_app.h"

namespace {

struct ArgumentsCase {
    const char* name;
    std::vector<std::string> arguments;
    bool accepted;
    bool help;
    bool version;
    std::optional<std::string> simulate;
    std::vector<std::string> ignored;
};

const ArgumentsCase kCases[] = {
    {"NothingOpensTheWindow", {}, true, false, false, std::nullopt, {}},
    {"SimulateWithItsRow", {"--simulate", "3"}, true, false, false, "3", {}},
    {"SimulateJoinedWithSettings",
     {"--simulate=3,latency=2"},
     true,
     false,
     false,
     "3,latency=2",
     {}},
    // Explorer passes the file a user opened with the program: the window opens all the same.
    {"FileIsIgnored", {"C:\\fw\\new.dat"}, true, false, false, std::nullopt, {"C:\\fw\\new.dat"}},
    {"HelpDecidesAtOnce", {"--help", "--simulate", "9"}, true, true, false, std::nullopt, {}},
    {"WindowsHelpSpelling", {"/?"}, true, true, false, std::nullopt, {}},
    {"VersionDecidesAtOnce", {"--version"}, true, false, true, std::nullopt, {}},
    {"SimulateWithoutRow", {"--simulate"}, false, false, false, std::nullopt, {}},
    // An option is never the row.
    {"SimulateBeforeAnOption", {"--simulate", "--help"}, false, false, false, std::nullopt, {}},
    {"UnknownRow", {"--simulate", "4"}, false, false, false, std::nullopt, {}},
    {"UnknownSetting", {"--simulate", "3,colour=red"}, false, false, false, std::nullopt, {}},
    {"SimulateTwice",
     {"--simulate", "1", "--simulate", "3"},
     false,
     false,
     false,
     std::nullopt,
     {}},
};

TEST(ProgramArgumentsTest, WhatEachCommandLineAsksFor) {
    for (const ArgumentsCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const std::optional<UpdateAppOptions> options =
            ParseUpdateAppArguments(c.arguments, &error);
        ASSERT_EQ(options.has_value(), c.accepted) << error;
        if (!options) {
            // The refusal says what to do: the sentence, then the usage.
            EXPECT_NE(error.find("Usage: tolvex-update.exe"), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(options->showHelp, c.help);
        EXPECT_EQ(options->showVersion, c.version);
        EXPECT_EQ(options->simulate, c.simulate);
        EXPECT_EQ(options->ignored, c.ignored);
    }
}

}  // namespace
