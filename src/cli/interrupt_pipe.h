// Ctrl-C (SIGINT), SIGTERM and SIGHUP (the terminal or the ssh session went away) as readable
// bytes for the event loop: the handler only writes one byte into a pipe, and everything the
// program does about the signal happens on the UI thread when the loop reads it. A controller
// left with half an image is worse than a program that ends a moment later, so all three stop
// an update the same careful way.
//
// While an object exists the three signals no longer end the process; the previous handlers
// come back when it is destroyed. One object at a time.
//
// On Windows the console's Ctrl-C, Ctrl-Break and the closing of its window take the signals'
// place (cli/windows/interrupt_pipe.cpp), through a pipe of the C runtime.
#pragma once

#include <memory>

class CInterruptPipe {
public:
    CInterruptPipe();
    ~CInterruptPipe();
    CInterruptPipe(const CInterruptPipe&) = delete;
    CInterruptPipe& operator=(const CInterruptPipe&) = delete;

    // Readable while signals are waiting to be taken.
    int Fd() const { return m_Read; }
    // How many signals arrived since the last call (never blocks).
    int Take();

private:
    int m_Read = -1;
    int m_Write = -1;
};

// Blocks SIGINT, SIGTERM and SIGHUP on the calling thread for its lifetime. A thread started meanwhile
// keeps them blocked for good, so the signals reach only the UI thread: a worker's bounded waits
// on the device are never cut short by them. Windows runs its console handlers on a thread of
// their own, which interrupts no other: there this holds nothing.
class CInterruptsHeld {
public:
    CInterruptsHeld();
    ~CInterruptsHeld();
    CInterruptsHeld(const CInterruptsHeld&) = delete;
    CInterruptsHeld& operator=(const CInterruptsHeld&) = delete;

private:
    struct Previous;
    std::unique_ptr<Previous> m_Previous;
};
