#include "cli/process_setup.h"

#include <io.h>
#include <windows.h>

// After windows.h, which it needs.
#include <shellapi.h>

#include "base/windows/utf16.h"

void PrepareProcess() {
    // The texts are UTF-8; a console shows them in its output code page, the OEM one unless told
    // otherwise, which would turn the Chinese texts into noise. A redirected output gets the
    // bytes as they are either way. (No SIGPIPE here: a write to a closed pipe just fails.)
    SetConsoleOutputCP(CP_UTF8);
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    // main's argv is in the ANSI code page, which cannot spell every file name: the wide command
    // line can.
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        arguments.push_back(WideToUtf8(wide[i]));
    }
    LocalFree(wide);
    return arguments;
}

bool EnableCursorMovement(int fd) {
    const HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    if (GetConsoleMode(console, &mode) == 0) {
        return false;
    }
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool IsTerminal(int fd) {
    // Not _isatty: it says yes for every character device, NUL included, so `< NUL` would look
    // like a user who can answer. Only a console has a console mode.
    DWORD mode = 0;
    return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &mode) != 0;
}
