/*
 * Splits an image into sections, each a header followed by its payload, and words check results as
 * text. WalkSimImage decides whether the sections fill the file exactly; SimBlockSectionsOf builds
 * on that walk and keeps at most two of them. The Describe methods only format fields that a
 * model's check has already filled in.
 */
#include "sim/sim_image_check.h"

#include <cinttypes>
#include <cstdio>

namespace {

uint32_t Le32(const uint8_t* bytes) {
    // Widened before shifting, because a top byte of 0x80 or more would overflow a promoted int.
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

}  // namespace

SimImageWalk WalkSimImage(std::span<const uint8_t> image) {
    SimImageWalk walk;
    const uint64_t length = image.size();
    // 64-bit, so that a huge dwLength cannot wrap the walk back into the file.
    uint64_t position = 0;
    uint64_t total = 0;
    bool cutShort = false;
    while (position < length && total < length) {
        // Leftover bytes too few for a header, say 5 behind the last section, reject the whole
        // image.
        if (length - position < SIM_IMAGE_HEADER_SIZE) {
            cutShort = true;
            break;
        }
        const uint8_t* header = image.data() + position;
        SimImageSection section;
        section.fileOffset = static_cast<uint32_t>(position);
        section.version = Le32(header);
        section.address = Le32(header + 4);
        section.length = Le32(header + 8);
        section.targetArea = static_cast<uint16_t>(header[12] | header[13] << 8);
        const uint64_t payloadStart = position + SIM_IMAGE_HEADER_SIZE;
        // A section running past the file is still listed, with its payload unset; position then
        // overshoots length, which ends the loop and fails the acceptance test.
        if (payloadStart + section.length <= length) {
            section.payload = image.subspan(payloadStart, section.length);
        }
        walk.sections.push_back(section);
        position = payloadStart + section.length;
        total += section.length;
    }
    // With 28-byte headers, payloads of 20 and 24 bytes end at 48 and 100, so a 100-byte file is
    // accepted. An empty file also has position == length, hence the length > 0 test.
    walk.accepted = !cutShort && length > 0 && position == length && total < length;
    return walk;
}

std::vector<SimImageSection> SimBlockSectionsOf(std::span<const uint8_t> image) {
    const SimImageWalk walk = WalkSimImage(image);
    if (!walk.accepted || walk.sections.empty()) {
        return {};
    }
    std::vector<SimImageSection> sections = {walk.sections[0]};
    if (walk.sections.size() >= 2) {
        const SimImageSection& second = walk.sections[1];
        const uint64_t end =
            uint64_t{second.fileOffset} + SIM_IMAGE_HEADER_SIZE + second.length;
        // With a third section the second ends before the file does, so only the first is
        // returned.
        if (second.version != 0 && end == image.size()) {
            sections.push_back(second);
        }
    }
    return sections;
}

std::string SimSectionCheck::Describe() const {
    char line[160];
    if (!intact) {
        std::snprintf(line, sizeof line, "section %d: differs at 0x%08" PRIx32, number,
                      firstDifference.value_or(deviceAddress));
        return line;
    }
    std::snprintf(line, sizeof line, "section %d at 0x%08" PRIx32 ", %" PRIu32 " bytes: intact, %s, %s",
                  number, deviceAddress, length, appSerialOk ? "signed" : "not signed",
                  committedOk ? "committed" : "not committed");
    return line;
}

std::string SimImageCheck::Describe() const {
    if (!accepted) {
        return "image rejected by its section walk";
    }
    std::string text;
    for (const SimSectionCheck& section : sections) {
        text += section.Describe() + "\n";
    }
    text += finished ? "finished" : "not finished";
    return text;
}
