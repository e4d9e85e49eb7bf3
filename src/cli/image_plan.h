// What the updater would make of an image file: the section walk's verdict, and which sections
// each protocol would send. `inspect` prints it, and `update` refuses by it before its
// confirmation; nothing is sent anywhere.
#pragma once

#include <cstdint>
#include <span>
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
// Walks bytes already read.
ImagePlan PlanImageBytes(std::span<const uint8_t> bytes);

// Which controllers an image is judged for. The verdict depends only on the protocol: rows 1 and 2
// speak the framed one, row 3 the block one. Any: the controller is not known yet, and the image
// is refused only when neither protocol would write it.
enum class ImageProtocol { Any, Framed, Block };

// Why the update would refuse the image without sending any of it, as the phrase that follows
// "The updater refuses the image file 'NAME'": "for a controller of row 3 (block protocol): the
// file is empty". Empty when the update would write it. Only for a plan without a loadError.
std::string ImageRefusal(const ImagePlan& plan, ImageProtocol protocol);

// The one sentence for a refusal, the same from inspect and update.
std::string ImageRefusalSentence(const std::string& path, const std::string& refusal);
