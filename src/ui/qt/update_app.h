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

// What the command line asked for. The program takes no arguments but the developer's and
// demo's --simulate.
struct UpdateAppOptions {
    // The settings after "--simulate": "ROW[,SETTING=VALUE...]"; nothing for real hardware.
    std::optional<std::string> simulate;
};

// Reads the arguments that Qt left (the program's name first). On a wrong command line: nothing,
// with what to tell the user in *error (a sentence and the usage).
std::optional<UpdateAppOptions> ParseUpdateAppArguments(const QStringList& arguments,
                                                        std::string* error);

// The usage text, with every setting a simulated controller takes.
std::string UpdateAppUsage();

class CUpdateApp : public QApplication {
    Q_OBJECT

public:
    CUpdateApp(int& argc, char** argv);
    ~CUpdateApp() override;

    // Builds the main dialog, runs it modally and destroys it once it has closed. The result is
    // the process's exit status: 0 after the dialog closed, 2 for a wrong command line (nothing
    // is shown then).
    int InitInstance();

private:
    std::shared_ptr<IHidPlatform> CreatePlatform(const UpdateAppOptions& options, std::string* error);

    std::unique_ptr<SimDevice> m_SimDevice;  // the --simulate controller and its model
};
