// std::filesystem::path from and to the UTF-8 strings the program keeps its names in. A path
// made from a plain std::string reads it in the C locale's narrow encoding on Windows, which
// garbles every name outside ASCII; through char8_t it is UTF-8 on every system.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

inline std::filesystem::path PathFromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The absolute form of a UTF-8 path, as a file dialog hands one back; the path itself when the
// current folder cannot be read.
inline std::string AbsoluteUtf8Path(const std::string& path) {
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(PathFromUtf8(path), error);
    return error ? path : Utf8FromPath(full.lexically_normal());
}
