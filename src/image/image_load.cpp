/*
 * Reads a regular file whole into one shared buffer, or records why it could not, and words that
 * reason for the user. LoadImageFile is LoadRegularFile with the image limit. All checks use one
 * open descriptor, in order: type, size, read, then a probe for growth, so nothing is allocated
 * for a file over the limit. The returned ImageLoad carries the error number, size and limit that
 * FileLoadSentence later prints.
 */
#include "image/image_load.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/file_open.h"
#include "base/format_text.h"

namespace {

// Sole owner of the descriptor, so every early return closes it. Copying is deleted because two
// owners would close the same number twice, and the second close could hit an unrelated file.
class CScopedFd {
public:
    explicit CScopedFd(int fd) : m_Fd(fd) {}
    ~CScopedFd() {
        if (m_Fd >= 0) {
            ::close(m_Fd);
        }
    }
    CScopedFd(const CScopedFd&) = delete;
    CScopedFd& operator=(const CScopedFd&) = delete;
    int Get() const { return m_Fd; }

private:
    int m_Fd;
};

ImageLoad Failed(uint64_t limit, ImageLoadError error, int errnum = 0, uint64_t size = 0) {
    ImageLoad load;
    load.error = error;
    load.errnum = errnum;
    load.fileSize = size;
    load.limit = limit;
    return load;
}

}  // namespace

ImageLoad LoadImageFile(const std::string& path) { return LoadRegularFile(path, IMAGE_SIZE_LIMIT); }

ImageLoad LoadRegularFile(const std::string& path, uint64_t limit) {
    // Never waits for a FIFO's writer, which may never come (see OpenFileForReading).
    CScopedFd fd(OpenFileForReading(path));
    // errno still describes the failed open here, as the guard's constructor only stores the
    // number.
    if (fd.Get() < 0) {
        // A socket cannot be opened at all; it is no more an image than a FIFO is.
        return errno == ENXIO ? Failed(limit, ImageLoadError::NotRegular)
                              : Failed(limit, ImageLoadError::CannotOpen, errno);
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) {
        return Failed(limit, ImageLoadError::ReadFailed, errno);
    }
    // The open descriptor is judged, not the path, so a rename cannot swap in another file between
    // check and read.
    if (!S_ISREG(info.st_mode)) {
        return Failed(limit, ImageLoadError::NotRegular);
    }
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    if (size > limit) {
        return Failed(limit, ImageLoadError::TooLarge, 0, size);
    }

    auto bytes = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(size));
    size_t got = 0;
    while (got < bytes->size()) {
        // One read may deliver less than asked, so each pass continues at offset got.
        const ssize_t n = ::read(fd.Get(), bytes->data() + got, bytes->size() - got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Failed(limit, ImageLoadError::ReadFailed, errno, size);
        }
        if (n == 0) {
            break;  // shrank while being read
        }
        got += static_cast<size_t>(n);
    }
    // One more byte would mean the file grew: either way the copy is not the file the size
    // described, and half of one version with half of another must never reach a controller.
    uint8_t probe = 0;
    ssize_t extra = 0;
    do {
        extra = ::read(fd.Get(), &probe, 1);
    } while (extra < 0 && errno == EINTR);
    // With a reported size of 100, a file cut to 60 stops at got = 60, and one grown to 101 yields
    // a probe byte; both end as Changed. An empty file that stays empty loads as an empty,
    // non-null buffer.
    if (got != bytes->size() || extra > 0) {
        return Failed(limit, ImageLoadError::Changed, 0, size);
    }

    ImageLoad load;
    load.bytes = std::move(bytes);
    load.fileSize = size;
    load.limit = limit;
    return load;
}

std::string ImageLoadSentence(const ImageLoad& load, const std::string& path) {
    return FileLoadSentence(load, path, "image file");
}

std::string FileLoadSentence(const ImageLoad& load, const std::string& path,
                             const std::string& what) {
    const std::string head = "Cannot read the " + what + " '" + path + "': ";
    switch (load.error) {
        case ImageLoadError::None:
            return {};
        case ImageLoadError::CannotOpen:
        case ImageLoadError::ReadFailed:
            return head + std::strerror(load.errnum) + ".";
        case ImageLoadError::NotRegular:
            return head + "it is not a regular file.";
        case ImageLoadError::TooLarge:
            // The comparison needs the exact words ImageLoadSentence passes. The temporary string
            // behind c_str() lives until FormatText has returned.
            return head + FormatText("it has %llu bytes, more than the %llu %s may have.",
                                     static_cast<unsigned long long>(load.fileSize),
                                     static_cast<unsigned long long>(load.limit),
                                     what == "image file" ? "an image" : ("a " + what).c_str());
        case ImageLoadError::Changed:
            return head + "it changed while it was being read.";
    }
    return head + "unknown error.";
}
