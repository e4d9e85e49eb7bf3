/*
 * Turns each view call and log line into tab-separated text in one list, so that a test can read
 * back the order in which they came. Calls that also carry state store it first and then go
 * through Record, which appends the event and wakes the waiters. One mutex guards the list, the
 * state and the scripted answers, and it is not recursive, so a method lets go of it before it
 * calls Record. A modal wait runs queued tasks on the calling thread and holds no lock while it
 * does so.
 */
#include "support/recording_view.h"

#include <algorithm>
#include <chrono>

RecordingView::RecordingView() {
    // The text is kept whole, line breaks included, so one call of the sink makes one event.
    m_PreviousSink = SetDebugLogSink([this](std::string_view text) { Record("L\t" + std::string(text)); });
}

// The body runs before the members are destroyed, so the sink that captures `this` is replaced
// while the lock and the list still exist.
RecordingView::~RecordingView() { SetDebugLogSink(std::move(m_PreviousSink)); }

void RecordingView::QueueFileChoice(std::optional<std::string> path) {
    std::lock_guard lock(m_Lock);
    m_FileChoices.push_back(std::move(path));
}

void RecordingView::QueueAnswer(MessageBoxAnswer answer) {
    std::lock_guard lock(m_Lock);
    m_Answers.push_back(answer);
}

std::vector<std::string> RecordingView::Events() const {
    std::lock_guard lock(m_Lock);
    return m_Events;
}

std::vector<std::string> RecordingView::EventsOf(const std::string& prefix) const {
    std::lock_guard lock(m_Lock);
    std::vector<std::string> matching;
    for (const std::string& event : m_Events) {
        // The tab is part of the comparison, so "button" does not also match "button-text\t...". A
        // prefix may span fields: "timer\tstart" finds the starts alone.
        if (event.compare(0, prefix.size() + 1, prefix + "\t") == 0) {
            matching.push_back(event);
        }
    }
    return matching;
}

// Only the list is emptied; button, notice, progress, timers and queued answers stay as they are.
void RecordingView::ClearEvents() {
    std::lock_guard lock(m_Lock);
    m_Events.clear();
}

bool RecordingView::WaitForEvent(const std::string& prefix, size_t count, int timeoutMs) const {
    std::unique_lock lock(m_Lock);
    // The condition is tested before the first wait, so events already in the list count. The
    // count covers everything since the last ClearEvents, not since this call.
    return m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return static_cast<size_t>(std::count_if(m_Events.begin(), m_Events.end(), [&](const auto& e) {
                   return e.compare(0, prefix.size() + 1, prefix + "\t") == 0;
               })) >= count;
    });
}

bool RecordingView::ButtonEnabled() const {
    std::lock_guard lock(m_Lock);
    return m_ButtonEnabled;
}

bool RecordingView::NoticeShown() const {
    std::lock_guard lock(m_Lock);
    return m_NoticeShown;
}

uint32_t RecordingView::Progress() const {
    std::lock_guard lock(m_Lock);
    return m_Progress;
}

bool RecordingView::TimerRunning(uintptr_t id) const {
    std::lock_guard lock(m_Lock);
    return std::find(m_Timers.begin(), m_Timers.end(), id) != m_Timers.end();
}

void RecordingView::RunDuringModalWait(std::function<void()> task) {
    std::lock_guard lock(m_Lock);
    // Nobody is notified here: a wait in progress finds the task when its 1 ms sleep ends.
    m_ModalTasks.push_back(std::move(task));
}

void RecordingView::RunModalUntil(const std::function<bool()>& done) {
    // `done` is asked again before each task. With two tasks queued and `done` true after the
    // first, the second stays for the next modal wait.
    while (!done()) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_Lock);
            if (m_ModalTasks.empty()) {
                // Woken early by any event the exchange records; `done` itself signals nothing.
                m_Changed.wait_for(lock, std::chrono::milliseconds(1));
                continue;
            }
            task = std::move(m_ModalTasks.front());
            m_ModalTasks.pop_front();
        }
        // The task runs unlocked because it may call back into the view, and it has already left
        // the queue, so a nested modal wait does not run it again.
        task();
    }
}

