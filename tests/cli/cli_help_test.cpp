// What a newcomer reads: the program's help, each command's, the simulated controllers' page,
// and the usage errors of a mistyped command or help topic. docs/cli.md and `help sim` name
// exactly the settings the simulated controllers take, so neither can drift from the simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>

#include "cli/help_text.h"
#include "sim/sim_device_setup.h"
#include "support/cli_fixture.h"

namespace {

// True when a line of `text` starts, after its indent, with the setting as its list shows it.
bool ListsSetting(const std::string& text, const SimSettingDoc& doc) {
    const std::string name = doc.name;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::string rest = line.substr(std::min(line.find_first_not_of(' '), line.size()));
        if (rest == name || rest.rfind(name + " ", 0) == 0) {
            return true;
        }
    }
    return false;
}

size_t SettingsListed(const std::string& text) {
    return static_cast<size_t>(std::count_if(SimSettingDocs().begin(), SimSettingDocs().end(),
                                             [&](const SimSettingDoc& doc) { return ListsSetting(text, doc); }));
}

struct HelpCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> outParts;  // each somewhere on standard output
    const char* error;                  // the one sentence on standard error; "" for none
    bool listsSettings;                 // every simulated setting, or none of them
};

void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.name; }

class CliHelpTest : public CliTest, public testing::WithParamInterface<HelpCase> {};

TEST_P(CliHelpTest, ShowsItsPageOrOneUsageSentence) {
    const HelpCase& c = GetParam();
    const ChildResult result = Run(c.args);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, c.status) << result.err;
    for (const std::string& part : c.outParts) {
        EXPECT_NE(result.out.find(part), std::string::npos) << part << "\n" << result.out;
    }
    if (std::string(c.error).empty()) {
        EXPECT_EQ(result.err, "");
    } else {
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, std::string("tolvex-cli: ") + c.error + "\n");
    }
    EXPECT_EQ(SettingsListed(result.out), c.listsSettings ? SimSettingDocs().size() : 0u)
        << result.out;
}

// Every command's page names its own options, the common ones under their own heading, and
// where the settings are; the settings themselves are on `help sim` only.
const std::vector<std::string> kCommon = {"Common options:", "--device DEV", "--log FILE",
                                          "--trace FILE", "tolvex-cli help sim"};
std::vector<std::string> With(std::vector<std::string> parts, const std::vector<std::string>& more) {
    parts.insert(parts.end(), more.begin(), more.end());
    return parts;
}

const char* const kCommandList =
    "the commands are list, info, update, inspect, pack, check and help (see tolvex-cli --help).";

const HelpCase kHelpCases[] = {
    {"Program", {"--help"}, 0,
     With(kCommon, {"Usage: tolvex-cli [OPTIONS] COMMAND", "Commands:", "  list ", "  info ",
                    "  update ", "  inspect ", "  pack ", "  help ", "tolvex-cli help COMMAND",
                    "Exit status: 0 success;"}),
     "", false},
    {"List", {"list", "--help"}, 0, With(kCommon, {"Usage: tolvex-cli list", "--json"}), "", false},
    {"Info", {"info", "--help"}, 0, With(kCommon, {"Usage: tolvex-cli info", "--json", "--wait SECONDS"}),
     "", false},
    {"Update", {"update", "--help"}, 0,
     With(kCommon, {"Usage: tolvex-cli update [OPTIONS] FILE", "-y,--yes", "--all", "--station",
                    "--count N", "--json", "--wait SECONDS"}),
     "", false},
    {"Inspect", {"inspect", "--help"}, 0,
     With(kCommon, {"Usage: tolvex-cli inspect [OPTIONS] FILE", "--json", "--row N"}), "", false},
    // pack's --section names version=WORD too, which is no list of settings.
    {"Pack", {"pack", "--help"}, 0,
     With(kCommon, {"Usage: tolvex-cli pack", "-o,--output OUT", "--section SECTION", "--force"}),
     "", false},
    {"Help", {"help", "--help"}, 0, {"Usage: tolvex-cli help [OPTIONS] [TOPIC]"}, "", false},
    {"Sim", {"help", "sim"}, 0,
     {"Every row:", "Rows 1 and 2 (framed protocol):", "Row 3 (block protocol):",
      "STEP names one request"},
     "", true},
    // Usage errors: exit status 2, one sentence, nothing on standard output.
    {"UnknownCommandNearOne", {"updat", "x.dat"}, 2, {}, "Unknown command 'updat': did you mean 'update'?",
     false},
    {"UnknownCommandTwoEditsOff", {"lsit"}, 2, {}, "Unknown command 'lsit': did you mean 'list'?", false},
    {"UnknownCommandFarOff", {"frobnicate", "x.dat"}, 2, {},
     "Unknown command 'frobnicate': the commands are list, info, update, inspect, pack, check and help (see "
     "tolvex-cli --help).",
     false},
    // The command is found behind the options that may stand before it.
    {"UnknownCommandAfterAnOption", {"--device", "sim:row1", "ifno"}, 2, {},
     "Unknown command 'ifno': did you mean 'info'?", false},
    {"NoCommand", {}, 2, {}, "No command given: the commands are list, info, update, inspect, pack, "
     "check and help (see tolvex-cli --help).", false},
    {"UnknownOptionWithoutCommand", {"--jsn"}, 2, {},
     "The following argument was not expected: --jsn (see tolvex-cli --help).", false},
    {"UnknownHelpTopicNearOne", {"help", "updte"}, 2, {},
     "Unknown help topic 'updte': did you mean 'update'?", false},
    {"UnknownHelpTopic", {"help", "nosuch"}, 2, {},
     "Unknown help topic 'nosuch': the help topics are list, info, update, inspect, pack, check, "
     "help and sim (see tolvex-cli --help).",
     false},
};

