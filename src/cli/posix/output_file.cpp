#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr const char* kNotAFile = "it is neither a regular file nor a character device";

std::FILE* Refuse(int fd, std::string* reason, std::string text) {
    if (fd >= 0)
        ::close(fd);
    if (reason)
        *reason = std::move(text);
    return nullptr;
}

}  // namespace

std::FILE* OpenOutputFile(const std::string& path, const std::vector<std::string>& inputs,
                          std::string* reason) {
    // No O_TRUNC: the file is emptied only once it is known not to be an input. O_NONBLOCK: a
    // FIFO nobody reads is refused at once instead of holding the program before it starts.
    const int fd = ::open(
        path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int code = errno;
        if (code == ENXIO) {
            return Refuse(-1, reason, kNotAFile);  // a FIFO nobody reads, or a socket
        }
        return Refuse(-1, reason,
                      code == ELOOP ? "it is a symbolic link, which is never written through"
                                    : std::strerror(code));
    }
    struct stat target {};
    if (::fstat(fd, &target) != 0) {
        return Refuse(fd, reason, std::strerror(errno));
    }
    if (!S_ISREG(target.st_mode) && !S_ISCHR(target.st_mode)) {
        return Refuse(fd, reason, kNotAFile);
    }
    for (const std::string& input : inputs) {
        struct stat read {};
        if (::stat(input.c_str(), &read) == 0 && read.st_dev == target.st_dev &&
            read.st_ino == target.st_ino) {
            return Refuse(fd, reason, "it is the file '" + input + "', which this command reads");
        }
    }
    if (S_ISREG(target.st_mode) && ::ftruncate(fd, 0) != 0) {
        return Refuse(fd, reason, std::strerror(errno));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "w");
    if (file == nullptr) {
        return Refuse(fd, reason, std::strerror(errno));
    }
    return file;
}
