#include "ui/qt/update_app.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/texts.h"
#include "base/debug_log.h"
#include "device/hid_platform_factory.h"
#include "sim/sim_device_setup.h"
#include "ui/qt/update_window.h"

namespace {

constexpr const char* kSimulate = "--simulate";

// The debug log is for the developer: on a user's desktop nobody reads the window's standard
// error, and a line for every step of an update cost more than the step.
bool DebugLogAskedFor() {
    const char* value = std::getenv("TOLVEX_DEBUG_LOG");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace

std::string UpdateAppUsage() {
    std::string usage =
        "Usage: tolvex-update [--simulate ROW[,SETTING=VALUE...]]\n"
        "\n"
        "Without arguments the updater works with the controller plugged into this machine.\n"
        "--simulate starts it with a simulated controller of table row ROW (1, 2 or 3) plugged in,\n"
        "so the whole update can be tried without hardware. Settings:\n";
    for (const SimSettingDoc& doc : SimSettingDocs()) {
        char line[256];
        std::snprintf(line, sizeof line, "  %-22s rows %-4s %s\n", doc.name, doc.rows, doc.meaning);
        usage += line;
    }
    return usage;
}

std::optional<UpdateAppOptions> ParseUpdateAppArguments(const QStringList& arguments,
                                                        std::string* error) {
    auto fail = [&](const std::string& sentence) -> std::optional<UpdateAppOptions> {
        if (error) *error = sentence + "\n\n" + UpdateAppUsage();
        return std::nullopt;
    };
    UpdateAppOptions options;
    const QString simulate = QLatin1String(kSimulate);
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        QString value;
        if (argument == simulate) {
            if (i + 1 >= arguments.size()) {
                return fail("--simulate needs a row: --simulate 1, 2 or 3.");
            }
            value = arguments[++i];
        } else if (argument.startsWith(simulate + QLatin1Char('='))) {
            value = argument.mid(simulate.size() + 1);
        } else {
            return fail("Unknown argument '" + argument.toStdString() + "'.");
        }
        if (options.simulate) {
            return fail("--simulate is given once.");
        }
        std::string settingsError;
        if (!ParseSimDeviceSetup("sim:row" + value.toStdString(), &settingsError)) {
            return fail(settingsError);
        }
        options.simulate = value.toStdString();
    }
    return options;
}

CUpdateApp::CUpdateApp(int& argc, char** argv) : QApplication(argc, argv) {
    // No name of its own: Qt takes the program's file name, which message boxes without a caption
    // of their own then show.
}

CUpdateApp::~CUpdateApp() = default;

std::shared_ptr<IHidPlatform> CUpdateApp::CreatePlatform(const UpdateAppOptions& options,
                                                         std::string* error) {
    if (!options.simulate) {
        return CreateSystemHidPlatform();
    }
    const std::optional<SimDeviceSetup> simulated =
        ParseSimDeviceSetup("sim:row" + *options.simulate, error);
    if (!simulated) {
        return nullptr;
    }
    m_SimDevice = std::make_unique<SimDevice>(CreateSimDevice(*simulated));
    return m_SimDevice->platform;
}

int CUpdateApp::InitInstance() {
    SetDefaultDebugLogOn(DebugLogAskedFor());
    std::string error;
    const std::optional<UpdateAppOptions> options = ParseUpdateAppArguments(arguments(), &error);
    std::shared_ptr<IHidPlatform> platform = options ? CreatePlatform(*options, &error) : nullptr;
    if (!platform) {
        std::fprintf(stderr, "tolvex-update: %s\n", error.c_str());
        return 2;
    }

    // Qt's own texts (the message boxes' buttons, the file dialog) follow the language the
    // string table is chosen by; without Qt's translations installed they stay English.
    QTranslator qtTexts;
    if (InterfaceLanguageIsChinesePrc() &&
        qtTexts.load(QLocale(QLocale::Chinese, QLocale::China), QLatin1String("qtbase"),
                     QLatin1String("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        installTranslator(&qtTexts);
    }

    {
        CUpdateWindow dialog(std::move(platform));
        dialog.DoModal();
    }
    removeTranslator(&qtTexts);
    return 0;
}
