#include "cli/dialog_session.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "base/debug_log.h"
#include "base/format_text.h"
#include "base/thread_timing.h"
#include "cli/counted_line.h"
#include "cli/interrupt_watch.h"
#include "cli/process_setup.h"
#include "cli/transcript.h"
#include "device/device_change.h"

namespace {

// Not one of the dialog's timer ids (those are small numbers); this one is the session's own
// and never reaches the view or the transcript.
constexpr uintptr_t kStopGraceTimer = 0x5710;
constexpr uintptr_t kArrivalWaitTimer = 0x5711;
// The loop's flag that a watch without a descriptor (Windows has none) raises when it has events.
constexpr uintptr_t kNotifyFlag = 0x5712;
// Raised by Interrupt for a session that does not take the signals itself.
constexpr uintptr_t kInterruptFlag = 0x5713;
// Redraws the seconds waited for a controller to be plugged in.
constexpr uintptr_t kArrivalCountTimer = 0x5714;
// A little more often than each second, so that no whole second is skipped, in milliseconds.
constexpr uint32_t kArrivalCountMs = 250;

}  // namespace

CDialogSession::CDialogSession(std::shared_ptr<CLinkGate> platform, CTranscript* transcript,
                               ConsoleViewOptions viewOptions, bool ownSignals)
    : m_Platform(std::move(platform)),
      m_Transcript(transcript),
      m_Interrupts(ownSignals ? std::make_unique<CInterruptPipe>() : nullptr),
      m_View(m_Loop, transcript, std::move(viewOptions)) {
    m_Dlg = std::make_unique<CUpdateDlg>(m_Platform, m_View);
    // Through the view, which tells from the reports how long the controller keeps it waiting.
    m_Dlg->Hid().SetTraceSink(m_View.TraceSink());
    // Signals come through m_Interrupts from here to the end of the destructor: the transcript
    // may hold its lines until a step waits for the controller.
    if (m_Transcript != nullptr) {
        m_Transcript->HoldLines(true);
    }
    m_View.SetTimerTarget(
        [this](uintptr_t id) { HoldNotificationsDuring([this, id] { m_Dlg->OnTimer(id); }); });
    // The loop sleeps until an event; the end of the worker or of a query is the one its waits
    // look for.
    m_Dlg->SetWorkerEndedNotice([this] { m_Loop.Wake(); });
    if (m_Interrupts) {
        m_Loop.WatchFd(m_Interrupts->Fd(), [this] { OnInterrupt(); });
    } else {
        m_Loop.WatchFlag(kInterruptFlag, [this] { OnInterrupt(); });
    }
    m_View.SetOutputLost([this] { OnOutputLost(); });
}

CDialogSession::~CDialogSession() {
    // A worker still running sends its window calls to this thread: keep serving them until it
    // is gone, so that the dialog's destructor can join it.
    m_Loop.RunUntil([this] { return !m_Dlg->WorkerRunning(); });
    // The watch lives with the dialog, the loop its wake-up raises a flag in with this session.
    m_Dlg->Hid().SetDeviceNotifyCallback({});
    m_Dlg.reset();
    if (m_Transcript != nullptr) {
        m_Transcript->HoldLines(false);
    }
}

bool CDialogSession::Start() {
    {
        // A signal during the query cuts the link, so that the query ends now even inside a
        // write the controller does not take. Nothing of an image has been sent yet.
        std::unique_ptr<CInterruptWatch> watch;
        if (m_Interrupts) {
            watch = std::make_unique<CInterruptWatch>(m_Interrupts->Fd(),
                                                      [this] { m_Platform->Cut(); });
        }
        m_Dlg->OnInitDialog();
    }
    // Device notifications are delivered from here on, as a window gets them once it exists;
    // the first search registered for them.
    m_NotifyFd = m_Dlg->Hid().DeviceNotifyFd();
    m_NotifyWatched = m_NotifyFd >= 0 || m_Dlg->Hid().m_bNotifyRegistered.load() != 0;
    if (m_NotifyWatched && m_NotifyFd < 0) {
        // Called on the watch's thread, with its locks held: it only raises the flag.
        m_Dlg->Hid().SetDeviceNotifyCallback([this] { m_Loop.RaiseFlag(kNotifyFlag); });
    }
    WatchNotifications(true);
    return m_Dlg->Hid().m_bDeviceFound.load() != 0;
}

