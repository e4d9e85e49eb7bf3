#include "app/update_dlg.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>
#include <utility>

#include "base/debug_log.h"
#include "base/thread_timing.h"
#include "base/win_bool.h"
#include "block/block_session.h"
#include "framed/type80_frame.h"
#include "device/supported_devices.h"
#include "image/identity.h"
#include "text/texts.h"

CUpdateDlg::CUpdateDlg(std::shared_ptr<IHidPlatform> platform, IUpdateView& view,
                       UpdateTimings timings)
    : m_Hid(std::move(platform)), m_View(view), m_Timings(std::move(timings)) {
    m_Hid.SetWriteBoundMs(m_Timings.writeBoundMs);
    // A write that waits for a controller that takes no report ends as any other wait does.
    m_Hid.SetWriteAbandonCheck([this] { return WaitInterruption() != UpdateEnd::None; });
}

CUpdateDlg::~CUpdateDlg() {
    // A worker still running uses this dialog: tell it to stop and let it finish before the data
    // it uses goes away.
    RequestStop();
    JoinWorker();
}

void CUpdateDlg::JoinWorker() {
    if (m_hWorker.joinable()) {
        m_hWorker.join();
    }
}

bool CUpdateDlg::Pause(uint32_t milliseconds) {
    if (m_Timings.pause) {
        m_Timings.pause(milliseconds);
        return WaitInterruption() == UpdateEnd::None;
    }
    // In slices, so that a removal or a stop ends even the one-second pauses of a start within a
    // small part of a second. The last slice ends at the deadline itself, not a slice's length
    // after the check before it: a pause before every block's acknowledgement must not end late.
    constexpr auto kSlice = std::chrono::milliseconds(50);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (true) {
        if (WaitInterruption() != UpdateEnd::None) {
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return true;
        }
        SleepUntil(std::min(now + kSlice, deadline));
    }
}

UpdateEnd CUpdateDlg::WaitInterruption() const {
    if (m_Hid.IsDeviceGone()) {
        return UpdateEnd::Removed;
    }
    // A stopped query ends at once: nothing it asks changes the controller, so no answer to it
    // is worth a grace. Only a query runs while no worker does.
    if (m_bQueryStop.load() && !m_bWorkerRunning.load()) {
        return UpdateEnd::Stopped;
    }
    if (!StopRequested()) {
        return UpdateEnd::None;
    }
    // The answer to a request already out is still taken for a moment: it may finish the update.
    const int64_t now = SteadyNowMs();
    int64_t seen = m_StopSeenMs.load();
    if (seen == 0 && m_StopSeenMs.compare_exchange_strong(seen, now)) {
        seen = now;
    }
    return now - seen >= static_cast<int64_t>(m_Timings.stopGraceMs) ? UpdateEnd::Stopped
                                                                      : UpdateEnd::None;
}

bool CUpdateDlg::StopRequested() const {
    // The stop flag stands at 1 whenever no worker runs; only a worker is ever told to stop, and
    // an update that has ended for another reason sets it itself.
    return m_bWorkerRunning.load() && m_bStopUsbThread.load() != 0 &&
           m_UpdateEnd.load() == UpdateEnd::None;
}

void CUpdateDlg::EndUpdate(UpdateEnd end) {
    UpdateEnd none = UpdateEnd::None;
    if (end != UpdateEnd::None && m_UpdateEnd.compare_exchange_strong(none, end)) {
        DebugLog("update ended: %s\n", UpdateEndName(end));
    }
}

void CUpdateDlg::ShowProgress(uint32_t position) {
    if (m_ShownProgress.exchange(position) != position) {
        m_View.SetProgress(position);
    }
}

void CUpdateDlg::ResetProgress() {
    m_ShownProgress = 0;
    m_View.SetProgress(0);
}

uint32_t CUpdateDlg::UpdateState() const {
    return m_bWorkerRunning.load() && m_FramedUpdate ? m_FramedUpdate->UpdateState()
                                                      : UPDATE_STATE_IDLE;
}

uint32_t CUpdateDlg::BytesSent() const {
    if (m_FramedUpdate) {
        return m_FramedUpdate->BytesSent();
    }
    return m_BlockUpdate ? m_BlockUpdate->BytesSent() : 0;
}

bool CUpdateDlg::ImageFileOpen() const {
    return (m_FramedUpdate && m_FramedUpdate->ImageFileOpen()) ||
           (m_BlockUpdate && m_BlockUpdate->ImageFileOpen());
}

void CUpdateDlg::RefreshDevice() { m_View.EnableUpdateButton(m_Hid.FindDevice() == 1); }

