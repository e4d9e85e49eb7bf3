#include "cli/controller_wait.h"

#include "base/format_text.h"

CControllerWait::CControllerWait(IHidTraceSink* next, Clock clock)
    : m_Next(next), m_Clock(std::move(clock)) {}

void CControllerWait::OnOutputReport(const uint8_t* report, size_t length) {
    {
        std::lock_guard lock(m_Lock);
        if (!m_Open) {
            m_Open = true;
            m_Since = m_Clock();
            ++m_Wait;
            m_Shown = false;
        }
    }
    if (m_Next != nullptr)
        m_Next->OnOutputReport(report, length);
}

void CControllerWait::OnInputReport(const uint8_t* report, size_t length) {
    bool shown = false;
    {
        std::lock_guard lock(m_Lock);
        m_Open = false;
        shown = m_Shown;
        m_Shown = false;
    }
    if (shown && m_OnAnswered)
        m_OnAnswered();
    if (m_Next != nullptr)
        m_Next->OnInputReport(report, length);
}

void CControllerWait::OnReadFailed(uint32_t code) {
    if (m_Next != nullptr)
        m_Next->OnReadFailed(code);
}

void CControllerWait::OnWriteFailed(uint32_t code, const uint8_t* report, size_t length) {
    if (m_Next != nullptr)
        m_Next->OnWriteFailed(code, report, length);
}

void CControllerWait::OnReadWaiting() {
    if (m_Next != nullptr)
        m_Next->OnReadWaiting();
}

void CControllerWait::OnControllerFound(const std::string& path, int row,
                                        const SupportedDevice& device) {
    if (m_Next != nullptr)
        m_Next->OnControllerFound(path, row, device);
}

void CControllerWait::OnWriteTaken(const uint8_t* report, size_t length) {
    if (m_Next != nullptr)
        m_Next->OnWriteTaken(report, length);
}

void CControllerWait::OnControllerRemoved() {
    if (m_Next != nullptr)
        m_Next->OnControllerRemoved();
}

CControllerWait::State CControllerWait::Now() const {
    std::lock_guard lock(m_Lock);
    if (!m_Open) {
        return State{false, 0, m_Wait};
    }
    return State{true, m_Clock() - m_Since, m_Wait};
}

void CControllerWait::Clear() {
    std::lock_guard lock(m_Lock);
    m_Open = false;
    m_Shown = false;
}

void CControllerWait::Restart() {
    std::lock_guard lock(m_Lock);
    if (m_Open) {
        m_Since = m_Clock();
    }
}

void CControllerWait::NoteShown() {
    std::lock_guard lock(m_Lock);
    m_Shown = m_Open;
}

std::string ControllerWaitText(int64_t waitedMs, bool counted) {
    if (waitedMs < CONTROLLER_WAIT_SHOWN_AFTER_MS) {
        return {};
    }
    if (!counted) {
        return "Waiting for the controller to answer.";
    }
    return FormatText("Waiting for the controller to answer: %u s",
                      static_cast<unsigned>(waitedMs / 1000));
}
