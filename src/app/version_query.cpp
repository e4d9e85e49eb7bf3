// "Which firmware do you run": the query the dialog runs at start-up and when a controller
// arrives, on a thread of its own. Opening and holding the controller is the dialog's; the
// exchange is the protocol session's.
#include "app/update_dlg.h"
#include "base/debug_log.h"

void CUpdateDlg::QueryDeviceVersion() {
    // The worker owns the channel while it runs; a query then would read its replies. The
    // caption is refreshed when the next query runs.
    if (WorkerRunning() || QueryRunning()) {
        return;
    }
    RunQuery([this] { ExchangeDeviceVersion(); });
}

void CUpdateDlg::ExchangeDeviceVersion() {
    m_Identity.version = DEV_VERSION_PENDING;
    m_Identity.versionKnown = false;
    m_bQueryInUse = false;
    if (!m_Hid.OpenHid()) {
        return;
    }
    // Another program updating this controller would read our request's answer, and we its
    // replies: ask nothing while it holds the controller.
    if (m_Hid.LockExclusive() == HidError::InUse) {
        DebugLog("QueryDeviceVersion: controller in use by another program\n");
        m_bQueryInUse = true;
        return;
    }
    if (m_Hid.m_bBlockProtocol) {
        QueryBlockDeviceInfo();
    } else {
        CFramedSession session(m_Hid, *this, m_Identity, FramedControllerOf(m_Hid),
                               CFramedSession::Purpose::Query);
        session.AskDeviceVersion(m_Timings.versionQueryLimitMs);
    }
    m_Hid.UnlockExclusive();
}
