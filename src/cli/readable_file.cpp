/*
 * Tries the open itself and puts the failure into words; success returns an empty string.
 */
#include "cli/readable_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

std::string UnreadableFileSentence(const std::string& path, const std::string& what) {
    std::error_code error;
    // Asked first because on Linux fopen with "rb" succeeds on a directory.
    if (std::filesystem::is_directory(path, error)) {
        return "Cannot read the " + what + " '" + path + "': it is a directory.";
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return "Cannot read the " + what + " '" + path + "': " + std::strerror(errno) + ".";
    }
    std::fclose(file);
    return {};
}
