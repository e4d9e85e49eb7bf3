// std::filesystem::path from and to the UTF-8 strings the program keeps its names in. A path
// made from a plain std::string reads it in the C locale's narrow encoding on Windows, which
// garbles every name outside ASCII; through char8_t it is UTF-8 on every system.
#pragma once

#include <filesystem>
#include <string>

inline std::filesystem::path PathFromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
