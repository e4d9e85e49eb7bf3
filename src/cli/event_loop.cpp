#include "cli/event_loop.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

CEventLoop::CEventLoop() : m_Owner(std::this_thread::get_id()) {}

CEventLoop::~CEventLoop() = default;

void CEventLoop::Send(const std::function<void()>& task) {
    if (OnLoopThread()) {
        task();
        return;
    }
    SentTask sent{&task, false, nullptr};
    std::unique_lock lock(m_Lock);
    m_Sent.push_back(&sent);
    Wake();
    m_TaskDone.wait(lock, [&] { return sent.done; });
    if (sent.error) {
        std::rethrow_exception(sent.error);
    }
}

void CEventLoop::Wake() { m_Wait.Wake(); }

void CEventLoop::WatchFd(int fd, std::function<void()> onReadable) {
    m_Watches[fd] = std::move(onReadable);
}

void CEventLoop::UnwatchFd(int fd) { m_Watches.erase(fd); }

void CEventLoop::WatchFlag(uintptr_t id, std::function<void()> onRaised) {
    m_FlagWatches[id] = std::move(onRaised);
    std::lock_guard lock(m_Lock);
    if (m_RaisedFlags.count(id) != 0) {
        // Raised while nobody watched: the next wait must not sleep over it.
        Wake();
    }
}

void CEventLoop::UnwatchFlag(uintptr_t id) { m_FlagWatches.erase(id); }

void CEventLoop::RaiseFlag(uintptr_t id) {
    {
        std::lock_guard lock(m_Lock);
        m_RaisedFlags.insert(id);
    }
    Wake();
}

void CEventLoop::ServeRaisedFlags() {
    std::vector<uintptr_t> raised;
    {
        std::lock_guard lock(m_Lock);
        for (auto it = m_RaisedFlags.begin(); it != m_RaisedFlags.end();) {
            if (m_FlagWatches.count(*it) != 0) {
                raised.push_back(*it);
                it = m_RaisedFlags.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const uintptr_t id : raised) {
        // A callback may stop watching any flag, this one included.
        auto it = m_FlagWatches.find(id);
        if (it != m_FlagWatches.end()) {
            const std::function<void()> callback = it->second;
            callback();
        }
    }
}

void CEventLoop::StartTimer(uintptr_t id, uint32_t periodMs, std::function<void()> onTick) {
    const std::chrono::milliseconds period(std::max<uint32_t>(periodMs, 1));
    m_Timers[id] = Timer{period, std::chrono::steady_clock::now() + period, std::move(onTick)};
}

void CEventLoop::KillTimer(uintptr_t id) { m_Timers.erase(id); }

void CEventLoop::RunSentTasks() {
    while (true) {
        SentTask* sent = nullptr;
        {
            std::lock_guard lock(m_Lock);
            if (m_Sent.empty()) {
                return;
            }
            sent = m_Sent.front();
            m_Sent.pop_front();
        }
        std::exception_ptr error;
        try {
            (*sent->task)();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(m_Lock);
        sent->error = error;
        sent->done = true;
        m_TaskDone.notify_all();
    }
}

void CEventLoop::FireDueTimers() {
    const auto now = std::chrono::steady_clock::now();
    std::vector<uintptr_t> due;
    for (const auto& [id, timer] : m_Timers) {
        if (timer.due <= now) {
            due.push_back(id);
        }
    }
    for (uintptr_t id : due) {
        // A tick may kill this timer or another one: look each up again before firing it.
        auto it = m_Timers.find(id);
        if (it == m_Timers.end()) {
            continue;
        }
        // Timers do not catch up on ticks missed while the thread was busy, as window timers.
        it->second.due = now + it->second.period;
        const std::function<void()> onTick = it->second.onTick;
        onTick();
    }
}

int CEventLoop::MillisecondsToNextTimer() const {
    if (m_Timers.empty()) {
        return -1;  // no bound: only an event ends the wait
    }
    const auto now = std::chrono::steady_clock::now();
    int64_t wait = INT32_MAX;
    for (const auto& [id, timer] : m_Timers) {
        // Rounded up: a wait that ends just before the timer is due would spin until it is.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(timer.due - now).count();
        wait = std::min<int64_t>(wait, std::max<int64_t>(left, 0));
    }
    return static_cast<int>(wait);
}

void CEventLoop::RunUntil(const std::function<bool()>& done) {
    if (!OnLoopThread()) {
        throw std::logic_error("CEventLoop::RunUntil called off the loop's thread");
    }
    while (!done()) {
        std::vector<int> fds;
        for (const auto& [fd, callback] : m_Watches) {
            fds.push_back(fd);
        }
        bool woken = false;
        const std::vector<int> readable = m_Wait.Wait(fds, MillisecondsToNextTimer(), &woken);
        if (woken) {
            RunSentTasks();
            ServeRaisedFlags();
        }
        for (const int fd : readable) {
            // A callback may stop watching any descriptor, this one included.
            auto it = m_Watches.find(fd);
            if (it != m_Watches.end()) {
                const std::function<void()> callback = it->second;
                callback();
            }
        }
        FireDueTimers();
    }
    // A task sent just before `done` became true is served now rather than at the next run, so
    // its sender does not wait on a loop that has stopped for the moment.
    RunSentTasks();
}
