/*
 * Carries signals from a handler to ordinary code through a non-blocking pipe, and can hold them
 * off one thread. The handler finds the pipe through a global descriptor, which also marks that an
 * object exists. Take empties the pipe and counts its bytes.
 */
#include "cli/interrupt_pipe.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace {

std::atomic<int> g_InterruptWriteFd{-1};
struct sigaction g_PreviousInt;
struct sigaction g_PreviousTerm;
struct sigaction g_PreviousHup;

void OnSignal(int /*signal*/) {
    // The handler may interrupt code between a failed call and its look at errno, which write
    // could change.
    const int savedErrno = errno;
    const int fd = g_InterruptWriteFd.load();
    if (fd >= 0) {
        const char byte = 1;
        // Non-blocking: with the pipe full, enough signals are already waiting.
        [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

CInterruptPipe::CInterruptPipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "interrupt pipe");
    }
    m_Read = fds[0];
    m_Write = fds[1];
    int expected = -1;
    // Claims the single slot and publishes the descriptor before the handlers are installed. A
    // constructor that throws runs no destructor, so both ends are closed here.
    if (!g_InterruptWriteFd.compare_exchange_strong(expected, m_Write)) {
        close(m_Read);
        close(m_Write);
        throw std::logic_error("only one CInterruptPipe may exist at a time");
    }
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &g_PreviousInt);
    sigaction(SIGTERM, &action, &g_PreviousTerm);
    sigaction(SIGHUP, &action, &g_PreviousHup);
}

CInterruptPipe::~CInterruptPipe() {
    // The order matters: handlers go back first, then the slot is cleared, then the pipe closes,
    // so that OnSignal does not pick up a closed descriptor.
    sigaction(SIGINT, &g_PreviousInt, nullptr);
    sigaction(SIGTERM, &g_PreviousTerm, nullptr);
    sigaction(SIGHUP, &g_PreviousHup, nullptr);
    g_InterruptWriteFd = -1;
    close(m_Read);
    close(m_Write);
}

int CInterruptPipe::Take() {
    int count = 0;
    char bytes[16];
    ssize_t got = 0;
    // With 20 bytes waiting, two reads give 16 and 4 and the next one fails on the empty pipe, so
    // 20 is returned.
    while ((got = read(m_Read, bytes, sizeof bytes)) > 0) {
        count += static_cast<int>(got);
    }
    return count;
}

struct CInterruptsHeld::Previous {
    sigset_t mask;
};

CInterruptsHeld::CInterruptsHeld() : m_Previous(std::make_unique<Previous>()) {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &held, &m_Previous->mask);
}

// Restores the saved mask whole, so a signal blocked beforehand stays blocked. Masks belong to a
// thread, so this must run on the constructing one.
CInterruptsHeld::~CInterruptsHeld() { pthread_sigmask(SIG_SETMASK, &m_Previous->mask, nullptr); }
