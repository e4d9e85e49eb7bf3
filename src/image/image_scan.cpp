/*
 * Hops from header to header by the claimed payload lengths, without reading payload bytes, and
 * judges the image once the walk has stopped. ScanImageSections reduces that result to one number,
 * while FramedSectionFits tests a single length without walking.
 */
#include "image/image_scan.h"

ImageScan WalkImageSections(std::span<const uint8_t> image, const ImageSectionVisitor& visit) {
    ImageScan scan;
    const uint64_t length = image.size();
    scan.fileLength = length;
    // 64-bit positions, so that no dwLength can wrap the walk back into the file.
    uint64_t position = 0;
    uint64_t total = 0;
    while (position < length && total < length) {
        if (length - position < FIRMWARE_HEADER_SIZE) {
            scan.shortHeader = true;
            break;
        }
        ImageSection section;
        section.offset = position;
        section.header.Load(image.data() + position, FIRMWARE_HEADER_SIZE);
        ++scan.sectionCount;
        if (scan.leading.size() < 2) {
            scan.leading.push_back(section);
        }
        // The payload has not yet been checked against the end of the file, so a visitor cannot
        // rely on dwLength bytes being there.
        if (visit) {
            visit(section);
        }
        position += FIRMWARE_HEADER_SIZE + uint64_t{section.header.dwLength};
        total += section.header.dwLength;
    }
    scan.end = position;
    scan.total = total;
    // In a 128-byte file, one header claiming 100 ends at 128 and passes; claiming 101 ends at 129
    // and is rejected.
    scan.accepted = !scan.shortHeader && position == length && total < length && length > 0;
    return scan;
}

uint32_t ScanImageSections(std::span<const uint8_t> image) {
    const ImageScan scan = WalkImageSections(image);
    return scan.accepted ? static_cast<uint32_t>(scan.total) : 0;
}

bool FramedSectionFits(uint32_t length, uint64_t fileLength) {
    return length != 0 && fileLength >= uint64_t{FIRMWARE_HEADER_SIZE} + length;
}
