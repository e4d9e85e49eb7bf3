#include "image/image_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/file_open.h"
#include "base/little_endian.h"
#include "base/utf8_path.h"
#include "image/firmware_header.h"

std::vector<uint8_t> BuildImageBytes(const std::vector<ImageSectionSource>& sections) {
    std::vector<uint8_t> bytes;
    for (const ImageSectionSource& section : sections) {
        uint8_t header[FIRMWARE_HEADER_SIZE] = {};
        StoreLe32(header + 0, section.version);
        StoreLe32(header + 4, section.address);
        StoreLe32(header + 8, section.lengthOverride.value_or(
                                  static_cast<uint32_t>(section.payload.size())));
        StoreLe16(header + 12, section.targetArea);
        bytes.insert(bytes.end(), header, header + sizeof header);
        bytes.insert(bytes.end(), section.payload.begin(), section.payload.end());
    }
    return bytes;
}

ImageWriteResult WriteImageFile(const std::string& path, const std::vector<uint8_t>& bytes,
                                bool replace) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path name = PathFromUtf8(path);
    // symlink_status: a link is judged as a link, never by what it points to.
    const fs::file_status status = fs::symlink_status(name, error);
    if (fs::exists(status)) {
        if (fs::is_directory(status) || (!fs::is_regular_file(status) && !fs::is_symlink(status))) {
            return {ImageWriteStatus::NotAFile, {}};
        }
        if (!replace) {
            return {ImageWriteStatus::Exists, {}};
        }
        // Removing first and then creating exclusively means the new bytes land in a new file at
        // this path, even when the path was a link to a file somewhere else.
        if (!fs::remove(name, error)) {
            return {ImageWriteStatus::Failed, error.message()};
        }
    }

    // Exclusive creation, so a file or link that appeared meanwhile is not written through.
    std::FILE* file = CreateNewFile(path);
    if (file == nullptr) {
        const int code = errno;
        return {code == EEXIST ? ImageWriteStatus::Exists : ImageWriteStatus::Failed,
                code == EEXIST ? std::string() : std::strerror(code)};
    }
    const size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), file);
    int failure = written == bytes.size() ? 0 : errno;
    // Buffered bytes reach the disk only at the close, so its failure (a full disk) counts too.
    if (std::fclose(file) != 0 && failure == 0) {
        failure = errno;
    }
    if (written != bytes.size() || failure != 0) {
        // A cut-off image would pass for a real one with a shorter payload: leave none behind.
        fs::remove(name, error);
        return {ImageWriteStatus::Failed, std::strerror(failure != 0 ? failure : EIO)};
    }
    return {ImageWriteStatus::Written, {}};
}
