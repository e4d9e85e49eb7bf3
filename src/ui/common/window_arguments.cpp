/*
 * Scans the window program's arguments from left to right into options. Help and version end the
 * scan at once, a faulty --simulate fails it, and unknown arguments are collected in
 * options.ignored.
 */
#include "ui/common/window_arguments.h"

#include "sim/sim_device_setup.h"

std::optional<UpdateAppOptions> ParseWindowArguments(const std::vector<std::string>& arguments,
                                                     bool slashQuestionMarkIsHelp,
                                                     std::string* error) {
    auto fail = [&](const std::string& sentence) -> std::optional<UpdateAppOptions> {
        if (error != nullptr) {
            *error = sentence;
        }
        return std::nullopt;
    };
    const std::string simulate = "--simulate";
    UpdateAppOptions options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h" ||
            (slashQuestionMarkIsHelp && argument == "/?")) {
            options.action = UpdateAppAction::kShowHelp;
            return options;
        }
        if (argument == "--version") {
            options.action = UpdateAppAction::kShowVersion;
            return options;
        }
        std::string value;
        if (argument == simulate) {
            // An option is never the row: "--simulate --help" lacks a row, it names no row
            // "--help".
            if (i + 1 >= arguments.size() || arguments[i + 1].rfind('-', 0) == 0) {
                return fail("--simulate needs a row: --simulate 1, 2 or 3.");
            }
            // Advancing i consumes the row, so the loop does not see it again as an unknown
            // argument.
            value = arguments[++i];
        } else if (argument.rfind(simulate + "=", 0) == 0) {
            // "--simulate=2" yields "2"; an empty value is left to the setup parser below.
            value = argument.substr(simulate.size() + 1);
        } else {
            options.ignored.push_back(argument);
            continue;
        }
        // A second --simulate fails even when it names the same row.
        if (options.simulate) {
            return fail("--simulate is given once.");
        }
        // A local string takes the parser's message because the caller's error may be null; fail
        // copies it over when it is not.
        std::string settingsError;
        if (!ParseSimDeviceSetup("sim:row" + value, &settingsError)) {
            return fail(settingsError);
        }
        options.simulate = value;
    }
    return options;
}
