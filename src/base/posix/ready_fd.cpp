#include "base/ready_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

// A pipe that holds one byte while raised and none otherwise.
std::unique_ptr<CReadyFd> CReadyFd::Open() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return nullptr;
    }
    return std::unique_ptr<CReadyFd>(new CReadyFd(fds[0], fds[1]));
}

CReadyFd::~CReadyFd() {
    close(m_ReadFd);
    close(m_WriteFd);
}

void CReadyFd::Raise() {
    const uint8_t mark = 1;
    // Cannot block (O_NONBLOCK) and cannot find the pipe full: it holds at most this byte.
    [[maybe_unused]] const ssize_t written = write(m_WriteFd, &mark, 1);
}

void CReadyFd::Lower() {
    uint8_t sink[16];
    while (true) {
        const ssize_t got = read(m_ReadFd, sink, sizeof sink);
        if (got > 0 || (got < 0 && errno == EINTR)) {
            continue;
        }
        break;  // empty (EAGAIN) or the write end is gone; either way nothing more to drain
    }
}
