// A thread that acts at once on a signal taken through the interrupt pipe while the UI thread
// cannot: the start-up query holds that thread until the controller answers or the query gives
// up (seconds with a silent controller), so the loop would see Ctrl-C only afterwards.
//
// The watch only looks: the bytes stay in the pipe for the loop to take and count.
#pragma once

#include <functional>
#include <thread>

#include "cli/fd_wait.h"

class CInterruptWatch {
public:
    // `onInterrupt` runs once, on the watch's thread, when `interruptFd` becomes readable.
    CInterruptWatch(int interruptFd, std::function<void()> onInterrupt);
    ~CInterruptWatch();
    CInterruptWatch(const CInterruptWatch&) = delete;
    CInterruptWatch& operator=(const CInterruptWatch&) = delete;

private:
    void Run(int interruptFd, const std::function<void()>& onInterrupt);

    CFdWait m_Stop;  // woken when the watch goes away
    std::thread m_Thread;
};
