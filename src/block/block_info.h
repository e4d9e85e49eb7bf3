// The block-protocol controller's information record (46 bytes, little-endian).
#pragma once

#include <cstdint>

inline constexpr uint32_t BLOCK_INFO_SIZE = 46;

struct BlockInfoRecord {
    uint8_t raw[BLOCK_INFO_SIZE] = {};

    uint32_t FwVersion() const;   // offset 4; 0xFFFFFFFF = no version
    uint32_t Serial(int i) const; // offsets 8, 12, 16
    uint32_t SerialAddr() const;  // offset 36: receives the 12 App_Serial bytes
    uint32_t VersionAddr() const; // offset 40: receives a finished section's version word
    uint16_t Revision() const;    // offset 44; 0xFFFF = none
};
