// The least view the dialog's logic runs with: every call is carried out on the calling thread
// (the bench has no window whose thread would own them), the file dialog answers with the bench's
// image, every message box with OK, and timers are not run (timer 1 only sends the type-80 frame
// of a row-2 controller, which the bench does not update). It notes when the update button was
// last enabled, for the arrival bench. Its modal wait sleeps until the dialog's ended notice
// (Wake) says a query has ended, as the command line's loop does.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "session/update_view.h"

class CBenchView : public IUpdateView {
public:
    std::string m_ImagePath;
    std::atomic<bool> m_ButtonEnabled{false};

    std::chrono::steady_clock::time_point ButtonEnabledAt() const {
        std::lock_guard lock(m_Lock);
        return m_EnabledAt;
    }

    void SetCaption(const std::string& text) override {
        std::lock_guard lock(m_Lock);
        m_Caption = text;
    }
    std::string Caption() const override {
        std::lock_guard lock(m_Lock);
        return m_Caption;
    }
    void EnableUpdateButton(bool enabled) override {
        if (enabled && !m_ButtonEnabled.load()) {
            std::lock_guard lock(m_Lock);
            m_EnabledAt = std::chrono::steady_clock::now();
        }
        m_ButtonEnabled = enabled;
    }
    void SetUpdateButtonText(const std::string&) override {}
    void SetProgressRange(uint32_t, uint32_t) override {}
    void SetProgress(uint32_t) override {}
    void SetDoneNoticeText(const std::string&) override {}
    void ShowDoneNotice(bool) override {}
    void SetHintText(const std::string&) override {}
    MessageBoxAnswer MessageBox(const std::string&, const std::string&,
                                MessageBoxButtons) override {
        return MessageBoxAnswer::Ok;
    }
    std::optional<std::string> ChooseFile(const std::string&, const std::string&) override {
        return m_ImagePath;
    }
    void StartTimer(uintptr_t, uint32_t) override {}
    void KillTimer(uintptr_t) override {}
    void RunModalUntil(const std::function<bool()>& done) override {
        std::unique_lock lock(m_Lock);
        m_Woken.wait(lock, [&] { return done(); });
    }
    // Set as the dialog's ended notice.
    void Wake() {
        { std::lock_guard lock(m_Lock); }
        m_Woken.notify_all();
    }

private:
    mutable std::mutex m_Lock;
    std::condition_variable m_Woken;
    std::string m_Caption;
    std::chrono::steady_clock::time_point m_EnabledAt{};
};
