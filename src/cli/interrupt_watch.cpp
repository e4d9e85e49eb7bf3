#include "cli/interrupt_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "cli/interrupt_pipe.h"

CInterruptWatch::CInterruptWatch(int interruptFd, std::function<void()> onInterrupt) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "interrupt watch");
    }
    m_StopRead = fds[0];
    m_StopWrite = fds[1];
    // Started with the signals blocked, so that they keep reaching the UI thread's handler.
    CInterruptsHeld held;
    m_Thread = std::thread([this, interruptFd, onInterrupt = std::move(onInterrupt)] {
        Run(interruptFd, onInterrupt);
    });
}

CInterruptWatch::~CInterruptWatch() {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(m_StopWrite, &byte, 1);
    m_Thread.join();
    close(m_StopRead);
    close(m_StopWrite);
}

void CInterruptWatch::Run(int interruptFd, const std::function<void()>& onInterrupt) const {
    pollfd fds[2] = {{interruptFd, POLLIN, 0}, {m_StopRead, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        if (fds[0].revents != 0) {
            onInterrupt();
            return;
        }
    }
}
