#include <windows.h>

#include "base/windows/utf16.h"
#include "cli/child_program.h"

namespace {

// One argument as CommandLineToArgvW (and every C runtime) reads it back: in double quotes when
// it is empty or holds a space, a tab or a quote; backslashes doubled only before a quote.
void AppendQuoted(const std::wstring& argument, std::wstring& line) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

}  // namespace

std::optional<std::string> OwnProgramPath() {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) {
        return std::nullopt;
    }
    path.resize(length);
    return WideToUtf8(path);
}

std::optional<int> RunChildProgram(const std::string& program,
                                   const std::vector<std::string>& arguments, std::string* reason) {
    std::wstring wideProgram;
    std::wstring line;
    for (const std::string& argument : arguments) {
        std::wstring wide;
        if (!Utf8ToWide(argument, &wide)) {
            *reason = "an argument is not UTF-8";
            return std::nullopt;
        }
        if (!line.empty()) {
            line += L' ';
        }
        AppendQuoted(wide, line);
    }
    if (!Utf8ToWide(program, &wideProgram)) {
        *reason = "the program's path is not UTF-8";
        return std::nullopt;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(wideProgram.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
    const DWORD startError = GetLastError();
    if (input != INVALID_HANDLE_VALUE) {
        CloseHandle(input);
    }
    if (!started) {
        *reason = "CreateProcess failed with error " + std::to_string(startError);
        return std::nullopt;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}
