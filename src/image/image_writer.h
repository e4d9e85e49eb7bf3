// Writes firmware image files: the inverse of the section walk, so that images for tests, demos
// and firmware builds are made from payloads and header values instead of edited by hand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One section as it is to be written. The header bytes the updater does not read (14 to 27,
// wReserved included) are written as zeros.
struct ImageSectionSource {
    uint32_t version = 0;      // dwVersion
    uint32_t address = 0;      // dwAddress
    uint16_t targetArea = 1;   // wTargetArea; 0 is the area addressed with bit 31
    std::vector<uint8_t> payload;
    // dwLength as written; the payload's size when not set. A different value makes an image
    // whose header disagrees with its payload, as a test of the walk needs.
    std::optional<uint32_t> lengthOverride;
};

// The file's bytes: each section's 28-byte header followed by its payload, with no gap. A payload
// longer than a u32 can count cannot be described by its header; callers check that first.
std::vector<uint8_t> BuildImageBytes(const std::vector<ImageSectionSource>& sections);

enum class ImageWriteStatus {
    Written,
    Exists,       // something is at the path and replacing it was not asked for
    NotAFile,     // the path names a directory (or another non-file) and is never replaced
    Failed,       // the system refused to create or write the file; see the reason
};

struct ImageWriteResult {
    ImageWriteStatus status = ImageWriteStatus::Failed;
    std::string reason;  // the system's words for a failure; empty otherwise
};

// Creates the file at exactly `path` and writes `bytes` to it. Nothing else is created, and a
// symbolic link at the path is never followed: with `replace` the link itself is replaced by the
// new file, without it the path is refused like any existing file. A file that could not be
// written whole is removed again.
ImageWriteResult WriteImageFile(const std::string& path, const std::vector<uint8_t>& bytes,
                                bool replace);
