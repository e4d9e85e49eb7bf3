// What the updater would make of an image file: the section walk's verdict, and which sections
// each protocol would send. `inspect` prints it; nothing is sent anywhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image_scan.h"

// Sections that follow each other with the same header, listed once: a file of zeros is
// millions of empty sections, and a listing of each would be as long.
struct SectionRun {
    uint64_t number = 1;  // of the first, counted from 1
    uint64_t count = 1;
    ImageSection first;
};

// How many runs are listed at most; what follows is only counted, so that the listing of any
// file stays short.
inline constexpr size_t kListedSectionRuns = 100;

struct ImagePlan {
    // Why the file could not be read as an image at all (then nothing below is filled in).
    std::string loadError;
    ImageScan scan;
    std::vector<SectionRun> sections;  // the headers the walk read, for the listing
    uint64_t unlistedSections = 0;     // read after the last listed run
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