// Callers must not hold m_Lock.
void RecordingView::Record(std::string event) {
    std::lock_guard lock(m_Lock);
    m_Events.push_back(std::move(event));
    m_Changed.notify_all();
}

void RecordingView::SetCaption(const std::string& text) {
    {
        // State is set before the event is recorded, so a test woken by the event already reads
        // the new value; the other setters with state keep the same order.
        std::lock_guard lock(m_Lock);
        m_Caption = text;
    }
    Record("caption\t" + text);
}

std::string RecordingView::Caption() const {
    std::lock_guard lock(m_Lock);
    return m_Caption;
}

void RecordingView::EnableUpdateButton(bool enabled) {
    {
        std::lock_guard lock(m_Lock);
        m_ButtonEnabled = enabled;
    }
    Record(std::string("button\t") + (enabled ? "1" : "0"));
}

void RecordingView::SetUpdateButtonText(const std::string& text) { Record("button-text\t" + text); }

void RecordingView::SetProgressRange(uint32_t low, uint32_t high) {
    Record("range\t" + std::to_string(low) + "\t" + std::to_string(high));
}

void RecordingView::SetProgress(uint32_t position) {
    {
        std::lock_guard lock(m_Lock);
        m_Progress = position;
    }
    Record("progress\t" + std::to_string(position));
}

void RecordingView::SetDoneNoticeText(const std::string& text) { Record("notice-text\t" + text); }

void RecordingView::ShowDoneNotice(bool shown) {
    {
        std::lock_guard lock(m_Lock);
        m_NoticeShown = shown;
    }
    Record(std::string("notice\t") + (shown ? "1" : "0"));
}

void RecordingView::SetHintText(const std::string& text) { Record("hint\t" + text); }

MessageBoxAnswer RecordingView::MessageBox(const std::string& text, const std::string& caption,
                                           MessageBoxButtons buttons) {
    MessageBoxAnswer answer = MessageBoxAnswer::Ok;
    {
        std::lock_guard lock(m_Lock);
        // A box with OK alone uses up no scripted answer: with Cancel queued, it is recorded as
        // "ok" and the next OK/Cancel box gets the Cancel.
        if (buttons == MessageBoxButtons::OkCancel && !m_Answers.empty()) {
            answer = m_Answers.front();
            m_Answers.pop_front();
        }
    }
    Record("message\t" + caption + "\t" + text + "\t" +
           (answer == MessageBoxAnswer::Ok ? "ok" : "cancel"));
    return answer;
}

std::optional<std::string> RecordingView::ChooseFile(const std::string& filter,
                                                     const std::string& /*initialFolder*/) {
    // An empty script and a queued nullopt both end as nullopt and are recorded as "cancel".
    std::optional<std::string> choice;
    {
        std::lock_guard lock(m_Lock);
        if (!m_FileChoices.empty()) {
            choice = m_FileChoices.front();
            m_FileChoices.pop_front();
        }
    }
    Record("choose\t" + filter + "\t" + (choice ? *choice : std::string("cancel")));
    return choice;
}

void RecordingView::StartTimer(uintptr_t id, uint32_t /*periodMs*/) {
    {
        std::lock_guard lock(m_Lock);
        // Starting a running timer adds no second entry, though the start is recorded again. The
        // view never fires a tick itself.
        if (std::find(m_Timers.begin(), m_Timers.end(), id) == m_Timers.end()) {
            m_Timers.push_back(id);
        }
    }
    Record("timer\tstart\t" + std::to_string(id));
}

void RecordingView::KillTimer(uintptr_t id) {
    {
        std::lock_guard lock(m_Lock);
        // Killing an id that is not running changes nothing here but is still recorded.
        m_Timers.erase(std::remove(m_Timers.begin(), m_Timers.end(), id), m_Timers.end());
    }
    Record("timer\tkill\t" + std::to_string(id));
}
