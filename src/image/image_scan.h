// The validation walk over an image's sections.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "image/firmware_header.h"

struct ImageSection {
    uint64_t offset = 0;  // of the header in the file
    FirmwareHeader header;
};

// What the walk found. It keeps only what the protocols and the refusal texts use, so that its
// memory stays the same however many sections an image claims to have.
struct ImageScan {
    uint64_t fileLength = 0;
    uint64_t sectionCount = 0;           // headers read
    std::vector<ImageSection> leading;   // the first two headers read, in file order
    uint64_t end = 0;                    // where the walk stopped: past the last header's payload
    bool shortHeader = false;            // fewer than 28 bytes were left where a header starts
    uint64_t total = 0;                  // sum of the sections' dwLength
    bool accepted = false;
};

// Called for every header the walk reads, in file order.
using ImageSectionVisitor = std::function<void(const ImageSection&)>;

// Walks the sections from offset 0: each is a header and dwLength payload bytes. An image is
// accepted when the sections end exactly at the end of the file and the payload total stays
// below the file length. The walk stops once it is past the end or the running total has reached
// the file length; a header cut short by the end of the file ends the walk and rejects the image.
ImageScan WalkImageSections(std::span<const uint8_t> image, const ImageSectionVisitor& visit = {});

// The walk's verdict as the block driver takes it: the payload total, or 0 when rejected (an
// image whose sections are all empty also gives 0).
uint32_t ScanImageSections(std::span<const uint8_t> image);

// Whether the framed protocol can send an image whose first section claims `length` bytes: it
// trusts the length, so an empty section (the progress would divide by zero) or one that runs past
// the end of the file (the controller would wait for data that never comes) is refused.
bool FramedSectionFits(uint32_t length, uint64_t fileLength);
