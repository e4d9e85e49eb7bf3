// What the dialog's logic needs of a window, and nothing more. The Qt window, the command line
// and the tests each implement it, so one logic drives all three.
//
// Threads: the logic calls these from the UI thread, from the update worker and from the thread
// of an exchange that RunModalUntil waits for. An implementation runs every call on its UI thread
// and returns when it is done there, as a sent window message would; a call that asks the user
// (message box, file choice) blocks the calling thread until the user has answered.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

enum class MessageBoxButtons { Ok, OkCancel };
enum class MessageBoxAnswer { Ok, Cancel };

inline constexpr uintptr_t TIMER_TYPE80 = 1;         // timer 1 of the dialog
inline constexpr uint32_t TIMER_TYPE80_PERIOD_MS = 100;
// How late at most a view's modal wait notices that its exchange has ended, in milliseconds.
inline constexpr uint32_t MODAL_DONE_CHECK_MS = 20;

class IUpdateView {
public:
    virtual ~IUpdateView() = default;

    virtual void SetCaption(const std::string& text) = 0;
    virtual std::string Caption() const = 0;
    virtual void EnableUpdateButton(bool enabled) = 0;
    virtual void SetUpdateButtonText(const std::string& text) = 0;
    // The progress bar; positions are within the range last set (the dialog uses 0 to 100).
    virtual void SetProgressRange(uint32_t low, uint32_t high) = 0;
    virtual void SetProgress(uint32_t position) = 0;
    virtual void SetDoneNoticeText(const std::string& text) = 0;
    virtual void ShowDoneNotice(bool shown) = 0;
    virtual void SetHintText(const std::string& text) = 0;
    // A message box owned by the dialog. An empty caption means the application's name, as a box
    // without a caption of its own shows. Closing the box counts as Cancel (Ok for an OK-only box).
    virtual MessageBoxAnswer MessageBox(const std::string& text, const std::string& caption,
                                        MessageBoxButtons buttons) = 0;
    // An open-file dialog owned by the dialog: `filter` is "label|pattern||" as file dialogs take
    // it, `initialFolder` where it starts. The chosen file's full path, or nothing on cancel.
    virtual std::optional<std::string> ChooseFile(const std::string& filter,
                                                  const std::string& initialFolder) = 0;
    // Timers deliver CUpdateDlg::OnTimer(id) on the UI thread every periodMs until killed.
    virtual void StartTimer(uintptr_t id, uint32_t periodMs) = 0;
    virtual void KillTimer(uintptr_t id) = 0;
    // UI thread only. Keeps the UI thread serving what it serves under a modal message box (calls
    // sent from other threads, timers, device notifications, the user's input) until `done()` is
    // true, then returns. The logic waits this way for an exchange with the controller that runs
    // on a thread of its own, so that a silent controller never freezes the window. `done` turns
    // true on another thread: a view whose loop sleeps until an event is woken by the dialog's
    // ended notice (CUpdateDlg::SetWorkerEndedNotice, as the command line does); any other looks
    // at it at least every MODAL_DONE_CHECK_MS.
    virtual void RunModalUntil(const std::function<bool()>& done) = 0;
};
