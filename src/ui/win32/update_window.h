// CUpdateWindow: dialog 102 as a native Win32 dialog from the program's resources. A thin window:
// it implements IUpdateView for the toolkit-neutral CUpdateDlg it owns and passes the dialog's
// messages (the button's click, WM_TIMER, WM_DEVICECHANGE, closing) on to it.
//
// Threads: the window lives on the thread that created it (the UI thread). The update worker
// reaches it through IUpdateView; every such call is sent to the window as WM_RUN_ON_UI_THREAD
// and returns once it has run there, so the UI thread must never wait for the worker without
// taking sent messages. It waits only in message loops of its own: DoModal, RunModalUntil while
// the logic's query talks to the controller, and the wait for a stopped worker when closing.
//
// Device notifications: WM_DEVICECHANGE goes on to CUpdateDlg::OnDeviceChange, and the device
// link's watch, which queues arrivals and removals and has no handle to wait on, wakes the window
// with a posted WM_DEVICE_WATCH_WOKEN. While a worker or a query owns the device link both wait,
// and are delivered once it has ended.
#pragma once

// The logic's headers come first: windows.h defines MessageBox as MessageBoxW, which would rename
// the view's own member.
#include "app/update_dlg.h"
#include "session/update_view.h"
#include "ui/common/notice_line.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#undef MessageBox

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

class CUpdateWindow : public IUpdateView, private INoticeLabels {
public:
    // A call that a worker thread hands to the UI thread: lParam is a std::function<void()>*.
    static constexpr UINT WM_RUN_ON_UI_THREAD = WM_APP + 1;
    // Closes the window once the handler that asked for it has returned (a close during a query).
    static constexpr UINT WM_CLOSE_AFTER_QUERY = WM_APP + 2;
    // Posted by the device link's watch, from its own thread, when it has queued events.
    static constexpr UINT WM_DEVICE_WATCH_WOKEN = WM_APP + 3;
    // The window's own timers; the logic's ids are small numbers (TIMER_TYPE80 is 1).
    static constexpr UINT_PTR TIMER_WORKER_WATCH = 0x7F01;
    static constexpr UINT_PTR TIMER_STOP_PROMPT = 0x7F03;
    // How often the window looks whether the worker of a click has ended, in milliseconds.
    static constexpr UINT WORKER_WATCH_PERIOD_MS = 50;

    // What a test puts in place of the user for message boxes and the file choice: the answer,
    // given on the UI thread where the box would have been shown.
    using MessageBoxHook = std::function<MessageBoxAnswer(
        const std::string& text, const std::string& caption, MessageBoxButtons buttons)>;
    using FileChoiceHook = std::function<std::optional<std::string>(
        const std::string& filter, const std::string& initialFolder)>;

    // The window and its logic; nothing is created until Create.
    explicit CUpdateWindow(std::shared_ptr<IHidPlatform> platform, UpdateTimings timings = {});
    // Stops a worker that still runs and waits for it, taking its sent calls meanwhile, before
    // the logic and its data go away; then destroys the dialog.
    ~CUpdateWindow() override;
    CUpdateWindow(const CUpdateWindow&) = delete;
    CUpdateWindow& operator=(const CUpdateWindow&) = delete;

    // Creates dialog 102 from the program's resources; its WM_INITDIALOG runs the logic's
    // start-up (texts, first search, first exchange with a controller). False when the system
    // could not create it (no window station, a resource missing).
    bool Create();
    // Create, then the dialog's message loop until Escape or the close box ends it. 0 when it
    // ended so, -1 when it could not be created.
    int DoModal();
    // True once the dialog has been closed (the loop of DoModal ends then).
    bool Ended() const { return m_bEnded; }

    HWND Handle() const { return m_hWnd; }
    CUpdateDlg& Dlg() { return *m_Dlg; }
    // Icon 152, the program's icon; null when the program has none.
    HICON Icon() const { return m_hIcon; }

    void SetMessageBoxHook(MessageBoxHook hook) { m_MessageBoxHook = std::move(hook); }
    void SetFileChoiceHook(FileChoiceHook hook) { m_FileChoiceHook = std::move(hook); }

