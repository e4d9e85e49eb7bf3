// One --section of `pack`: "payload=FILE,version=WORD[,address=A][,area=N][,length=N]".
//
//   payload  the file whose bytes follow the header (required; its name cannot hold a comma)
//   version  the version word: low 16 bits version x 100, high 16 bits beta (required)
//   address  device address of the payload's first byte (default 0)
//   area     target area; 0 is the area addressed with bit 31 (default 1)
//   length   the header's dwLength instead of the payload's size, for images that must
//            disagree with themselves (tests of the walk)
//
// Numbers are decimal, or hexadecimal with 0x.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct PackSection {
    std::string payloadPath;
    uint32_t version = 0;
    uint32_t address = 0;
    uint16_t targetArea = 1;
    std::optional<uint32_t> length;
};

// Nothing, with one sentence in *error, for an unknown or repeated key, a missing payload or
// version, or a malformed number.
std::optional<PackSection> ParsePackSection(std::string_view text, std::string* error);
