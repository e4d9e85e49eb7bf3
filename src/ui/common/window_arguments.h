// The window programs' command line, the same on Linux and Windows. Besides --help and --version
// the window takes only the developer's and demo's --simulate; anything else is ignored, not
// refused: a desktop launcher or Explorer may pass a file (a .dat opened with the updater), and
// the window must open all the same.
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class UpdateAppAction {
    kOpenWindow,
    kShowHelp,     // print the usage, exit 0, no window
    kShowVersion,  // print the version, exit 0, no window
};

struct UpdateAppOptions {
    UpdateAppAction action = UpdateAppAction::kOpenWindow;
    // The settings after "--simulate": "ROW[,SETTING=VALUE...]"; nothing for real hardware.
    std::optional<std::string> simulate;
    // The arguments the program does not take, in their order; the debug log names each one.
    std::vector<std::string> ignored;
};

// Reads the arguments (UTF-8, without the program's name). The first --help (-h, and "/?" where
// `slashQuestionMarkIsHelp`: Windows' own spelling) or --version decides at once, and what
// follows is not read. Only a wrong --simulate is refused: nothing, with the sentence that says
// what is wrong in *error.
std::optional<UpdateAppOptions> ParseWindowArguments(const std::vector<std::string>& arguments,
                                                     bool slashQuestionMarkIsHelp,
                                                     std::string* error);
