// Waiting until descriptors are readable, with a wake-up any thread can give: the one wait of the
// command line whose body differs between systems (cli/posix, cli/windows). The event loop and
// the interrupt watch are built on it.
//
// On POSIX systems this is poll(). Windows cannot wait on a C runtime descriptor: there the wait
// asks each descriptor's handle what it holds, waits on those handles that can be waited on (a
// console's input) and on the wake-up event, and looks again at pipes every few milliseconds,
// since an anonymous pipe has nothing to wait on.
#pragma once

#include <memory>
#include <vector>

class CFdWait {
public:
    // Throws std::system_error when the system has no pipe or event left for the wake-up.
    CFdWait();
    ~CFdWait();
    CFdWait(const CFdWait&) = delete;
    CFdWait& operator=(const CFdWait&) = delete;

    // From any thread: the wait under way, or the next one, returns at once with *woken set.
    // Wake-ups given before a wait takes them count as one.
    void Wake();

    // Waits until one of `fds` is readable (or at its end), a wake-up is given, or timeoutMs
    // pass (-1: no bound). A descriptor below 0 is never readable. Returns the readable ones in
    // the order of `fds`; may return early with none (a signal came), so callers wait in a loop.
    std::vector<int> Wait(const std::vector<int>& fds, int timeoutMs, bool* woken);

private:
    struct System;
    std::unique_ptr<System> m_System;
};
