// CUpdateApp: the application object. It runs the main dialog modally and lets the program end
// when the dialog closes.
#pragma once

#include <QApplication>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>

#include "device/hid_platform.h"

struct SimDevice;

// What the command line asked for. Besides --help and --version the program takes only the
// developer's and demo's --simulate; anything else is ignored, not refused: a desktop launcher
// may pass a file (a .dat opened with the updater), and the window must open all the same.
enum class UpdateAppAction {
    kOpenWindow,
    kShowHelp,     // print UpdateAppUsage() to standard output, exit 0, no window
    kShowVersion,  // print UpdateAppVersion() to standard output, exit 0, no window
};

struct UpdateAppOptions {
    UpdateAppAction action = UpdateAppAction::kOpenWindow;
    // The settings after "--simulate": "ROW[,SETTING=VALUE...]"; nothing for real hardware.
    std::optional<std::string> simulate;
    // The arguments the program does not take, in their order; the window logs each one.
    QStringList ignored;
};

// Reads the arguments that Qt left (the program's name first). The first --help or --version
// decides at once. Only a wrong --simulate is refused: nothing, with what to tell the user in
// *error (a sentence and the usage).
std::optional<UpdateAppOptions> ParseUpdateAppArguments(const QStringList& arguments,
                                                        std::string* error);

// The usage text, with every setting a simulated controller takes.
std::string UpdateAppUsage();

// "tolvex-update VERSION", the project's version as the package and tolvex-cli give it.
std::string UpdateAppVersion();

// Answers --help, --version and a wrong command line from the raw arguments, before any
// QApplication exists: constructing one connects to a display, and these must work without one
// (in a terminal over ssh; help2man runs the program at build time). The exit status when it has
// answered, nothing when the window is to open.
std::optional<int> AnswerUpdateAppWithoutWindow(int argc, char** argv);

class CUpdateApp : public QApplication {
    Q_OBJECT

public:
    CUpdateApp(int& argc, char** argv);
    ~CUpdateApp() override;

    // Builds the main dialog, runs it modally and destroys it once it has closed. The result is
    // the process's exit status: 0 after the dialog closed, 2 for a wrong --simulate (nothing is
    // shown then). Arguments it ignores are logged.
    int InitInstance();

private:
    std::shared_ptr<IHidPlatform> CreatePlatform(const UpdateAppOptions& options, std::string* error);

    std::unique_ptr<SimDevice> m_SimDevice;  // the --simulate controller and its model
};
