// Numbers as the command line takes them: decimal, or hexadecimal with 0x, as the simulated
// controllers' settings are written.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Nothing for an empty text, a sign, any other character, or a value above `maximum`.
std::optional<uint32_t> ParseNumberText(std::string_view text, uint32_t maximum = UINT32_MAX);
