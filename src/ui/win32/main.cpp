// tolvex-update.exe: the updater's window.
#include <windows.h>

#include <string>
#include <vector>

#include "base/windows/utf16.h"
#include "ui/win32/update_app.h"

// Passes the command line to CUpdateApp as UTF-8, without the program's name, and returns its exit
// status; if the splitting fails, the argument list stays empty.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; wide != nullptr && i < count; ++i) {
        arguments.push_back(WideToUtf8(wide[i]));
    }
    LocalFree(wide);
    CUpdateApp app;
    return app.InitInstance(arguments);
}
