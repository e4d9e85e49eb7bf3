// How long the updater has been waiting for the controller, seen from the reports the device link
// moves: a wait opens with the first output report after the controller's last input report (a
// request is out, or a write is not taken), and the next input report closes it. The reports that
// get no answer (App_Serial and the end frame of a framed update, the type-80 frame) go out among
// requests that are answered, or last before the exchange ends, which closes the wait too (Clear).
// A pause after an answer opens none: nothing is out then. An answer that came during a pause is
// seen when the updater reads it, so the protocols' pauses of up to a second count, and stay below
// what is shown.
//
// The tracker stands in front of the transcript as the device link's trace sink, so it needs
// nothing of the protocols: what the controller does is what the link sees.
//
// Threads: the trace calls come from the thread that reads or writes (the worker, a query's
// thread); the others from the UI thread. State is kept under one lock.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "device/hid.h"

// A wait shorter than this is an ordinary exchange and shows nothing, in milliseconds.
inline constexpr int64_t CONTROLLER_WAIT_SHOWN_AFTER_MS = 2000;

class CControllerWait : public IHidTraceSink {
public:
    // Milliseconds of a steady clock; tests give their own.
    using Clock = std::function<int64_t()>;

    // `next` (may be null, not owned) gets every trace call as it comes.
    CControllerWait(IHidTraceSink* next, Clock clock);
    CControllerWait(const CControllerWait&) = delete;
    CControllerWait& operator=(const CControllerWait&) = delete;

    void OnOutputReport(const uint8_t* report, size_t length) override;
    void OnInputReport(const uint8_t* report, size_t length) override;
    void OnReadFailed(uint32_t code) override;
    void OnWriteFailed(uint32_t code, const uint8_t* report, size_t length) override;
    void OnReadWaiting() override;
    void OnControllerFound(const std::string& path, int row, const SupportedDevice& device) override;
    void OnControllerRemoved() override;
    void OnWriteTaken(const uint8_t* report, size_t length) override;

    struct State {
        bool waiting = false;
        int64_t waitedMs = 0;  // since the wait opened (or was restarted)
        uint64_t wait = 0;     // which wait: one more for each that opens
    };
    State Now() const;

    // The exchange has ended: whatever was still out is no longer waited for.
    void Clear();
    // A wait still open counts from now: the user was asked something meanwhile.
    void Restart();
    // The UI has put the current wait on the screen: `onAnswered` runs (on the reading thread,
    // once) when the controller next sends a report, so that the screen is cleared at once rather
    // than at the next look. It must only wake the UI thread.
    void NoteShown();
    void SetAnsweredNotice(std::function<void()> onAnswered) {
        m_OnAnswered = std::move(onAnswered);
    }

private:
    IHidTraceSink* const m_Next;
    const Clock m_Clock;
    std::function<void()> m_OnAnswered;

    mutable std::mutex m_Lock;  // guards the members below
    bool m_Open = false;
    int64_t m_Since = 0;
    uint64_t m_Wait = 0;
    bool m_Shown = false;
};

// What the console shows of a wait of `waitedMs`: "" while it is too short to show. `counted`: the
// seconds, for a line redrawn in place ("Waiting for the controller to answer: 5 s"); otherwise
// the one line a log or a pipe gets when the wait starts to show.
std::string ControllerWaitText(int64_t waitedMs, bool counted);
