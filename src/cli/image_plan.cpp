#include "cli/image_plan.h"

#include <algorithm>

#include "base/format_text.h"

namespace {

constexpr uint64_t kDataChunk = 32;  // the framed protocol's piece

std::string RejectionOf(const ImageScan& scan) {
    if (scan.fileLength == 0) {
        return "the file is empty";
    }
    if (scan.shortHeader) {
        const uint64_t at = scan.sections.empty()
                                ? 0
                                : scan.sections.back().offset + FIRMWARE_HEADER_SIZE +
                                      scan.sections.back().header.dwLength;
        return FormatText("fewer than %u bytes are left for the section header at offset %llu",
                          FIRMWARE_HEADER_SIZE, static_cast<unsigned long long>(at));
    }
    uint64_t end = 0;
    for (const ImageSection& section : scan.sections) {
        end = section.offset + FIRMWARE_HEADER_SIZE + section.header.dwLength;
    }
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

}  // namespace

ImagePlan PlanImage(const std::string& path) {
    ImagePlan plan;
    CFirmwareFile file;
    plan.scan = WalkImageSections(file, path);
    plan.scanTotal = ScanImageSections(file, path);
    if (plan.scanTotal == 0) {
        plan.rejection = plan.scan.opened ? RejectionOf(plan.scan) : "the file cannot be opened";
    }

    const uint64_t fileLength = plan.scan.fileLength;
    if (plan.scan.sections.empty()) {
        plan.framedRefused = true;
        plan.framedRefusal = "the file is shorter than a section header";
    } else {
        const uint32_t length = plan.scan.sections.front().header.dwLength;
        if (length == 0) {
            plan.framedRefused = true;
            plan.framedRefusal = "the first section is empty";
        } else if (fileLength < FIRMWARE_HEADER_SIZE + uint64_t{length}) {
            plan.framedRefused = true;
            plan.framedRefusal = "the file ends before the first section does";
        } else {
            // No piece is cut at the section's end, and the end test comes only after the
            // second piece; the last read takes what the file still has.
            const uint64_t pieces = std::max<uint64_t>(2, (length + kDataChunk - 1) / kDataChunk);
            plan.framedBytes = std::min(pieces * kDataChunk, fileLength - FIRMWARE_HEADER_SIZE);
        }
    }

    if (plan.scanTotal != 0) {
        plan.blockSections.push_back(0);
        // A further section is written only when it is the last thing in the file, and an
        // accepted walk ends exactly at the end: so only a second of exactly two sections.
        if (plan.scan.sections.size() == 2 && plan.scan.sections[1].header.dwVersion != 0) {
            plan.blockSections.push_back(1);
        }
    }
    return plan;
}
