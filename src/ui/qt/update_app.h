// CUpdateApp: the application object. It runs the main dialog modally and lets the program end
// when the dialog closes.
#pragma once

#include <QApplication>
#include <QStringList>
#include <QTranslator>

#include <memory>
#include <optional>
#include <string>

#include "device/hid_platform.h"
#include "ui/common/window_arguments.h"

struct SimDevice;

// Reads the arguments that Qt left (the program's name first) as ParseWindowArguments does; a
// refusal's *error is its sentence and the usage.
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

// Qt's own texts (the message boxes' buttons, the file dialog) in the language the string table
// is chosen by: under a Chinese (PRC) interface language, qtbase_zh_CN from Qt's translations
// folder (QLibraryInfo::TranslationsPath, where qt6-translations-l10n installs it) into
// `translator`. False, with nothing loaded, under any other language or without that file; the
// texts then stay English.
bool LoadQtTranslations(QTranslator& translator);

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
