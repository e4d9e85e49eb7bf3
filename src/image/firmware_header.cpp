/*
 * Decodes the little-endian section header and renders a version word as text.
 */
#include "image/firmware_header.h"

#include <algorithm>
#include <cstring>

#include "base/format_text.h"
#include "base/little_endian.h"

void FirmwareHeader::Load(const uint8_t* bytes, uint32_t count) {
    // The fields below decode from raw, so a short count causes no read past the input.
    std::memcpy(raw, bytes, std::min(count, FIRMWARE_HEADER_SIZE));
    dwVersion = LoadLe32(raw + 0);
    dwAddress = LoadLe32(raw + 4);
    dwLength = LoadLe32(raw + 8);
    wTargetArea = LoadLe16(raw + 12);
    wReserved = LoadLe16(raw + 20);
}

std::string FormatVersionText(uint32_t versionWord) {
    // 0x00030066 splits into low 102 and beta 3, which gives "1.02 beta3".
    const uint32_t low = versionWord & 0xFFFF;
    const uint32_t beta = versionWord >> 16;
    if (beta != 0) {
        return FormatText("%.02f beta%u", low / 100.0, beta);
    }
    return FormatText("%.02f", low / 100.0);
}