void CUpdateDlg::WorkerEnded() {
    {
        std::lock_guard lock(m_WorkerLock);
        m_bWorkerRunning = false;
        m_WorkerEnded.notify_all();
    }
    if (m_WorkerEndedNotice) {
        m_WorkerEndedNotice();
    }
}

bool CUpdateDlg::WaitForWorkerEnd(uint32_t timeoutMs) {
    std::unique_lock lock(m_WorkerLock);
    return m_WorkerEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return !m_bWorkerRunning.load(); });
}

void CUpdateDlg::StopQuery() {
    if (m_bQueryRunning.load()) {
        m_bQueryStop = true;
    }
}

void CUpdateDlg::RunQuery(const std::function<void()>& exchange) {
    m_bQueryStop = false;
    m_bQueryRunning = true;
    std::thread query;
    try {
        // The query logs where the thread that runs it does.
        query = std::thread([this, &exchange, route = CurrentLogRoute()] {
            CScopedLogRoute logRoute(route);
            exchange();
            m_bQueryRunning = false;
            if (m_WorkerEndedNotice) {
                m_WorkerEndedNotice();
            }
        });
    } catch (const std::system_error&) {
        // No thread to be had: the exchange runs here, bounded all the same.
        exchange();
        m_bQueryRunning = false;
    }
    if (query.joinable()) {
        m_View.RunModalUntil([this] { return !m_bQueryRunning.load(); });
        query.join();
    }
    m_bQueryStop = false;
}

int CUpdateDlg::OnInitDialog() {
    m_View.ShowDoneNotice(false);
    m_View.SetDoneNoticeText(LoadText(TXT_UPGRADED));
    m_View.SetHintText(LoadText(TXT_INSTRUCTIONS));
    m_View.SetProgressRange(0, 100);
    ResetProgress();

    std::memset(m_Identity.appSerial, 0, sizeof m_Identity.appSerial);
    std::memset(m_Identity.devSerial, 0, sizeof m_Identity.devSerial);
    m_FileHeader.Clear();

    m_bStopUsbThread = 1;
    m_View.SetUpdateButtonText(LoadText(TXT_USB_UPDATE));
    m_Hid.m_hNotifyWnd = this;
    m_Identity.version = DEV_VERSION_PENDING;
    m_Identity.versionKnown = false;

    if (!m_Hid.FindDevice()) {
        m_View.EnableUpdateButton(false);
    } else if (m_Hid.m_ReportMode == 2) {
        // Row 2 gets the type-80 frame instead of a version query; the button keeps the state
        // the dialog starts with (enabled).
        RunQuery([this] { SendType80Frame(m_Hid); });
        m_View.EnableUpdateButton(true);
    } else {
        m_View.EnableUpdateButton(true);
        QueryDeviceVersion();
    }

    if (!m_bTitleFromDevice) {
        m_View.SetCaption(LoadText(TXT_CAPTION));
    }
    return TRUE;
}

int CUpdateDlg::OnDeviceChange(uint32_t nEventType, uintptr_t /*dwData*/) {
    const uint32_t event = nEventType & 0xFFFF;
    if (event != DBT_DEVNODES_CHANGED && event != DBT_DEVICEARRIVAL &&
        event != DBT_DEVICEREMOVECOMPLETE) {
        return TRUE;
    }
    // While a worker owns the device link a notification must not disturb it: a search could
    // switch the connected row (and with it the report layout) under the transfer, and a query
    // would read the worker's replies. The worker searches again as it ends; a window that wants
    // the notification's own effect delivers it again once the worker has ended. A query owns
    // the link the same way; the window delivers what came during it once it has ended.
    if (m_bWorkerRunning.load() || m_bQueryRunning.load()) {
        return TRUE;
    }
    const bool found = m_Hid.FindDevice() == 1;
    switch (event) {
        case DBT_DEVNODES_CHANGED:
            if (found) {
                m_View.EnableUpdateButton(true);
            } else {
                m_View.EnableUpdateButton(false);
                m_View.SetCaption(LoadText(TXT_CAPTION));
            }
            break;
        case DBT_DEVICEARRIVAL:
            if (found) {
                m_View.EnableUpdateButton(true);
                QueryDeviceVersion();
            }
            break;
        case DBT_DEVICEREMOVECOMPLETE:
            if (!found) {
                m_View.EnableUpdateButton(false);
                const std::string caption = LoadText(TXT_CAPTION);
                DebugLogText(caption);
                m_View.SetCaption(caption);
            }
            break;
    }
    return TRUE;
}

