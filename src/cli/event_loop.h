// The command line's UI thread: what a window's message loop is to the window. It waits on file
// descriptors (device notifications, Ctrl-C, standard input at a prompt), fires timers, and runs
// closures that the update worker sends to it, one at a time.
//
// Threads: the thread that constructs the loop is its thread. Send, Wake and RaiseFlag may be
// called from any thread; everything else only from the loop's thread. Callbacks run on the loop's thread, also
// inside a nested RunUntil (a prompt waits for its answer that way, as a modal box does).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "cli/fd_wait.h"

class CEventLoop {
public:
    CEventLoop();
    ~CEventLoop();
    CEventLoop(const CEventLoop&) = delete;
    CEventLoop& operator=(const CEventLoop&) = delete;

    bool OnLoopThread() const { return std::this_thread::get_id() == m_Owner; }

    // Runs `task` on the loop's thread and returns once it has run there, as a sent window
    // message does; on the loop's thread itself it runs at once. From another thread it waits
    // until the loop next serves its queue, so the loop's thread must be running the loop (or
    // about to) whenever another thread may send. An exception of the task is thrown here.
    void Send(const std::function<void()>& task);

    // `onReadable` runs whenever `fd` is readable while the loop runs; it must take what is
    // pending, or it is called again at once. One callback per descriptor.
    void WatchFd(int fd, std::function<void()> onReadable);
    void UnwatchFd(int fd);

    // A flag stands in for a descriptor where the source has none (the device watch on Windows
    // wakes its owner by a callback): any thread raises it, and `onRaised` runs on the loop's
    // thread once it is up while watched, the flag lowered just before. Like a readable
    // descriptor it stays up while unwatched, and is served once watched again.
    void WatchFlag(uintptr_t id, std::function<void()> onRaised);
    void UnwatchFlag(uintptr_t id);
    // Any thread; never waits for the loop, so it may be called with other locks held.
    void RaiseFlag(uintptr_t id);

    // `onTick` runs every periodMs (the first time periodMs from now) until killed. Starting a
    // running timer again restarts it with the new callback.
    void StartTimer(uintptr_t id, uint32_t periodMs, std::function<void()> onTick);
    void KillTimer(uintptr_t id);
    bool TimerRunning(uintptr_t id) const { return m_Timers.count(id) != 0; }

    // Makes a RunUntil that waits ask its `done` again; from any thread. What can make a `done`
    // true must come as an event (a descriptor, a timer, a sent closure or this), since the loop
    // does not look on its own: an idle loop sleeps until something happens. A worker that ends
    // calls it after it has said so.
    void Wake();

    // Serves descriptors, timers and sent closures until `done` returns true. `done` is asked
    // before the first wait and after every event. A closure sent while `done` became true is
    // still served before it returns.
    void RunUntil(const std::function<bool()>& done);

private:
    struct SentTask {
        const std::function<void()>* task;
        bool done = false;
        std::exception_ptr error;
    };
    struct Timer {
        std::chrono::milliseconds period;
        std::chrono::steady_clock::time_point due;
        std::function<void()> onTick;
    };

    void RunSentTasks();
    void ServeRaisedFlags();
    void FireDueTimers();
    int MillisecondsToNextTimer() const;

    const std::thread::id m_Owner;
    CFdWait m_Wait;  // a wake-up means "a task was queued" or "ask `done` again"

    std::mutex m_Lock;  // guards m_Sent, every SentTask::done and m_RaisedFlags
    std::condition_variable m_TaskDone;
    std::deque<SentTask*> m_Sent;
    std::set<uintptr_t> m_RaisedFlags;

    std::map<int, std::function<void()>> m_Watches;  // loop thread only
    std::map<uintptr_t, Timer> m_Timers;             // loop thread only
    std::map<uintptr_t, std::function<void()>> m_FlagWatches;  // loop thread only
};
