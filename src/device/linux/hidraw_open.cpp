#include "device/linux/hidraw_open.h"

#include <fcntl.h>

#include <cerrno>

HidError HidErrorFromOpenErrno(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
        case ENXIO:
            return HidError::NotFound;
        case ENODEV:
            return HidError::Gone;
        case EACCES:
        case EPERM:
            return HidError::AccessDenied;
        default:
            return HidError::Io;
    }
}

CUniqueFd OpenHidrawNode(const std::string& path, int flags, HidError* error) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        SetHidError(error, HidErrorFromOpenErrno(errno));
    }
    return CUniqueFd(fd);
}
