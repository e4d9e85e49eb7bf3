/*
 * Judges image bytes for the two protocols and words the refusal when a protocol would not write
 * them. PlanImageBytes walks the sections once, folding equal neighbours into runs, then takes the
 * block verdict from the whole walk and the framed verdict from the first header alone, so one
 * image can pass one and fail the other. PlanImage puts the file read in front of that, and
 * ImageRefusal later picks among the reasons stored in the plan.
 */
#include "cli/image_plan.h"

#include <algorithm>

#include "base/format_text.h"
#include "image/image_load.h"

namespace {

constexpr uint64_t kDataChunk = 32;  // the framed protocol's piece

// Gives the first reason that applies, so the order of the tests matters: "every section is empty"
// is only reached once the walk is known to have ended exactly at the file's end. Empty when no
// test applies.
std::string RejectionOf(const ImageScan& scan) {
    if (scan.fileLength == 0) {
        return "the file is empty";
    }
    if (scan.shortHeader) {
        // The walk stops there: right behind the last header's payload.
        const uint64_t at = scan.end;
        return FormatText("fewer than %u bytes are left for the section header at offset %llu",
                          FIRMWARE_HEADER_SIZE, static_cast<unsigned long long>(at));
    }
    const uint64_t end = scan.end;
    // Headers take room too, so the payloads alone must stay below the file's length: two payloads
    // of 100 bytes cannot fit in a file of 200.
    if (scan.total >= scan.fileLength) {
        return FormatText("the payload lengths add up to %llu bytes, not less than the file's %llu",
                          static_cast<unsigned long long>(scan.total),
                          static_cast<unsigned long long>(scan.fileLength));
    }
    if (end != scan.fileLength) {
        return FormatText("the sections end at offset %llu, not at the end of the file (%llu)",
                          static_cast<unsigned long long>(end),
                          static_cast<unsigned long long>(scan.fileLength));
    }
    if (scan.total == 0) {
        return "every section is empty";
    }
    return {};
}

// Payloads are not compared. Equal lengths put the sections of a run at even distances, which lets
// the inspect listing work out the last offset from the first.
bool SameHeader(const FirmwareHeader& a, const FirmwareHeader& b) {
    return a.dwVersion == b.dwVersion && a.dwAddress == b.dwAddress &&
           a.dwLength == b.dwLength && a.wTargetArea == b.wTargetArea;
}

}  // namespace

// On a failed load only loadError is set and the other fields keep their defaults, which do not
// amount to a verdict; callers test loadError first.
ImagePlan PlanImage(const std::string& path) {
    const ImageLoad load = LoadImageFile(path);
    if (!load.Ok()) {
        ImagePlan plan;
        plan.loadError = ImageLoadSentence(load, path);
        return plan;
    }
    return PlanImageBytes(*load.bytes);
}

ImagePlan PlanImageBytes(std::span<const uint8_t> bytes) {
    ImagePlan plan;
    uint64_t number = 0;
    plan.scan = WalkImageSections(bytes, [&](const ImageSection& section) {
        ++number;
        // Once a section went unlisted, no later one may join the last run, or the run's numbers
        // would no longer be consecutive. The hundredth run itself may still grow until then.
        if (plan.unlistedSections == 0 && !plan.sections.empty() &&
            SameHeader(plan.sections.back().first.header, section.header)) {
            ++plan.sections.back().count;
        } else if (plan.sections.size() < kListedSectionRuns) {
            plan.sections.push_back({number, 1, section});
        } else {
            ++plan.unlistedSections;
        }
    });
    plan.scanTotal = plan.scan.accepted ? static_cast<uint32_t>(plan.scan.total) : 0;
    if (plan.scanTotal == 0) {
        plan.rejection = RejectionOf(plan.scan);
    }

    const uint64_t fileLength = plan.scan.fileLength;
    if (plan.scan.leading.empty()) {
        plan.framedRefused = true;
        plan.framedRefusal = "the file is shorter than a section header";
    } else {
        // Later sections do not count here, so an image the walk rejected because of them can
        // still pass as framed.
        const uint32_t length = plan.scan.leading.front().header.dwLength;
        if (length == 0) {
            plan.framedRefused = true;
            plan.framedRefusal = "the first section is empty";
        } else if (!FramedSectionFits(length, fileLength)) {
            plan.framedRefused = true;
            plan.framedRefusal = "the file ends before the first section does";
        } else {
            // No piece is cut at the section's end, and the end test comes only after the
            // second piece; the last read takes what the file still has.
            const uint64_t pieces = std::max<uint64_t>(2, (length + kDataChunk - 1) / kDataChunk);
            // A length of 100 gives 4 pieces, 128 bytes; a length of 10 gives the minimum of two,
            // 64 bytes. Both are cut to what the file holds behind the first header.
            plan.framedBytes = std::min(pieces * kDataChunk, fileLength - FIRMWARE_HEADER_SIZE);
        }
    }

    if (plan.scanTotal != 0) {
        plan.blockSections.push_back(0);
        // A further section is written only when it is the last thing in the file, and an
        // accepted walk ends exactly at the end: so only a second of exactly two sections.
        if (plan.scan.sectionCount == 2 && plan.scan.leading[1].header.dwVersion != 0) {
            plan.blockSections.push_back(1);
        }
    }
    return plan;
}

std::string ImageRefusal(const ImagePlan& plan, ImageProtocol protocol) {
    const bool blockRefuses = plan.scanTotal == 0;
    switch (protocol) {
        case ImageProtocol::Framed:
            return plan.framedRefused ? "for a controller of row 1 or 2 (framed protocol): " +
                                            plan.framedRefusal
                                      : std::string();
        case ImageProtocol::Block:
            return blockRefuses ? "for a controller of row 3 (block protocol): " + plan.rejection
                                : std::string();
        case ImageProtocol::Any:
            break;
    }
    // With the controller unknown, one protocol that would write the image is enough to let it
    // through.
    if (!blockRefuses || !plan.framedRefused) {
        return {};
    }
    return "for every controller: the framed protocol (rows 1 and 2) because " +
           plan.framedRefusal + ", the block protocol (row 3) because " + plan.rejection;
}

std::string ImageRefusalSentence(const std::string& path, const std::string& refusal) {
    return "The updater refuses the image file '" + path + "' " + refusal + ".";
}
