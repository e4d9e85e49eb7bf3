// The course of a framed update, from the update start to its end.
#include "framed/framed_session.h"

#include <utility>

#include "base/debug_log.h"
#include "base/thread_timing.h"
#include "base/win_bool.h"
#include "device/hid.h"
#include "device/supported_devices.h"

FramedController FramedControllerOf(const CHid& hid) {
    // The report mode as every read and write takes it: from the row the search matched.
    const SupportedDevice connected = hid.m_ConnectedDevice.Load();
    return FramedController{static_cast<uint8_t>(connected.ReportMode),
                            connected == g_SupportedDevices[SUPPORTED_ROW_1],
                            hid.m_bDeviceFound.load() != 0};
}

CFramedSession::CFramedSession(IReportLink& link, IUpdateHost& host, ControllerIdentity& identity,
                               FramedController controller, Purpose purpose,
                               FramedImageChoice choose)
    : m_Link(link),
      m_Host(host),
      m_Identity(identity),
      m_Controller(controller),
      m_Purpose(purpose),
      m_Choose(std::move(choose)) {}

void CFramedSession::RunFramedUpdate() {
    m_UpdateState = UPDATE_STATE_IDLE;
    const int sent = SendShortFrame(FT_UPDATE_START, 0);
    if (!sent) {
        DebugLog("send() failed with error code %d\n", m_Link.LastWriteError());
        // Said as every other failure is, and the dialog left as every other end leaves it.
        FailUnsentFrame();
    } else {
        DebugLog("send() is OK!\n");
        DebugLog("Bytes Sent: %d\n", sent);
        m_Identity.InstallMaskWords();
        ReceiveUntilStopped();
    }

    // Every other end has been recorded by now; what is left is the user's stop.
    m_Host.EndUpdate(UpdateEnd::Stopped);
    m_UpdateState = UPDATE_STATE_IDLE;
    m_FirmwareFile.Close();
}

int CFramedSession::SelectFirmware() {
    std::optional<FirmwareChoice> choice;
    if (m_Choose) {
        choice = m_Choose();
    }
    if (!choice) {
        return FALSE;
    }
    return BeginFramedTransfer(*choice) ? TRUE : FALSE;
}

void CFramedSession::NoteStepSent() { m_LastStepSentMs = SteadyNowMs(); }

bool CFramedSession::TransferSilentTooLong() const {
    return SteadyNowMs() - m_LastStepSentMs.load() >=
           static_cast<int64_t>(m_Host.Timings().transferSilenceLimitMs);
}
