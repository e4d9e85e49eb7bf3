/*
 * Turns the command line into either an answer on the terminal or a running update window. Both
 * ways go through ParseUpdateAppArguments: AnswerUpdateAppWithoutWindow gives it the raw argv,
 * InitInstance the list that Qt has taken its own options from. InitInstance then gets a real or
 * simulated platform, loads Qt's translations and hands the platform to the dialog. A refused
 * command line ends with status 2 either way.
 */
#include "ui/qt/update_app.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef TOLVEX_VERSION
#error "the build passes the project version as TOLVEX_VERSION"
#endif

#include "text/texts.h"
#include "base/debug_log.h"
#include "device/hid_platform_factory.h"
#include "sim/sim_device_setup.h"
#include "ui/qt/update_window.h"

namespace {

// The debug log is for the developer: on a user's desktop nobody reads the window's standard
// error, and a line for every step of an update cost more than the step.
bool DebugLogAskedFor() {
    const char* value = std::getenv("TOLVEX_DEBUG_LOG");
    // Only the exact value "1" turns the log on; "0", "true" or an empty value leave it off.
    return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace

std::string UpdateAppUsage() {
    std::string usage =
        "Usage: tolvex-update [--simulate ROW[,SETTING=VALUE...]]\n"
        "  or:  tolvex-update --help | --version\n"
        "\n"
        "Without arguments the updater works with the controller plugged into this machine.\n"
        "--simulate starts it with a simulated controller of table row ROW (1, 2 or 3) plugged in,\n"
        "so the whole update can be tried without hardware. Settings:\n";
    usage += SimSettingsUsageLines();
    usage +=
        "\n"
        "Options:\n"
        "  --simulate ROW[,SETTING=VALUE...]\n"
        "                  open the window with a simulated controller (see above)\n"
        "  -h, --help      print this text and exit\n"
        "  --version       print the program's version and exit\n"
        "\n"
        "Any other argument (a file that a desktop launcher passes) is ignored and the window\n"
        "opens; the debug log names it. Qt's own options (-platform, -style, ...) are taken too.\n"
        "With TOLVEX_DEBUG_LOG=1 in the environment the window writes its debug log to standard\n"
        "error.\n";
    return usage;
}

std::string UpdateAppVersion() {
    return "tolvex-update " TOLVEX_VERSION;
}

std::optional<UpdateAppOptions> ParseUpdateAppArguments(const QStringList& arguments,
                                                        std::string* error) {
    std::vector<std::string> utf8;
    // Entry 0 is the program's name, which ParseWindowArguments does not expect.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        utf8.push_back(arguments[i].toStdString());
    }
    std::optional<UpdateAppOptions> options = ParseWindowArguments(utf8, false, error);
    // A caller that passes no error string learns of the refusal from the empty result alone.
    if (!options && error != nullptr) {
        *error += "\n\n" + UpdateAppUsage();
    }
    return options;
}

std::optional<int> AnswerUpdateAppWithoutWindow(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(QString::fromLocal8Bit(argv[i]));
    }
    std::string error;
    const std::optional<UpdateAppOptions> options = ParseUpdateAppArguments(arguments, &error);
    if (!options) {
        std::fprintf(stderr, "tolvex-update: %s\n", error.c_str());
        return 2;
    }
    switch (options->action) {
    case UpdateAppAction::kShowHelp:
        std::fputs(UpdateAppUsage().c_str(), stdout);
        return 0;
    case UpdateAppAction::kShowVersion:
        std::printf("%s\n", UpdateAppVersion().c_str());
        return 0;
    case UpdateAppAction::kOpenWindow:
        break;
    }
    // Qt's own options are still in the list here and count as ignored. Nothing is logged about
    // them; InitInstance logs from its own, later parse.
    return std::nullopt;
}

bool LoadQtTranslations(QTranslator& translator) {
    if (!InterfaceLanguageIsChinesePrc()) {
        return false;
    }
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator.load(QLocale(QLocale::Chinese, QLocale::China), QLatin1String("qtbase"),
                         QLatin1String("_"), folder)) {
        DebugLog("tolvex-update: no qtbase_zh_CN.qm in %s: Qt's own texts stay English\n",
                 folder.toUtf8().constData());
        return false;
    }
    return true;
}

// Qt keeps referring to argc and argv, so both must stay valid as long as this object lives.
CUpdateApp::CUpdateApp(int& argc, char** argv) : QApplication(argc, argv) {
    // No name of its own: Qt takes the program's file name, which message boxes without a caption
    // of their own then show.
}

// Defined here because the header only declares SimDevice, and destroying m_SimDevice needs the
// complete type.
CUpdateApp::~CUpdateApp() = default;

std::shared_ptr<IHidPlatform> CUpdateApp::CreatePlatform(const UpdateAppOptions& options,
                                                         std::string* error) {
    if (!options.simulate) {
        return CreateSystemHidPlatform();
    }
    // The option's value follows the prefix directly: "2,SETTING=VALUE" becomes
    // "sim:row2,SETTING=VALUE".
    const std::optional<SimDeviceSetup> simulated =
        ParseSimDeviceSetup("sim:row" + *options.simulate, error);
    if (!simulated) {
        return nullptr;
    }
    // The member keeps the simulated controller after this call returns; the caller gets only its
    // platform.
    m_SimDevice = std::make_unique<SimDevice>(CreateSimDevice(*simulated));
    return m_SimDevice->platform;
}

int CUpdateApp::InitInstance() {
    // Comes first so that the log lines further down already follow the setting.
    SetDefaultDebugLogOn(DebugLogAskedFor());
    std::string error;
    const std::optional<UpdateAppOptions> options = ParseUpdateAppArguments(arguments(), &error);
    // A null platform stands for both refusals, of the arguments and of the simulation settings.
    // Past the check below, options therefore holds a value.
    std::shared_ptr<IHidPlatform> platform = options ? CreatePlatform(*options, &error) : nullptr;
    if (!platform) {
        std::fprintf(stderr, "tolvex-update: %s\n", error.c_str());
        return 2;
    }
    for (const std::string& argument : options->ignored) {
        DebugLog("tolvex-update: argument '%s' ignored\n", argument.c_str());
    }

    // installTranslator takes no ownership, so this object is declared ahead of the window and
    // outlives it.
    QTranslator qtTexts;
    if (LoadQtTranslations(qtTexts)) {
        installTranslator(&qtTexts);
    }

    {
        // The inner block destroys the window while the translator is still installed and
        // m_SimDevice still exists.
        CUpdateWindow dialog(std::move(platform));
        dialog.DoModal();
    }
    // Does nothing when no translation was installed.
    removeTranslator(&qtTexts);
    return 0;
}
