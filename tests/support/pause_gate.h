// Holds an update's worker at a pause of its timings, so that a test can act while the update is
// surely under way.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "session/update_timings.h"

// Holds the worker at its first pause after Arm() until Open(); every other pause returns at
// once. Lets a test act while a block update is surely under way.
class PauseGate {
public:
    UpdateTimings Timings() {
        UpdateTimings timings;
        timings.pause = [this](uint32_t) {
            std::unique_lock lock(m_Lock);
            if (!m_Armed || m_Opened)
                return;
            m_Reached = true;
            m_Changed.notify_all();
            m_Changed.wait(lock, [this] { return m_Opened; });
        };
        return timings;
    }
    void Arm() {
        std::lock_guard lock(m_Lock);
        m_Armed = true;
    }
    bool Reached() const {
        std::lock_guard lock(m_Lock);
        return m_Reached;
    }
    void Open() {
        std::lock_guard lock(m_Lock);
        m_Opened = true;
        m_Changed.notify_all();
    }
    ~PauseGate() { Open(); }

private:
    mutable std::mutex m_Lock;
    std::condition_variable m_Changed;
    bool m_Armed = false;
    bool m_Reached = false;
    bool m_Opened = false;
};
