#include "cli/simulated_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/file_open.h"
#include "image/image_load.h"

namespace {

// True when the regular file at `path` holds exactly `bytes`, compared piece by piece so that the
// image is not held a second time. Opened without blocking, as LoadImageFile opens it: a FIFO put
// in the file's place is refused, not waited on.
bool FileHoldsExactly(const std::string& path, const std::vector<uint8_t>& bytes) {
    const int fd = OpenFileForReading(path);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    bool same = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                static_cast<uint64_t>(info.st_size) == bytes.size();
    std::vector<uint8_t> piece(same ? 64 * 1024 : 0);
    size_t at = 0;
    while (same) {
        const ssize_t got = read(fd, piece.data(), piece.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            same = got == 0 && at == bytes.size();
            break;
        }
        const auto count = static_cast<size_t>(got);
        same = count <= bytes.size() - at && std::equal(piece.begin(), piece.begin() + got,
                                                        bytes.begin() + static_cast<long>(at));
        at += count;
    }
    close(fd);
    return same;
}

}  // namespace

SimulatedCheck CheckSimulatedController(const SimDevice& sim, const std::string& imagePath,
                                        std::shared_ptr<const std::vector<uint8_t>> updaterImage) {
    SimulatedCheck result;
    if (!sim.block && !sim.framed) {
        return result;
    }
    std::shared_ptr<const std::vector<uint8_t>> file = std::move(updaterImage);
    if (!file || !FileHoldsExactly(imagePath, *file)) {
        const ImageLoad load = LoadImageFile(imagePath);
        if (!load.Ok()) {
            result.sentence =
                "Simulated controller: not checked (" + ImageLoadSentence(load, imagePath) + ")";
            return result;
        }
        file = load.bytes;
    }
    const std::vector<uint8_t>& image = *file;
    const bool block = sim.block != nullptr;
    const SimImageCheck check =
        block ? sim.block->CheckImage(image) : sim.framed->CheckImage(image);
    // The framed controller has taken the image only once the end frame came after App_Serial.
    result.checked = true;
    result.holds = check.holds && (block || check.finished);
    std::string sections;
    for (const SimSectionCheck& section : check.sections) {
        sections += (sections.empty() ? "" : "; ") + section.Describe();
    }
    result.sentence = result.holds
                          ? "Simulated controller: holds exactly this image (" + sections + ")."
                          : "Simulated controller: does not hold this image (" +
                                (sections.empty() ? check.Describe() : sections) + ").";
    return result;
}
