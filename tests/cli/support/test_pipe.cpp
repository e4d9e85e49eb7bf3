/*
 * Creates the pipe on construction and closes both ends on destruction.
 */
#include "support/test_pipe.h"

#include <stdexcept>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

TestPipe::TestPipe() {
    int fds[2];
#ifdef _WIN32
    // Binary mode keeps the C runtime from translating line breaks in the bytes.
    const int made = _pipe(fds, 256, _O_BINARY);
#else
    const int made = pipe(fds);
#endif
    if (made != 0) {
        throw std::runtime_error("no pipe for the test");
    }
    read = fds[0];
    write = fds[1];
}

TestPipe::~TestPipe() {
#ifdef _WIN32
    _close(read);
    _close(write);
#else
    close(read);
    close(write);
#endif
}
