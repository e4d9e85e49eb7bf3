#include "base/file_open.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <string>

#include "base/windows/errno_from_win32.h"
#include "base/windows/utf16.h"

int OpenFileForReading(const std::string& path) {
    // The C runtime's narrow functions take the ANSI code page, which cannot spell every name; our
    // paths are UTF-8, so they go in as UTF-16.
    std::wstring wide;
    if (!Utf8ToWide(path, &wide)) {
        errno = ENOENT;  // no file can have a name that is not valid UTF-8 here
        return -1;
    }
    // _O_BINARY: the default text mode would turn CR LF into LF inside the image.
    const int fd = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0 && errno == EACCES) {
        // A folder cannot be opened as a file here at all (on Linux it opens, and fstat tells);
        // it is no file that holds bytes, not a matter of permission.
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            errno = ENXIO;
        }
    }
    return fd;
}

std::FILE* CreateNewFile(const std::string& path) {
    std::wstring wide;
    if (!Utf8ToWide(path, &wide)) {
        errno = ENOENT;
        return nullptr;
    }
    // CREATE_NEW fails on anything at the name, a symbolic link included. fopen's "x" would do
    // the same, but the C runtime that mingw links by default does not know it.
    const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = ErrnoFromWin32(GetLastError());
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) {
        _close(fd);
    }
    return file;
}