INSTANTIATE_TEST_SUITE_P(Cli, CliHelpTest, testing::ValuesIn(kHelpCases),
                         [](const auto& info) { return std::string(info.param.name); });

// `help` and `help COMMAND` print the very pages that --help prints.
class CliHelpCommandTest : public CliTest {};

TEST_F(CliHelpCommandTest, PrintsTheSamePageAsHelpOption) {
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> pairs = {
        {{"help"}, {"--help"}},
        {{"help", "list"}, {"list", "--help"}},
        {{"help", "info"}, {"info", "--help"}},
        {{"help", "update"}, {"update", "--help"}},
        {{"help", "inspect"}, {"inspect", "--help"}},
        {{"help", "pack"}, {"pack", "--help"}},
        {{"help", "help"}, {"help", "--help"}},
    };
    for (const auto& [asked, option] : pairs) {
        const ChildResult byCommand = Run(asked);
        const ChildResult byOption = Run(option);
        EXPECT_EQ(byCommand.exitCode, 0) << asked.back();
        EXPECT_EQ(byCommand.err, "") << asked.back();
        EXPECT_NE(byOption.out, "") << asked.back();
        EXPECT_EQ(byCommand.out, byOption.out) << asked.back();
    }
}

TEST_F(CliHelpCommandTest, VersionIsTheProjects) {
    const ChildResult result = Run({"--version"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "tolvex-cli " TOLVEX_VERSION "\n");
}

// The settings' table of docs/cli.md: the rows of the table under "| Setting | Rows |".
std::vector<std::string> DocumentedSettings() {
    std::ifstream stream(TOLVEX_SOURCE_DIR "/docs/cli.md");
    std::vector<std::string> names;
    bool inTable = false;
    for (std::string line; std::getline(stream, line);) {
        if (line.rfind("| Setting | Rows |", 0) == 0) {
            inTable = true;
        } else if (inTable && line.rfind("|---", 0) == 0) {
            continue;
        } else if (inTable && line.rfind("| `", 0) == 0) {
            // A table cell writes a "|" of its text as "\\|".
            std::string name = line.substr(3, line.find("` |") - 3);
            for (size_t at = name.find("\\|"); at != std::string::npos; at = name.find("\\|", at)) {
                name.erase(at, 1);
            }
            names.push_back(name);
        } else {
            inTable = false;
        }
    }
    return names;
}

TEST(SimSettingsDocsTest, DocsTableListsExactlyTheSimulatorsSettings) {
    std::vector<std::string> documented = DocumentedSettings();
    ASSERT_FALSE(documented.empty()) << "docs/cli.md has no table under | Setting | Rows |";
    std::vector<std::string> taken;
    for (const SimSettingDoc& doc : SimSettingDocs()) {
        taken.push_back(doc.name);
    }
    // In the same order too, so that a reader who knows one finds their way in the other.
    EXPECT_EQ(documented, taken);
}

// A mistyped name is corrected when it is at most two edits off, and only then.
TEST(NearestNameTest, SuggestsOnlyWithinTwoEdits) {
    const std::string_view names[] = {"list", "info", "update", "inspect", "pack", "check", "help"};
    const struct {
        const char* given;
        const char* nearest;
    } cases[] = {
        {"updat", "update"},     // one deletion
        {"udpate", "update"},    // two letters swapped: two substitutions
        {"inf", "info"},         // one of four letters missing
        {"packs", "pack"},       // one insertion
        {"inspectors", ""},      // three insertions
        {"xyz", ""},             // nothing alike
        {"", ""},                // four edits from the shortest
        {"help", "help"},        // a name itself
        {"hepl", "help"},        // two substitutions
        {"lick", "list"},        // two from list and from pack: the first of them named
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NearestName(c.given, names), c.nearest) << c.given;
    }
}

}  // namespace
