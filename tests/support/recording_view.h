// A view that records every call of the dialog's logic, in order, and answers the user's
// questions from a script. Log lines are recorded into the same list (as "L\t<text>"), so a test
// sees how log lines and window changes interleave.
//
// Event forms: "caption\t<text>", "button\t1|0", "button-text\t<text>", "range\t<lo>\t<hi>",
// "progress\t<n>", "notice-text\t<text>", "notice\t1|0", "hint\t<text>",
// "message\t<caption>\t<text>\t<ok|cancel>", "choose\t<filter>\t<path|cancel>",
// "timer\tstart\t<id>", "timer\tkill\t<id>", "L\t<log text>". A modal wait is not an event.
//
// The thread that calls the logic's handlers stands for the UI thread: a modal wait runs there,
// and so do the tasks handed to RunDuringModalWait.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "session/update_view.h"
#include "base/debug_log.h"

class RecordingView : public IUpdateView {
public:
    RecordingView();
    ~RecordingView() override;
    RecordingView(const RecordingView&) = delete;
    RecordingView& operator=(const RecordingView&) = delete;

    // Answers for the next file choices (nullopt = cancel) and message boxes with OK/Cancel.
    // Without a scripted answer the file choice is cancelled and every box is answered OK.
    void QueueFileChoice(std::optional<std::string> path);
    void QueueAnswer(MessageBoxAnswer answer);

    std::vector<std::string> Events() const;
    // Only the events that start with `prefix` (e.g. "message", "progress", "L").
    std::vector<std::string> EventsOf(const std::string& prefix) const;
    void ClearEvents();
    // Waits (bounded, ms) until an event starting with `prefix` has been recorded `count` times.
    bool WaitForEvent(const std::string& prefix, size_t count, int timeoutMs) const;

    bool ButtonEnabled() const;
    bool NoticeShown() const;
    uint32_t Progress() const;
    bool TimerRunning(uintptr_t id) const;
    // `task` runs once on the waiting thread inside the next modal wait, as a sent message runs
    // on a UI thread that waits under a modal box.
    void RunDuringModalWait(std::function<void()> task);

    void SetCaption(const std::string& text) override;
    std::string Caption() const override;
    void EnableUpdateButton(bool enabled) override;
    void SetUpdateButtonText(const std::string& text) override;
    void SetProgressRange(uint32_t low, uint32_t high) override;
    void SetProgress(uint32_t position) override;
    void SetDoneNoticeText(const std::string& text) override;
    void ShowDoneNotice(bool shown) override;
    void SetHintText(const std::string& text) override;
    MessageBoxAnswer MessageBox(const std::string& text, const std::string& caption,
                                MessageBoxButtons buttons) override;
    std::optional<std::string> ChooseFile(const std::string& filter,
                                          const std::string& initialFolder) override;
    void StartTimer(uintptr_t id, uint32_t periodMs) override;
    void KillTimer(uintptr_t id) override;
    void RunModalUntil(const std::function<bool()>& done) override;

private:
    void Record(std::string event);

    mutable std::mutex m_Lock;
    mutable std::condition_variable m_Changed;
    std::vector<std::string> m_Events;
    std::deque<std::optional<std::string>> m_FileChoices;
    std::deque<MessageBoxAnswer> m_Answers;
    std::string m_Caption;
    bool m_ButtonEnabled = true;
    bool m_NoticeShown = false;
    uint32_t m_Progress = 0;
    std::vector<uintptr_t> m_Timers;
    std::deque<std::function<void()>> m_ModalTasks;
    DebugLogSink m_PreviousSink;
};
