/*
 * Waits on a caller's descriptors together with a private pipe, so that another thread can end the
 * wait. Wake writes a byte; Wait polls the pipe as entry 0, drains it and reports it through
 * *woken. The caller's descriptors are not read here, so their data stays for the caller.
 */
#include "cli/fd_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

// A byte in the pipe is a wake-up waiting to be taken.
struct CFdWait::System {
    int read = -1;
    int write = -1;
};

CFdWait::CFdWait() : m_System(std::make_unique<System>()) {
    int fds[2];
    // Both ends must be non-blocking: Wake may meet a full pipe, and the drain loop in Wait ends
    // only when read fails on an empty one.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "wake-up pipe");
    }
    m_System->read = fds[0];
    m_System->write = fds[1];
}

CFdWait::~CFdWait() {
    close(m_System->read);
    close(m_System->write);
}

void CFdWait::Wake() {
    // A full pipe already holds a wake-up, so a write that would block is not needed.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(m_System->write, &byte, 1);
}

std::vector<int> CFdWait::Wait(const std::vector<int>& fds, int timeoutMs, bool* woken) {
    *woken = false;
    std::vector<pollfd> polled;
    polled.push_back({m_System->read, POLLIN, 0});
    for (const int fd : fds) {
        polled.push_back({fd, POLLIN, 0});
    }
    std::vector<int> readable;
    const int ready = poll(polled.data(), polled.size(), timeoutMs);
    if (ready < 0) {
        // A signal looks like an early timeout, with an empty result and *woken false, so callers
        // must be ready to wait again.
        if (errno == EINTR) {
            return readable;
        }
        throw std::system_error(errno, std::generic_category(), "poll");
    }
    if (ready == 0) {
        return readable;
    }
    if (polled[0].revents != 0) {
        char drain[64];
        while (read(m_System->read, drain, sizeof drain) > 0) {
        }
        *woken = true;
    }
    for (size_t i = 1; i < polled.size(); ++i) {
        // Any event counts, so a hang-up or an error on a descriptor is also returned as readable.
        if (polled[i].revents != 0) {
            readable.push_back(polled[i].fd);
        }
    }
    return readable;
}
