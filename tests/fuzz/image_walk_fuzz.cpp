// The section walk that decides whether an image is sent, and the header read under it, on any
// bytes. The simulated controller walks images with code of its own, written apart from the
// host's; the two must agree on every file, or one of them would judge an image the other takes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_check.h"
#include "image/firmware_header.h"
#include "image/image_scan.h"
#include "sim/sim_image_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> image(data, size);
    uint64_t visited = 0;
    uint64_t nextOffset = 0;
    const ImageScan scan = WalkImageSections(image, [&](const ImageSection& section) {
        // Headers come in file order, each right behind the payload of the one before.
        FUZZ_CHECK(section.offset == nextOffset);
        FUZZ_CHECK(section.offset + FIRMWARE_HEADER_SIZE <= size);
        nextOffset = section.offset + FIRMWARE_HEADER_SIZE + section.header.dwLength;
        ++visited;
        (void)FormatVersionText(section.header.dwVersion);
    });
    FUZZ_CHECK(scan.sectionCount == visited);
    FUZZ_CHECK(scan.leading.size() == (visited < 2 ? visited : 2));
    FUZZ_CHECK(scan.fileLength == size);

    const SimImageWalk reference = WalkSimImage(image);
    FUZZ_CHECK(scan.accepted == reference.accepted);
    FUZZ_CHECK(scan.sectionCount == reference.sections.size());
    for (size_t i = 0; i < scan.leading.size(); ++i) {
        const FirmwareHeader& header = scan.leading[i].header;
        const SimImageSection& other = reference.sections[i];
        FUZZ_CHECK(scan.leading[i].offset == other.fileOffset);
        FUZZ_CHECK(header.dwVersion == other.version && header.dwAddress == other.address &&
                   header.dwLength == other.length && header.wTargetArea == other.targetArea);
    }
    const uint32_t total = ScanImageSections(image);
    FUZZ_CHECK(total == (scan.accepted ? scan.total : 0));
    if (scan.accepted) {
        FUZZ_CHECK(scan.end == size && scan.total < size && !scan.shortHeader);
    }

    // A file shorter than a header leaves the bytes it did not fill as the header held them.
    FirmwareHeader header;
    header.Load(data,
                static_cast<uint32_t>(size < FIRMWARE_HEADER_SIZE ? size : FIRMWARE_HEADER_SIZE));
    for (size_t i = size; i < FIRMWARE_HEADER_SIZE; ++i) {
        FUZZ_CHECK(header.raw[i] == 0);
    }
    return 0;
}
