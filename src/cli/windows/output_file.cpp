#include "cli/output_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstring>

#include "base/windows/errno_from_win32.h"
#include "base/windows/utf16.h"

// What the POSIX body promises, kept the same way rather than by writing a temporary file and
// renaming it over the name: the file is opened in place, a link at the name is opened as itself
// and refused, and nothing is emptied before the checks pass. A rename would also replace a file
// that another program holds open for reading, which Windows refuses anyway.

namespace {

constexpr const char* kNotAFile = "it is neither a regular file nor a character device";

std::FILE* Refuse(HANDLE handle, std::string* reason, std::string text) {
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
    }
    if (reason) {
        *reason = std::move(text);
    }
    return nullptr;
}

std::string LastErrorText() {
    return std::strerror(ErrnoFromWin32(GetLastError()));
}

// The volume and file index of what `path` names, following links as reading does; false when
// it cannot be opened even for its attributes.
bool FileIdentity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION* info) {
    const HANDLE handle =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool known = GetFileInformationByHandle(handle, info) != 0;
    CloseHandle(handle);
    return known;
}

}  // namespace

std::FILE* OpenOutputFile(const std::string& path, const std::vector<std::string>& inputs,
                          std::string* reason) {
    std::wstring wide;
    if (!Utf8ToWide(path, &wide)) {
        return Refuse(INVALID_HANDLE_VALUE, reason, std::strerror(ENOENT));
    }
    // OPEN_ALWAYS, not CREATE_ALWAYS: the file is emptied only once it is known not to be an
    // input. FILE_FLAG_OPEN_REPARSE_POINT: a symbolic link is opened itself, never followed.
    const HANDLE handle =
        CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // A folder fails as "access denied" here; POSIX names it, and so does this.
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return Refuse(INVALID_HANDLE_VALUE, reason, std::strerror(EISDIR));
        }
        return Refuse(INVALID_HANDLE_VALUE, reason, LastErrorText());
    }
    const DWORD type = GetFileType(handle);
    BY_HANDLE_FILE_INFORMATION target{};
    if (type == FILE_TYPE_DISK) {
        if (!GetFileInformationByHandle(handle, &target)) {
            return Refuse(handle, reason, LastErrorText());
        }
        if ((target.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            return Refuse(handle, reason, "it is a symbolic link, which is never written through");
        }
    } else if (type != FILE_TYPE_CHAR) {
        return Refuse(handle, reason, kNotAFile);  // a pipe
    }
    for (const std::string& input : inputs) {
        std::wstring inputWide;
        BY_HANDLE_FILE_INFORMATION read{};
        if (type == FILE_TYPE_DISK && Utf8ToWide(input, &inputWide) &&
            FileIdentity(inputWide, &read) &&
            read.dwVolumeSerialNumber == target.dwVolumeSerialNumber &&
            read.nFileIndexHigh == target.nFileIndexHigh &&
            read.nFileIndexLow == target.nFileIndexLow) {
            return Refuse(handle, reason,
                          "it is the file '" + input + "', which this command reads");
        }
    }
    if (type == FILE_TYPE_DISK && !SetEndOfFile(handle)) {
        return Refuse(handle, reason, LastErrorText());
    }
    // Text mode, as standard output has: lines end in CR LF, as Windows' own tools expect.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_TEXT);
    if (fd < 0) {
        return Refuse(handle, reason, std::strerror(errno));
    }
    std::FILE* file = _fdopen(fd, "w");
    if (file == nullptr) {
        const int code = errno;
        _close(fd);
        return Refuse(INVALID_HANDLE_VALUE, reason, std::strerror(code));
    }
    return file;
}
