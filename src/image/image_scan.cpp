#include "image/image_scan.h"

ImageScan WalkImageSections(CFirmwareFile& file, const std::string& path) {
    ImageScan scan;
    if (!file.Open(path)) {
        return scan;
    }
    scan.opened = true;
    const uint64_t length = file.Length();
    scan.fileLength = length;
    // 64-bit positions, so that no dwLength can wrap the walk back into the file; images larger
    // than 4 GiB are not a concern, lengths the header can hold are.
    uint64_t position = 0;
    uint64_t total = 0;
    while (position < length && total < length) {
        uint8_t bytes[FIRMWARE_HEADER_SIZE];
        if (!file.Seek(position) || file.Read(bytes, sizeof bytes) != sizeof bytes) {
            scan.shortHeader = true;
            break;
        }
        ImageSection section;
        section.offset = position;
        section.header.Load(bytes, sizeof bytes);
        scan.sections.push_back(section);
        position += FIRMWARE_HEADER_SIZE + uint64_t{section.header.dwLength};
        total += section.header.dwLength;
    }
    file.Close();
    scan.total = total;
    scan.accepted = !scan.shortHeader && position == length && total < length && length > 0;
    return scan;
}

uint32_t ScanImageSections(CFirmwareFile& file, const std::string& path) {
    const ImageScan scan = WalkImageSections(file, path);
    return scan.accepted ? static_cast<uint32_t>(scan.total) : 0;
}
