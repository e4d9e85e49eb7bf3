#include "base/file_open.h"

#include <fcntl.h>

int OpenFileForReading(const std::string& path) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer that may never
    // come, and nothing could end that wait. It changes nothing for a regular file.
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}
