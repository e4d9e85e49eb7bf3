// Captures the program's debug log for the life of a test, and restores the previous sink.
#pragma once

#include <mutex>
#include <string>

#include "base/debug_log.h"

class LogCapture {
public:
    LogCapture() {
        m_Previous = SetDebugLogSink([this](std::string_view text) {
            std::lock_guard lock(m_Lock);
            m_Text.append(text);
        });
    }
    ~LogCapture() { SetDebugLogSink(std::move(m_Previous)); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string Text() const {
        std::lock_guard lock(m_Lock);
        return m_Text;
    }
    void Clear() {
        std::lock_guard lock(m_Lock);
        m_Text.clear();
    }

private:
    mutable std::mutex m_Lock;
    std::string m_Text;
    DebugLogSink m_Previous;
};
