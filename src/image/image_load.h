// Loading the chosen image into memory, once, before the user confirms it.
//
// The bytes the user confirms are the bytes the controller gets: the update works from this one
// copy, so a file that is replaced, grows or shrinks on disk after the choice cannot change what
// is sent. The descriptor is closed before LoadImageFile returns.
#pragma once

#include <cstdint>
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

    bool Ok() const { return error == ImageLoadError::None; }
};

// Never blocks on a FIFO or a device node: those are refused without being read.
ImageLoad LoadImageFile(const std::string& path);

// One sentence for the user, e.g. "Cannot read the image file 'x.dat': it is not a regular file."
std::string ImageLoadSentence(const ImageLoad& load, const std::string& path);
