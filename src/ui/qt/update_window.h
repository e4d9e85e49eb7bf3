// CUpdateWindow: dialog 102 on Qt Widgets. A thin window: it lays out the template's four
// controls, implements IUpdateView for the toolkit-neutral CUpdateDlg it owns, and forwards the
// window's events (the button's click, timer 1, device notifications, closing) to it.
//
// Threads: the window lives on the UI thread. The update worker reaches it through IUpdateView;
// every such call is carried out on the UI thread and returns when it is done there (a blocking
// queued call), so the UI thread must never wait for the worker without serving its calls. It
// waits only in a local event loop (closing, destruction, and RunModalUntil while the logic's
// query talks to the controller on a thread of its own).
//
// During such a query the window stays live: it repaints, and its timer, button and close box
// reach the logic, which ignores what would touch the device. Device notifications wait in their
// descriptor until the query has ended, and a close waits for it too (the query is told to stop
// at once): the logic must outlive the query's thread.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QPointer>

#include <map>
#include <memory>
#include <type_traits>
#include <utility>

#include <QMetaObject>
#include <QThread>

#include "app/update_dlg.h"
#include "session/update_view.h"
#include "ui/common/notice_line.h"
#include "ui/qt/dialog_layout.h"

class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QSocketNotifier;
class QTimer;
class QTimerEvent;

class CUpdateWindow : public QDialog, public IUpdateView, private INoticeLabels {
    Q_OBJECT

public:
    // How often the window looks whether the worker of a click has ended.
    static constexpr int WORKER_WATCH_PERIOD_MS = 50;

    // The window and its logic; nothing is searched or shown until OnInitDialog.
    explicit CUpdateWindow(std::shared_ptr<IHidPlatform> platform, UpdateTimings timings = {});
    // Stops a worker that still runs and waits for it, serving its calls meanwhile, before the
    // logic and its data go away.
    ~CUpdateWindow() override;
    CUpdateWindow(const CUpdateWindow&) = delete;
    CUpdateWindow& operator=(const CUpdateWindow&) = delete;

    // The dialog's start-up: icons, then the logic's own start-up (texts, first search, first
    // exchange with a controller), then the device notifications on the event loop.
    int OnInitDialog();  // BOOL: non-zero
    // OnInitDialog, then the window runs modally until Escape or the close box ends it.
    int DoModal();

    CUpdateDlg& Dlg() { return *m_Dlg; }
    // Resource 152, the program's icon.
    static QIcon LoadMainIcon();
    // The width a message box needs so that the window manager can show `caption` whole: the
    // caption in the title bar's font, plus room for the frame's icon and buttons. Never more
    // than the screen's width.
    static int MessageBoxMinimumWidth(const QString& caption, const QWidget* box);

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
    // UI thread only: a local event loop until `done`, then what the wait put off (a close,
    // device notifications) is taken up once the caller has returned to the event loop.
    void RunModalUntil(const std::function<bool()>& done) override;

signals:
    // The worker of a click has ended and its thread is joined; device notifications that came
    // meanwhile have been delivered.
    void WorkerFinished();

public slots:
    // Escape and the close box. While a worker runs the user is asked first (TXT_STOP_PROMPT);
    // on OK the worker is stopped and waited for, on Cancel the window stays.
    void reject() override;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void OnBnClickedUsbUpdate();
    void OnDeviceNotify();
    void OnWorkerWatch();
    void DeliverDeviceNotifications();
    // Turns the notifier on again after notifications were put off, once nothing that puts them
    // off still runs; the descriptor, still readable, delivers them.
    void ResumeDeferredNotifications();
    // A close while a query runs: no prompt, the window closes once the query has ended.
    void StopQueryThenClose();
    // Sets the stop flag and runs a local event loop until the worker has ended.
    void StopWorkerAndWait();
    void KillAllTimers();
    // --- INoticeLabels: the done-notice label and the hint label, for m_NoticeLine ---
    void PlaceNoticeLabel(bool wide) override;
    void SetNoticeLabelText(const std::string& text) override;
    void ShowNoticeLabel(bool shown) override;
    void SetHintLabelText(const std::string& text) override;
    // The stop prompt while a worker runs, closed as if answered Cancel as soon as the update
    // ends: then it no longer says what is going on.
    MessageBoxAnswer AskToStop();
    // Closes the stop prompt with Cancel when it is open and the update has ended.
    void CloseStaleStopPrompt();
    // MessageBox on the UI thread; `stopPrompt`: the box is the stop prompt (m_pStopPrompt).
    MessageBoxAnswer ShowMessageBox(const std::string& text, const std::string& caption,
                                    MessageBoxButtons buttons, bool stopPrompt);

    // Runs `call` on the UI thread and returns its result: directly when already there, else as
    // a blocking queued call.
    template <class Call>
    std::invoke_result_t<Call> OnUiThread(Call&& call) const {
        using Result = std::invoke_result_t<Call>;
        auto* self = const_cast<CUpdateWindow*>(this);
        if (QThread::currentThread() == thread()) {
            return call();
        }
        if constexpr (std::is_void_v<Result>) {
            QMetaObject::invokeMethod(self, std::forward<Call>(call), Qt::BlockingQueuedConnection);
        } else {
            Result result{};
            QMetaObject::invokeMethod(self, std::forward<Call>(call), Qt::BlockingQueuedConnection,
                                      &result);
            return result;
        }
    }

    QProgressBar* m_pProgress = nullptr;
    QPushButton* m_pBtnUpdate = nullptr;
    QLabel* m_pDoneText = nullptr;
    QLabel* m_pHintText = nullptr;
    QIcon m_hIcon;
    DialogBaseUnits m_Units;
    CNoticeLine m_NoticeLine{*this};
    QPointer<QMessageBox> m_pStopPrompt;  // open while AskToStop waits for the user

    QSocketNotifier* m_pDeviceNotifier = nullptr;
    QTimer* m_pWorkerWatch = nullptr;
    bool m_bNotifyDeferred = false;  // notifications wait until the worker has ended
    bool m_bDispatching = false;
    // Set once the user has agreed to stop: questions the worker still asks are answered with
    // Cancel (OK for an OK-only box) without being shown, and no new update starts.
    bool m_bClosing = false;
    bool m_bCloseAfterQuery = false;  // closed during a query: the window closes once it has ended
    std::map<uintptr_t, int> m_Timers;  // the logic's timer id -> Qt's

    std::unique_ptr<CUpdateDlg> m_Dlg;  // last member: built after the controls it shows in
};
