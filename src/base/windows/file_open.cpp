#include "base/file_open.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <string>

#include "base/windows/wide_text.h"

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
