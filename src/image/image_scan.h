// The validation walk over an image's sections.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/firmware_file.h"
#include "image/firmware_header.h"

struct ImageSection {
    uint64_t offset = 0;  // of the header in the file
    FirmwareHeader header;
};

struct ImageScan {
    bool opened = false;
    uint64_t fileLength = 0;
    std::vector<ImageSection> sections;  // every header the walk read, in file order
    bool shortHeader = false;            // the walk met fewer than 28 bytes where a header starts
    uint64_t total = 0;                  // sum of the sections' dwLength
    bool accepted = false;
};

// Walks the sections from offset 0: each is a header and dwLength payload bytes. An image is
// accepted when the sections end exactly at the end of the file and the payload total stays
// below the file length. The walk stops once it is past the end or the running total has reached
// the file length; a header cut short by the end of the file ends the walk and rejects the image.
// Opens and closes `file`.
ImageScan WalkImageSections(CFirmwareFile& file, const std::string& path);

// The walk's verdict as the block driver takes it: the payload total, or 0 when rejected (an
// image whose sections are all empty also gives 0).
uint32_t ScanImageSections(CFirmwareFile& file, const std::string& path);
