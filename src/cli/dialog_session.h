// The dialog's logic run on the command line: CUpdateDlg with a console view, an event loop as
// its UI thread, the transcript on its device link, and Ctrl-C taken through a pipe. `info` runs
// the window's start-up; `update` runs the start-up, then the click and the worker to its end.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "app/update_dlg.h"
#include "cli/console_view.h"
#include "cli/event_loop.h"
#include "cli/interrupt_pipe.h"
#include "cli/link_gate.h"

class CCountedLine;
class CTranscript;

enum class UpdateOutcome {
    Succeeded,    // the success message was shown
    Failed,       // the update ended without it
    Cancelled,    // the file choice or the confirmation was answered Cancel
    Interrupted,  // Ctrl-C, SIGTERM, SIGHUP or a closed output after the confirmation
    NotStarted,   // the click started no worker: the controller could not be opened
};

class CDialogSession {
public:
    // `transcript` may be null; it and the platform must outlive the session. With `ownSignals`
    // the session takes Ctrl-C, SIGTERM and SIGHUP itself (one such session at a time); without,
    // they reach it through Interrupt, from whoever takes them for several sessions at once.
    // Made on the thread that serves it: its loop's thread.
    CDialogSession(std::shared_ptr<CLinkGate> platform, CTranscript* transcript,
                   ConsoleViewOptions viewOptions, bool ownSignals = true);
    ~CDialogSession();
    CDialogSession(const CDialogSession&) = delete;
    CDialogSession& operator=(const CDialogSession&) = delete;

    // OnInitDialog: the first search and, with a controller of row 1 or 3, the version query;
    // this thread serves the loop (Ctrl-C among it) until the query has its answer or gives up.
    // True when a controller was found.
    bool Start();
    // After a Start that found no controller: serves the loop, and with it the arrival
    // notifications the window reacts to (a search, then the version query), until a supported
    // controller has been found, `seconds` have passed or Ctrl-C came. True when one was found.
    bool WaitForArrival(uint32_t seconds);
    // The click, then the loop until the worker has ended. Only after Start found a controller.
    UpdateOutcome RunUpdate();

    // Ctrl-C, SIGTERM or SIGHUP arrived, or the output was lost (now or before): the loop had not
    // run yet during Start, so this also looks at signals still waiting.
    bool Interrupted();
    // Ctrl-C, SIGTERM or SIGHUP arrived (now or before), as against an output that was lost: the
    // user's interrupt, which the exit status tells apart.
    bool SignalArrived();
    // A signal taken for this session by another thread (a session without ownSignals): acts as
    // one arriving through the session's own pipe would. Any thread.
    void Interrupt();

    CUpdateDlg& Dialog() { return *m_Dlg; }
    CConsoleView& View() { return m_View; }

    // How long a worker gets to end by itself after Ctrl-C before the link is cut.
    static constexpr uint32_t kStopGraceMs = 3000;

private:
    void OnInterrupt();
    void OnOutputLost();
    // One more reason to stop: the first stops the worker after its current step, the next cuts
    // the link. `notice` says why on standard error.
    void Stop(const char* notice);
    void CutLink();
    // Runs a handler of the loop that may query the controller (a notification's, a timer's)
    // with the notification descriptor unwatched: one that comes during the query's modal wait
    // stays pending there and is delivered after it, not dropped by the busy dialog.
    void HoldNotificationsDuring(const std::function<void()>& handler);
    // Serves device notifications from the loop, or stops for the moment: through the watch's
    // descriptor, or by asking a watch that has none at short intervals.
    void WatchNotifications(bool watch);
    void OnDeviceNotify();
    void DeliverDeferredNotifications();

    // Signals that arrived and were not taken yet, from the pipe or through Interrupt.
    int TakeSignals();

    std::shared_ptr<CLinkGate> m_Platform;
    CTranscript* m_Transcript;
    CEventLoop m_Loop;
    std::unique_ptr<CInterruptPipe> m_Interrupts;  // with ownSignals only
    std::atomic<int> m_SignalsFromOutside{0};
    CConsoleView m_View;
    std::unique_ptr<CUpdateDlg> m_Dlg;
    int m_InterruptCount = 0;
    int m_SignalCount = 0;  // of m_InterruptCount, the signals (the rest: the output lost)
    int m_StopCount = 0;  // stops asked of a running worker past its confirmation
    int m_NotifyFd = -1;  // watched once Start has run
    bool m_NotifyWatched = false;  // Start found a watch, with a descriptor or without one
    int m_NotifyHeld = 0;  // handlers running inside HoldNotificationsDuring
    // Events came while the worker ran: left queued, unwatched, delivered once it has ended.
    bool m_NotifyDeferred = false;
    CCountedLine* m_ArrivalLine = nullptr;  // while WaitForArrival counts on it
};
