// CUpdateApp: the Windows program's application object. It reads the command line, runs the main
// dialog modally and lets the program end when the dialog closes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/hid_platform.h"
#include "ui/common/window_arguments.h"

struct SimDevice;

// Reads the arguments (UTF-8, without the program's name) as ParseWindowArguments does, "/?"
// asking for help too; a refusal's *error is its sentence and the usage.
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
