// The check made before a command works on a file the user named, so that a typo ends with one
// clear sentence instead of a cancelled file dialog deep inside an update.
#pragma once

#include <string>

// Empty when `path` can be opened for reading as a file; otherwise one sentence naming the path
// and the system's reason.
std::string UnreadableFileSentence(const std::string& path, const std::string& what);
