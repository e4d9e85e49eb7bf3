// Loading the chosen image into memory, once, before the user confirms it.
//
// The bytes the user confirms are the bytes the controller gets: the update works from this one
// copy, so a file that is replaced, grows or shrinks on disk after the choice cannot change what
// is sent. The descriptor is closed before LoadImageFile returns.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Firmware for these controllers is tens of kilobytes to a few megabytes; anything far larger is
// not an image, and reading it would only cost the memory.
inline constexpr uint64_t IMAGE_SIZE_LIMIT = 64ull * 1024 * 1024;

enum class ImageLoadError {
    None,
    CannotOpen,  // errnum says why (missing, no permission, ...)
    NotRegular,  // a directory, FIFO, device or socket: not a file that holds an image
    TooLarge,    // larger than IMAGE_SIZE_LIMIT
    ReadFailed,  // errnum says why
    Changed,     // the file's size changed while it was being read
};

struct ImageLoad {
    std::shared_ptr<const std::vector<uint8_t>> bytes;  // null unless error is None
    ImageLoadError error = ImageLoadError::None;
    int errnum = 0;         // the system's error number for CannotOpen and ReadFailed
    uint64_t fileSize = 0;  // as the file reported it when opened
    uint64_t limit = IMAGE_SIZE_LIMIT;  // the most bytes the file was allowed to have

    bool Ok() const { return error == ImageLoadError::None; }
};

// Never blocks on a FIFO or a device node: those are refused without being read.
ImageLoad LoadImageFile(const std::string& path);
// How a chosen image file is read: LoadImageFile, or, where several updates of one process send
// the same file, a load they share, so that its bytes are in memory once.
using ImageLoader = std::function<ImageLoad(const std::string& path)>;
// The same for any input file with its own size limit. Never reads more than limit + 1 bytes,
// whatever the file does while it is read.
ImageLoad LoadRegularFile(const std::string& path, uint64_t limit);

// One sentence for the user, e.g. "Cannot read the image file 'x.dat': it is not a regular file."
std::string ImageLoadSentence(const ImageLoad& load, const std::string& path);
// The same for another kind of file, `what` naming it ("payload file").
std::string FileLoadSentence(const ImageLoad& load, const std::string& path,
                             const std::string& what);
