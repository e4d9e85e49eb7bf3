// What the updater would make of an image file: the section walk's verdict, and which sections
// each protocol would send. `inspect` prints it; nothing is sent anywhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image_scan.h"

struct ImagePlan {
    // Why the file could not be read as an image at all (then nothing below is filled in).
    std::string loadError;
    ImageScan scan;
    std::vector<ImageSection> sections;  // every header the walk read, for the listing
    // The walk's verdict as the block driver takes it: the payload total, or 0 when rejected
    // (an image whose sections are all empty is rejected too).
    uint32_t scanTotal = 0;
    std::string rejection;  // why scanTotal is 0; empty when accepted

    // Framed protocol (rows 1 and 2): the first section only, in pieces of 32 bytes, at least
    // two, taken from the file as far as it has them.
    bool framedRefused = false;  // the update refuses the image after the confirmation
    std::string framedRefusal;
    uint64_t framedBytes = 0;

    // Block protocol (row 3): indexes into sections, in the order written.
    std::vector<size_t> blockSections;
};

// Reads the file as the update does (image_load.h) and walks it.
ImagePlan PlanImage(const std::string& path);
