#include "ui/win32/update_app.h"

#include <cstdio>

#ifndef TOLVEX_VERSION
#error "the build passes the project version as TOLVEX_VERSION"
#endif

#include "base/debug_log.h"
#include "base/windows/utf16.h"
#include "device/hid_platform_factory.h"
#include "sim/sim_device_setup.h"
#include "ui/win32/update_window.h"

namespace {

constexpr const char* kSimulate = "--simulate";

// A program of the windows subsystem has no console of its own: the answer goes where its
// standard output already leads (a pipe, a file), else to the console of the program that
// started it, else into a message box.
void Answer(const std::string& text, bool error) {
    std::FILE* stream = error ? stderr : stdout;
    const DWORD handle = error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
    const HANDLE current = GetStdHandle(handle);
    bool reachable = current != nullptr && current != INVALID_HANDLE_VALUE;
    if (!reachable && AttachConsole(ATTACH_PARENT_PROCESS)) {
        reachable = std::freopen("CONOUT$", "w", stream) != nullptr;
    }
    if (reachable && std::fputs(text.c_str(), stream) >= 0 && std::fflush(stream) == 0) {
        return;
    }
    MessageBoxW(nullptr, WideFromUtf8(text).c_str(), L"tolvex-update",
                error ? MB_OK | MB_ICONERROR : MB_OK);
}

}  // namespace

std::string UpdateAppUsage() {
    std::string usage =
        "Usage: tolvex-update.exe [--simulate ROW[,SETTING=VALUE...]]\n"
        "  or:  tolvex-update.exe --help | --version\n"
        "\n"
        "Without arguments the updater works with the controller plugged into this computer;\n"
        "with --simulate, with a simulated controller of table row ROW (1, 2 or 3), so that the\n"
        "whole update can be tried without hardware. Settings:\n";
    usage += SimSettingsUsageLines();
    usage +=
        "\n"
        "Any other argument is ignored and the window opens. The debug log goes to the\n"
        "debugger's output (OutputDebugString).\n";
    return usage;
}

std::optional<UpdateAppOptions> ParseUpdateAppArguments(const std::vector<std::string>& arguments,
                                                        std::string* error) {
    auto fail = [&](const std::string& sentence) -> std::optional<UpdateAppOptions> {
        if (error)
            *error = sentence + "\n\n" + UpdateAppUsage();
        return std::nullopt;
    };
    const std::string simulate = kSimulate;
    UpdateAppOptions options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h" || argument == "/?") {
            options.showHelp = true;
            return options;
        }
        if (argument == "--version") {
            options.showVersion = true;
            return options;
        }
        std::string value;
        if (argument == simulate) {
            // An option is never the row: "--simulate --help" lacks a row, it names no row
            // "--help".
            if (i + 1 >= arguments.size() || arguments[i + 1].rfind('-', 0) == 0) {
                return fail("--simulate needs a row: --simulate 1, 2 or 3.");
            }
            value = arguments[++i];
        } else if (argument.rfind(simulate + "=", 0) == 0) {
            value = argument.substr(simulate.size() + 1);
        } else {
            options.ignored.push_back(argument);
            continue;
        }
        if (options.simulate) {
            return fail("--simulate is given once.");
        }
        std::string settingsError;
        if (!ParseSimDeviceSetup("sim:row" + value, &settingsError)) {
            return fail(settingsError);
        }
        options.simulate = value;
    }
    return options;
}

CUpdateApp::CUpdateApp() = default;
CUpdateApp::~CUpdateApp() = default;

int CUpdateApp::InitInstance(const std::vector<std::string>& arguments) {
    std::string error;
    const std::optional<UpdateAppOptions> options = ParseUpdateAppArguments(arguments, &error);
    if (!options) {
        Answer("tolvex-update: " + error, true);
        return 2;
    }
    if (options->showHelp) {
        Answer(UpdateAppUsage(), false);
        return 0;
    }
    if (options->showVersion) {
        Answer("tolvex-update " TOLVEX_VERSION "\n", false);
        return 0;
    }

    // The log is for the developer, who reads it in a debugger or a debug-output viewer; with
    // neither attached the system drops it.
    SetDebugLogSink([](std::string_view text) { OutputDebugStringW(WideFromUtf8(text).c_str()); });
    for (const std::string& argument : options->ignored) {
        DebugLog("tolvex-update: argument '%s' ignored\n", argument.c_str());
    }

    std::shared_ptr<IHidPlatform> platform;
    if (options->simulate) {
        const std::optional<SimDeviceSetup> simulated =
            ParseSimDeviceSetup("sim:row" + *options->simulate, &error);
        m_SimDevice = std::make_unique<SimDevice>(CreateSimDevice(*simulated));
        platform = m_SimDevice->platform;
    } else {
        platform = CreateSystemHidPlatform();
    }
    CUpdateWindow dialog(std::move(platform));
    return dialog.DoModal() == 0 ? 0 : 1;
}
