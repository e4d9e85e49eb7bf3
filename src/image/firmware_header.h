// The 28-byte section header of a firmware image, and the version word's text form.
#pragma once

#include <cstdint>
#include <string>

inline constexpr uint32_t FIRMWARE_HEADER_SIZE = 28;

struct FirmwareHeader {
    uint32_t dwVersion = 0;    // version word: low 16 bits version x 100, high 16 bits beta (0: release)
    uint32_t dwAddress = 0;    // device address of the payload's first byte
    uint32_t dwLength = 0;     // payload bytes that follow the header
    uint16_t wTargetArea = 0;  // block protocol: 0 = the area addressed with bit 31 set
    uint16_t wReserved = 0;
    uint8_t raw[FIRMWARE_HEADER_SIZE] = {};  // the bytes as read, fields above decoded from them

    // Decodes the first `count` bytes; bytes beyond count keep what the header held before, as a
    // short read leaves them.
    void Load(const uint8_t* bytes, uint32_t count);
    void Clear() { *this = FirmwareHeader{}; }
};

// The current section as the update sends it: copied from a header, with the address possibly
// carrying bit 31 for the block protocol (the header bytes in the file are never changed).
struct SectionInfo {
    uint32_t dwVersion = 0;
    uint32_t dwLength = 0;
    uint32_t dwAddress = 0;

    static SectionInfo From(const FirmwareHeader& header) {
        return SectionInfo{header.dwVersion, header.dwLength, header.dwAddress};
    }
};

// What the controller's version word (g_DevVersion) holds while it has not answered. A controller
// may report this very word as its version, so whether it has answered is kept apart
// (g_bDevVersionKnown), never read from this value.
inline constexpr uint32_t DEV_VERSION_PENDING = 0x5A5A5A5A;
// The version word with which a controller says it has no firmware version.
inline constexpr uint32_t DEV_VERSION_NONE = 0xFFFFFFFF;

// "1.05", "2.00", "1.02 beta3": the low half / 100 with two decimals, then " beta" and the beta
// number when it is not 0.
std::string FormatVersionText(uint32_t versionWord);
