// A fresh, empty folder of a test's own below the system's folder for temporary files.
#pragma once

#include <filesystem>
#include <string>

// Creates the folder (its name starts with `prefix`) and returns its path; throws when none
// could be made. The caller removes it.
std::filesystem::path MakeTempFolder(const std::string& prefix);
