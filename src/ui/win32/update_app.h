// CUpdateApp: the Windows program's application object. It reads the command line, runs the main
// dialog modally and lets the program end when the dialog closes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/hid_platform.h"

struct SimDevice;

// What the command line asked for. Besides --help and --version the program takes only the
// developer's and demo's --simulate; anything else (a file that Explorer passes) is ignored,
// not refused, and the window opens all the same.
struct UpdateAppOptions {
    bool showHelp = false;
    bool showVersion = false;
    // The settings after "--simulate": "ROW[,SETTING=VALUE...]"; nothing for real hardware.
    std::optional<std::string> simulate;
    // The arguments the program does not take, in their order; the debug log names each one.
    std::vector<std::string> ignored;
};

// Reads the arguments (UTF-8, without the program's name). The first --help or --version decides
// at once. Only a wrong --simulate is refused: nothing, with what to tell the user in *error.
std::optional<UpdateAppOptions> ParseUpdateAppArguments(const std::vector<std::string>& arguments,
                                                        std::string* error);

// The usage text, with every setting a simulated controller takes.
std::string UpdateAppUsage();

class CUpdateApp {
public:
    CUpdateApp();
    ~CUpdateApp();
    CUpdateApp(const CUpdateApp&) = delete;
    CUpdateApp& operator=(const CUpdateApp&) = delete;

    // Answers --help, --version and a wrong command line, else builds the main dialog, runs it
    // modally and destroys it once it has closed. The process's exit status: 0 after the dialog
    // closed or an answer, 2 for a wrong --simulate, 1 when the dialog could not be created.
    int InitInstance(const std::vector<std::string>& arguments);

private:
    std::unique_ptr<SimDevice> m_SimDevice;  // the --simulate controller and its model
};
