// --help and docs/cli.md name every setting the simulated controllers take, so a setting added
// to the simulator cannot go undocumented.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "sim/sim_device_setup.h"
#include "support/cli_fixture.h"

namespace {

// Holds the help texts and docs/cli.md against the list that SimSettingDocs returns, so a new
// entry there is tested with no edit here, and the version line against TOLVEX_VERSION.
class CliHelpTest : public CliTest {};

TEST_F(CliHelpTest, HelpNamesEverySimulatedSetting) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"update", "--help"}, {"info", "--help"}}) {
        const ChildResult result = Run(args);
        ASSERT_TRUE(result.exited);
        EXPECT_EQ(result.exitCode, 0);
        for (const SimSettingDoc& doc : SimSettingDocs()) {
            // The space after the name keeps a longer name that merely begins with it from
            // counting as a match.
            EXPECT_NE(result.out.find(std::string("    ") + doc.name + " "), std::string::npos)
                << args[0] << ": " << doc.name;
        }
        EXPECT_NE(result.out.find("--device"), std::string::npos) << args[0];
    }
}

TEST_F(CliHelpTest, DocsNameEverySimulatedSetting) {
    std::ifstream stream(TOLVEX_SOURCE_DIR "/docs/cli.md");
    // Stops here when the file cannot be opened; otherwise docs would be empty and each setting
    // would be reported as missing.
    ASSERT_TRUE(stream) << "docs/cli.md";
    const std::string docs{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    for (const SimSettingDoc& doc : SimSettingDocs()) {
        EXPECT_NE(docs.find(std::string("| `") + doc.name + "` |"), std::string::npos) << doc.name;
    }
}

TEST_F(CliHelpTest, VersionIsTheProjects) {
    const ChildResult result = Run({"--version"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "tolvex-cli " TOLVEX_VERSION "\n");
}

}  // namespace