void CUpdateDlg::OnBnClickedUsbUpdate() {
    // The button comes back at the end of a framed transfer while its worker still waits for the
    // controller's last reply; a click then must not put a second worker on the channel. Nor may
    // a click that the modal wait of a query delivers put one beside the query.
    if (m_bWorkerRunning.load() || m_bQueryRunning.load()) {
        return;
    }
    m_View.ShowDoneNotice(false);
    m_UpdateEnd = UpdateEnd::None;
    m_bControllerTouched = false;
    if (!m_Hid.OpenHid()) {
        return;
    }
    // hidraw hands every open file a copy of every reply: with a second program on the same
    // controller each would take the other's acknowledgements for its own.
    if (m_Hid.LockExclusive() == HidError::InUse) {
        DebugLog("OnBnClickedUsbUpdate: controller in use by another program\n");
        EndUpdate(UpdateEnd::InUse);
        return;
    }
    // The channels OpenHid just opened see no report that came before, and the update's block
    // session starts with nothing owed on them.
    m_bStartBusy = false;
    m_StopSeenMs = 0;
    m_bStopUsbThread = 0;
    m_View.EnableUpdateButton(false);
    ResetProgress();

    JoinWorker();  // the previous worker has ended (m_bWorkerRunning is false): no wait
    // The last update's sessions go with it; the new one's is made here, before its worker runs.
    m_FramedUpdate.reset();
    m_BlockUpdate.reset();
    if (m_Hid.m_bBlockProtocol) {
        m_BlockUpdate = std::make_unique<CBlockSession>(m_Hid, *this);
    } else {
        m_FramedUpdate = std::make_unique<CFramedSession>(
            m_Hid, *this, m_Identity, FramedControllerOf(m_Hid), CFramedSession::Purpose::Update,
            [this] { return SelectConfirmedFirmware(); });
    }
    m_bWorkerRunning = true;
    m_WorkerLogRoute = CurrentLogRoute();  // the worker logs where the click's thread does
    try {
        m_hWorker = std::thread(m_Hid.m_bBlockProtocol ? Usb_BlockUpdateThread : Usb_UpdateThread,
                                static_cast<void*>(this));
    } catch (const std::system_error&) {
        // No worker: the button stays disabled until a device notification enables it.
        m_bWorkerRunning = false;
        m_Hid.UnlockExclusive();
    }
}

void CUpdateDlg::OnTimer(uintptr_t nIDEvent) {
    // Only a report-mode-2 controller is sent the frame: for the others a tick asks nothing and
    // needs no thread. A tick that the modal wait of a query delivers is skipped; the next comes
    // a period later.
    if (nIDEvent != TIMER_TYPE80 || m_Hid.m_ReportMode != 2 || m_bQueryRunning.load()) {
        return;
    }
    int sent = 0;
    RunQuery([this, &sent] { sent = SendType80Frame(m_Hid); });
    if (sent) {
        m_View.KillTimer(TIMER_TYPE80);
    }
}

namespace {

// The worker's pauses and read bounds are a few milliseconds each, thousands of them per update:
// the system's default slack of 50 µs on every one adds up, and a pause before an acknowledgement
// that ends late delays the next block.
constexpr uint64_t kWorkerTimerSlackNs = 1000;

}  // namespace

unsigned long Usb_UpdateThread(void* param) {
    SetThreadTimerSlack(kWorkerTimerSlackNs);
    CUpdateDlg* dlg = static_cast<CUpdateDlg*>(param);
    CScopedLogRoute logRoute(dlg->WorkerLogRoute());
    dlg->RunFramedUpdate();
    dlg->WorkerEnded();
    return 0;
}

unsigned long Usb_BlockUpdateThread(void* param) {
    SetThreadTimerSlack(kWorkerTimerSlackNs);
    CUpdateDlg* dlg = static_cast<CUpdateDlg*>(param);
    CScopedLogRoute logRoute(dlg->WorkerLogRoute());
    dlg->RunBlockUpdate();
    dlg->WorkerEnded();
    return 0;
}

void CUpdateDlg::RunFramedUpdate() {
    m_FramedUpdate->RunFramedUpdate();
    RefreshDevice();
    DebugLog("Exit Usb_UpdateThread\n");
    m_Hid.UnlockExclusive();
    m_bStopUsbThread = 1;  // no worker runs from here on
}

void CUpdateDlg::RunBlockUpdate() {
    // What the front ends say of an update that ended while the controller was still busy
    // getting ready is read once this worker has ended.
    m_bStartBusy = false;
    m_Identity.InstallMaskWords();
    if (SelectFirmware()) {
        m_BlockUpdate->RunBlockUpdate(m_Image, m_BlockInfo, m_Identity);
    }
    m_bStartBusy = m_BlockUpdate->StartAnsweredBusy();
    RefreshDevice();
    m_Hid.UnlockExclusive();
    m_bStopUsbThread = 1;  // no worker runs from here on
}