    // --- IUpdateView; any thread ---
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
    // UI thread only: a message loop until `done`, then what the wait put off (a close, device
    // notifications) is taken up.
    void RunModalUntil(const std::function<bool()>& done) override;

private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    BOOL OnInitDialog();
    void OnBnClickedUsbUpdate();
    void OnTimerMessage(UINT_PTR id);
    void OnDeviceChangeMessage(WPARAM eventType);
    bool OnPaint();
    // Escape and the close box. While a worker runs the user is asked first (TXT_STOP_PROMPT);
    // on OK the worker is stopped and waited for, on Cancel the window stays.
    void OnClose();
    void EndWindow();

    // Device notifications wait while a worker or a query owns the device link, while one is
    // being delivered, and once the window is closing.
    bool DeviceNotificationsWait() const;
    void DeliverDeviceNotifications();
    void OnDeviceWatchWoken();
    // Takes up notifications that waited, once nothing makes them wait; posted, so that the
    // handler that ended the wait returns first.
    void ResumeDeviceNotifications();
    void OnWorkerWatch();
    // A close while a query runs: no prompt, the window closes once the query has ended.
    void StopQueryThenClose();
    // Sets the stop flag and takes sent calls until the worker has ended.
    void StopWorkerAndWait();
    void KillAllTimers();
    // One round of the UI thread's messages; `input`: the user's input too, else only calls and
    // painting (the worker's sent calls are taken either way).
    void PumpMessages(bool input);

    // --- INoticeLabels: the done-notice label and the hint label, for m_NoticeLine ---
    void PlaceNoticeLabel(bool wide) override;
    void SetNoticeLabelText(const std::string& text) override;
    void ShowNoticeLabel(bool shown) override;
    void SetHintLabelText(const std::string& text) override;
    MessageBoxAnswer AskToStop();
    // Closes the stop prompt with Cancel when it is open and the update has ended: then it no
    // longer says what is going on.
    void CloseStaleStopPrompt();
    MessageBoxAnswer ShowMessageBox(const std::string& text, const std::string& caption,
                                    MessageBoxButtons buttons, bool stopPrompt);
    void SetControlText(HWND control, const std::string& text);
    RECT DialogRect(int x, int y, int cx, int cy) const;

    // Runs `call` on the UI thread and returns its result: directly when already there, else as
    // a sent message, which returns once the UI thread has run it.
    template <class Call>
    std::invoke_result_t<Call> OnUiThread(Call&& call) const {
        using Result = std::invoke_result_t<Call>;
        if (GetCurrentThreadId() == m_UiThreadId || m_hWnd == nullptr) {
            return call();
        }
        if constexpr (std::is_void_v<Result>) {
            std::function<void()> task = [&] { call(); };
            SendMessageW(m_hWnd, WM_RUN_ON_UI_THREAD, 0, reinterpret_cast<LPARAM>(&task));
        } else {
            Result result{};
            std::function<void()> task = [&] { result = call(); };
            SendMessageW(m_hWnd, WM_RUN_ON_UI_THREAD, 0, reinterpret_cast<LPARAM>(&task));
            return result;
        }
    }

    std::shared_ptr<IHidPlatform> m_Platform;  // handed to the logic at Create
    UpdateTimings m_Timings;
    DWORD m_UiThreadId = 0;
    HWND m_hWnd = nullptr;
    HWND m_hProgress = nullptr;
    HWND m_hBtnUpdate = nullptr;
    HWND m_hDoneText = nullptr;
    HWND m_hHintText = nullptr;
    HICON m_hIcon = nullptr;
    MessageBoxHook m_MessageBoxHook;
    FileChoiceHook m_FileChoiceHook;

    CNoticeLine m_NoticeLine{*this};
    bool m_bStopPromptOpen = false;

    std::deque<uint32_t> m_DeferredDeviceEvents;  // WM_DEVICECHANGE events that waited
    bool m_bDispatching = false;
    bool m_bWatchWoken = false;  // the watch woke the window while notifications waited
    // Set once the user has agreed to stop: questions the worker still asks are answered with
    // Cancel (OK for an OK-only box) without being shown, and no new update starts.
    bool m_bClosing = false;
    bool m_bCloseAfterQuery = false;
    bool m_bEnded = false;

    std::unique_ptr<CUpdateDlg> m_Dlg;  // made by Create, before the dialog exists
};
