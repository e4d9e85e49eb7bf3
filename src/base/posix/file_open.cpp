#include "base/file_open.h"

#include <fcntl.h>

#include <cstdio>

int OpenFileForReading(const std::string& path) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer that may never
    // come, and nothing could end that wait. It changes nothing for a regular file.
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

std::FILE* CreateNewFile(const std::string& path) {
    // "x" is O_EXCL, which fails on a link at the name rather than follow it.
    return std::fopen(path.c_str(), "wbx");
}
