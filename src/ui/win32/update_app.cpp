/*
 * Turns the parsed command line into either a text answer or a running update window. Help,
 * version and refused arguments end in Answer before a log sink, platform or window exists.
 * Otherwise the log sink is set first, then a simulated or system platform is built and handed to
 * a window that lives only for the modal run. The result of that run becomes the exit status.
 */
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

// A program of the windows subsystem has no console of its own: the answer goes where its
// standard output already leads (a pipe, a file), else to the console of the program that
// started it, else into a message box.
void Answer(const std::string& text, bool error) {
    std::FILE* stream = error ? stderr : stdout;
    const DWORD handle = error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
    const HANDLE current = GetStdHandle(handle);
    // GetStdHandle gives null when the process has no such handle and INVALID_HANDLE_VALUE when it
    // fails; both lead to the parent's console.
    bool reachable = current != nullptr && current != INVALID_HANDLE_VALUE;
    if (!reachable && AttachConsole(ATTACH_PARENT_PROCESS)) {
        // Attaching a console does not redirect the C stream, so it is reopened on the console's
        // output.
        reachable = std::freopen("CONOUT$", "w", stream) != nullptr;
    }
    // fputs may only fill the buffer, so a failed write can first show at the flush; either
    // failure falls through to the message box.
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
    // The settings come from the simulation code, so this text needs no list of its own.
    usage += SimSettingsUsageLines();
    usage +=
        "\n"
        "Any other argument is ignored and the window opens. The debug log goes to the\n"
        "debugger's output (OutputDebugString).\n";
    return usage;
}

std::optional<UpdateAppOptions> ParseUpdateAppArguments(const std::vector<std::string>& arguments,
                                                        std::string* error) {
    std::optional<UpdateAppOptions> options = ParseWindowArguments(arguments, true, error);
    if (!options && error != nullptr) {
        *error += "\n\n" + UpdateAppUsage();
    }
    return options;
}

// Constructor and destructor are defined here because SimDevice is incomplete in the header, and
// unique_ptr needs the full type to delete it.
CUpdateApp::CUpdateApp() = default;
CUpdateApp::~CUpdateApp() = default;

int CUpdateApp::InitInstance(const std::vector<std::string>& arguments) {
    std::string error;
    const std::optional<UpdateAppOptions> options = ParseUpdateAppArguments(arguments, &error);
    if (!options) {
        Answer("tolvex-update: " + error, true);
        return 2;
    }
    switch (options->action) {
        case UpdateAppAction::kShowHelp:
            Answer(UpdateAppUsage(), false);
            return 0;
        case UpdateAppAction::kShowVersion:
            Answer("tolvex-update " TOLVEX_VERSION "\n", false);
            return 0;
        case UpdateAppAction::kOpenWindow:
            break;
    }

    // The log is for the developer, who reads it in a debugger or a debug-output viewer; with
    // neither attached the system drops it.
    SetDebugLogSink([](std::string_view text) { OutputDebugStringW(WideFromUtf8(text).c_str()); });
    // Logged only now because the sink has to be in place first.
    for (const std::string& argument : options->ignored) {
        DebugLog("tolvex-update: argument '%s' ignored\n", argument.c_str());
    }

    std::shared_ptr<IHidPlatform> platform;
    if (options->simulate) {
        // A simulate value of "2" becomes "sim:row2".
        const std::optional<SimDeviceSetup> simulated =
            ParseSimDeviceSetup("sim:row" + *options->simulate, &error);
        // Kept in a member, so the simulated device outlives the local dialog, which is destroyed
        // when this function returns.
        m_SimDevice = std::make_unique<SimDevice>(CreateSimDevice(*simulated));
        platform = m_SimDevice->platform;
    } else {
        platform = CreateSystemHidPlatform();
    }
    CUpdateWindow dialog(std::move(platform));
    // DoModal gives -1 when the dialog could not be created, which becomes exit status 1.
    return dialog.DoModal() == 0 ? 0 : 1;
}
