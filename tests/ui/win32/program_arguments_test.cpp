// The program's command line. The rules are ParseWindowArguments' (tests/ui/common); here, what
// the Windows program adds: "/?" asks for help, and a refusal shows the usage.
#include <gtest/gtest.h>

#include "ui/win32/update_app.h"

namespace {

TEST(ProgramArgumentsTest, WindowsHelpSpellingAndUsageAfterARefusal) {
    std::string error;
    const std::optional<UpdateAppOptions> help = ParseUpdateAppArguments({"/?"}, &error);
    ASSERT_TRUE(help.has_value()) << error;
    EXPECT_EQ(help->action, UpdateAppAction::kShowHelp);

    // Explorer passes the file a user opened with the program: the window opens all the same.
    const std::optional<UpdateAppOptions> file =
        ParseUpdateAppArguments({"C:\\fw\\new.dat", "--simulate", "3"}, &error);
    ASSERT_TRUE(file.has_value()) << error;
    EXPECT_EQ(file->action, UpdateAppAction::kOpenWindow);
    EXPECT_EQ(file->simulate, "3");
    EXPECT_EQ(file->ignored, std::vector<std::string>{"C:\\fw\\new.dat"});

    EXPECT_FALSE(ParseUpdateAppArguments({"--simulate", "4"}, &error));
    EXPECT_EQ(error.rfind("Unknown simulated controller", 0), 0u) << error;
    EXPECT_NE(error.find("\n\nUsage: tolvex-update.exe"), std::string::npos) << error;
}

}  // namespace
