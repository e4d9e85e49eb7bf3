// Whether a simulated controller holds an image: the verdict a test of a whole update asks for,
// instead of comparing bytes and requests one by one.
//
// The image is walked here, written apart from the host's own walk so that a mistake in either
// shows up as a disagreement: a run of sections, each a 28-byte little-endian header {u32
// dwVersion, u32 dwAddress, u32 dwLength, u16 wTargetArea, 14 more bytes} and dwLength payload
// bytes. An image is accepted only when the sections, walked from offset 0, end exactly at the
// end of the file and their payload total is below the file length; the walk stops once the
// total reaches the file length, and a header cut short rejects the image.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

inline constexpr uint32_t SIM_IMAGE_HEADER_SIZE = 28;

struct SimImageSection {
    uint32_t fileOffset = 0;  // of the header
    uint32_t version = 0;     // dwVersion
    uint32_t address = 0;     // dwAddress
    uint32_t length = 0;      // dwLength, payload bytes behind the header
    uint16_t targetArea = 0;  // wTargetArea; 0 names the block area addressed with bit 31
    std::span<const uint8_t> payload;  // inside the image given to the walk
};

struct SimImageWalk {
    bool accepted = false;
    std::vector<SimImageSection> sections;  // every header the walk read
};

SimImageWalk WalkSimImage(std::span<const uint8_t> image);

// The sections the block protocol writes: the first, and a second only when its header follows
// the first one's payload, its dwVersion is not 0 and it ends exactly at the end of the file.
// Empty for a rejected image.
std::vector<SimImageSection> SimBlockSectionsOf(std::span<const uint8_t> image);

// One section of the image as the controller holds it.
struct SimSectionCheck {
    int number = 0;              // 1-based, in file order
    uint32_t fileOffset = 0;     // of the section's header
    uint32_t deviceAddress = 0;  // where the controller keeps it (block: bit 31 for that area)
    uint32_t length = 0;         // payload bytes
    bool intact = false;         // every payload byte is there, unchanged
    std::optional<uint32_t> firstDifference;  // device address of the first byte that is not
    bool appSerialOk = false;  // block: accepted App_Serial; framed: App_Serial after the data
    // Block: the section's committed version word is the header's. Framed: the begin record
    // announced the header's version, address and length.
    bool committedOk = false;

    bool Holds() const { return intact && appSerialOk && committedOk; }
    // "section 1 at 0x00001000, 3092 bytes: intact, signed, committed", or
    // "section 1: differs at 0x00001234".
    std::string Describe() const;
};

struct SimImageCheck {
    // Block: the image walk accepted the image. Framed: the image holds a first header. False:
    // holds is false too.
    bool accepted = false;
    bool holds = false;     // every section the protocol writes holds
    // Block: the finish request came after the last commit (and after the last start).
    // Framed: the end frame came after App_Serial.
    bool finished = false;
    std::vector<SimSectionCheck> sections;

    // One line per section, or why there is none.
    std::string Describe() const;
};
