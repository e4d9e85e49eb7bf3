/*
 * A background thread waits on the interrupt descriptor and its own stop signal together, and ends
 * after whichever comes first.
 */
#include "cli/interrupt_watch.h"

#include "cli/interrupt_pipe.h"

CInterruptWatch::CInterruptWatch(int interruptFd, std::function<void()> onInterrupt) {
    // Started with the signals blocked, so that they keep reaching the UI thread's handler.
    CInterruptsHeld held;
    m_Thread = std::thread([this, interruptFd, onInterrupt = std::move(onInterrupt)] {
        Run(interruptFd, onInterrupt);
    });
}

CInterruptWatch::~CInterruptWatch() {
    m_Stop.Wake();
    m_Thread.join();
}

void CInterruptWatch::Run(int interruptFd, const std::function<void()>& onInterrupt) {
    for (;;) {
        bool stopped = false;
        const bool interrupted = !m_Stop.Wait({interruptFd}, -1, &stopped).empty();
        // Stop wins when both are ready, so the callback cannot start once the destructor's
        // wake-up has been seen.
        if (stopped) {
            return;
        }
        if (interrupted) {
            onInterrupt();
            return;
        }
    }
}
