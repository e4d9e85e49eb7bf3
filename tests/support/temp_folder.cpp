#include "support/temp_folder.h"

#include <random>
#include <stdexcept>
#include <system_error>

std::filesystem::path MakeTempFolder(const std::string& prefix) {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device seed;
    std::mt19937_64 random(seed());
    // create_directory reports whether it made the folder, so a name another process took
    // between the choice and the creation is never shared, as with mkdtemp.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path folder = base / (prefix + std::to_string(random()));
        std::error_code error;
        if (std::filesystem::create_directory(folder, error)) {
            return folder;
        }
    }
    throw std::runtime_error("cannot make a temporary folder in " + base.string());
}