void CDialogSession::HoldNotificationsDuring(const std::function<void()>& handler) {
    // Handlers nest (a timer tick inside an arrival's query): only the outermost watches again.
    if (m_NotifyHeld++ == 0) {
        WatchNotifications(false);
    }
    handler();
    if (--m_NotifyHeld == 0 && !m_NotifyDeferred) {
        WatchNotifications(true);
    }
}

void CDialogSession::WatchNotifications(bool watch) {
    if (!m_NotifyWatched) {
        return;
    }
    if (m_NotifyFd >= 0) {
        if (watch) {
            m_Loop.WatchFd(m_NotifyFd, [this] { OnDeviceNotify(); });
        } else {
            m_Loop.UnwatchFd(m_NotifyFd);
        }
    } else if (watch) {
        m_Loop.WatchFlag(kNotifyFlag, [this] { OnDeviceNotify(); });
    } else {
        m_Loop.UnwatchFlag(kNotifyFlag);
    }
}

void CDialogSession::OnDeviceNotify() {
    // As the window does: while the worker owns the device link the dialog ignores a
    // notification, so one taken now would be lost, and whether it was depended on how soon this
    // thread got to it. The events stay queued and are delivered once the worker has ended.
    if (m_Dlg->WorkerRunning()) {
        m_NotifyDeferred = true;
        WatchNotifications(false);
        return;
    }
    if (m_ArrivalLine != nullptr) {
        m_ArrivalLine->End();
    }
    HoldNotificationsDuring([this] { m_Dlg->Hid().DispatchDeviceNotifications(); });
}

void CDialogSession::DeliverDeferredNotifications() {
    if (!m_NotifyDeferred) {
        return;
    }
    m_NotifyDeferred = false;
    if (m_NotifyHeld == 0) {
        WatchNotifications(true);
    }
    OnDeviceNotify();
}

bool CDialogSession::WaitForArrival(uint32_t seconds) {
    // Without a watch no arrival can be seen: waiting would only delay the answer.
    if (seconds == 0 || !m_NotifyWatched || Interrupted()) {
        return false;
    }
    // The first search listed the interfaces before it registered for notifications: a
    // controller plugged in between the two sends its arrival to nobody. Search once more now
    // that every later arrival is seen, as the window would on an arrival.
    HoldNotificationsDuring([this] { m_Dlg->OnDeviceChange(DBT_DEVICEARRIVAL, 0); });
    if (m_Dlg->Hid().m_bDeviceFound.load() != 0) {
        return true;
    }
    const bool terminal = IsTerminal(STDERR_FILENO);
    CCountedLine line(stderr, terminal,
                      FormatText("Waiting up to %u s for a controller to be plugged in...", seconds));
    // What an arrival's search and query print starts on a line of its own.
    m_ArrivalLine = &line;
    bool expired = false;
    const int64_t started = SteadyNowMs();
    m_Loop.StartTimer(kArrivalWaitTimer, seconds * 1000, [&expired] { expired = true; });
    // Only a terminal shows the count: elsewhere the loop sleeps until something happens.
    if (terminal) {
        m_Loop.StartTimer(kArrivalCountTimer, kArrivalCountMs,
                          [&] { line.Show(SteadyNowMs() - started); });
    }
    m_Loop.RunUntil([&] {
        return expired || m_InterruptCount > 0 || m_Dlg->Hid().m_bDeviceFound.load() != 0;
    });
    m_Loop.KillTimer(kArrivalCountTimer);
    m_Loop.KillTimer(kArrivalWaitTimer);
    m_ArrivalLine = nullptr;
    return m_Dlg->Hid().m_bDeviceFound.load() != 0;
}

int CDialogSession::TakeSignals() {
    return m_Interrupts ? m_Interrupts->Take() : m_SignalsFromOutside.exchange(0);
}

void CDialogSession::Interrupt() {
    ++m_SignalsFromOutside;
    m_Loop.RaiseFlag(kInterruptFlag);
}

bool CDialogSession::Interrupted() {
    const int taken = TakeSignals();
    m_InterruptCount += taken;
    m_SignalCount += taken;
    return m_InterruptCount > 0;
}

bool CDialogSession::SignalArrived() {
    Interrupted();
    return m_SignalCount > 0;
}

void CDialogSession::OnInterrupt() {
    // Two signals taken at once are two presses of Ctrl-C.
    const int taken = TakeSignals();
    m_SignalCount += taken;
    const int arrived = std::min(taken, 2);
    for (int i = 0; i < arrived; ++i) {
        Stop("Stopping the update (Ctrl-C again cuts the link to the controller at once).\n");
    }
}

void CDialogSession::OnOutputLost() {
    Stop("Stopping the update: its output was closed.\n");
}

void CDialogSession::Stop(const char* notice) {
    ++m_InterruptCount;
    m_View.Interrupt();
    // A query (start-up, arrival) asks nothing that changes the controller: it ends at once.
    m_Dlg->StopQuery();
    if (!m_Dlg->WorkerRunning()) {
        return;
    }
    // Before the confirmation nothing of the image has been sent: the prompt, open now or still
    // to come, answers Cancel and the worker ends through the cancellation. Only a worker stuck
    // on its way there has its link cut, after the same grace.
    if (!m_View.Confirmed()) {
        if (!m_Loop.TimerRunning(kStopGraceTimer)) {
            m_Loop.StartTimer(kStopGraceTimer, kStopGraceMs, [this] { CutLink(); });
        }
        return;
    }
    if (++m_StopCount == 1) {
        m_View.EndProgressLine();
        // Whoever takes the signals for several sessions says it once for all of them.
        if (m_Interrupts) {
            std::fputs(notice, stderr);
            std::fflush(stderr);
        }
        // What the window's own stop does: the worker ends after its current step. Timer 1
        // belongs to the transfer and goes with it.
        m_Dlg->RequestStop();
        if (m_Loop.TimerRunning(TIMER_TYPE80)) {
            m_View.KillTimer(TIMER_TYPE80);
        }
        m_Loop.StartTimer(kStopGraceTimer, kStopGraceMs, [this] { CutLink(); });
        return;
    }
    CutLink();
}

void CDialogSession::CutLink() {
    m_Loop.KillTimer(kStopGraceTimer);
    if (m_Platform->IsCut() || !m_Dlg->WorkerRunning()) {
        return;
    }
    DebugLog("tolvex-cli: link to the controller cut to end the interrupted update\n");
    m_Platform->Cut();
}

UpdateOutcome CDialogSession::RunUpdate() {
    {
        // The worker starts with the signals blocked, so Ctrl-C reaches only this thread.
        CInterruptsHeld held;
        m_Dlg->OnBnClickedUsbUpdate();
    }
    // A thread was made or not; the worker itself may already have ended (a start frame that
    // could not be written ends it without a word).
    if (!m_Dlg->WorkerJoinable()) {
        return UpdateOutcome::NotStarted;
    }
    // This thread never waits for the worker itself: it serves the worker's window calls, the
    // timer, device notifications and Ctrl-C until the worker reports that it has ended. The
    // worker's exchange is the view's to watch, as a query's is.
    m_View.RunModalUntil([this] { return !m_Dlg->WorkerRunning(); });
    m_Dlg->JoinWorker();
    m_Loop.KillTimer(kStopGraceTimer);
    DeliverDeferredNotifications();
    m_View.EndProgressLine();

    if (m_View.SuccessShown()) {
        return UpdateOutcome::Succeeded;
    }
    // A stop at the prompt answered it Cancel: nothing was sent, so it is a cancellation.
    if (m_View.CancelAnswered()) {
        return UpdateOutcome::Cancelled;
    }
    if (Interrupted()) {
        return UpdateOutcome::Interrupted;
    }
    return UpdateOutcome::Failed;
}
