// The two loops that read the controller's frames, and the routing of each frame.
#include <chrono>

#include "text/texts.h"
#include "base/debug_log.h"
#include "base/format_text.h"
#include "base/little_endian.h"
#include "base/win_bool.h"
#include "device/hid.h"
#include "framed/frame_format.h"
#include "framed/framed_session.h"

namespace {

// Reports taken in one drain at most: a controller that floods the host cannot keep it there.
constexpr int kDrainLimit = 256;

}  // namespace

uint32_t CFramedSession::ReceivePass() {
    const uint32_t code = m_Link.ReadHid(m_RxReport, 64);
    if (code != HID_READ_OK) {
        DebugLog("recv() failed with error code 0x%x\n", code);
        SendShortFrame(FT_RECV_FAILED, 0);
        return code;
    }
    DebugLog(" %d Bytes received from sender\n", m_RxReport[0]);
    DispatchFrame(m_RxReport + 1, m_RxReport[0]);
    return code;
}

void CFramedSession::ReceiveUntilStopped() {
    do {
        const uint32_t code = ReceivePass();
        if (m_bDone || m_Host.StopRequested()) {
            break;
        }
        // The loop is bounded: a controller that is gone, or that has let the update stand for
        // too long, ends it as failed instead of being asked with type-29 frames forever.
        if (code == HID_READ_DEVICE_GONE) {
            DebugLog("Usb_UpdateThread: controller removed\n");
            m_Host.EndUpdate(UpdateEnd::Removed);
            FailUpdate();
        } else if (TransferSilentTooLong()) {
            DebugLog("Usb_UpdateThread: no progress for %u ms\n",
                     m_Host.Timings().transferSilenceLimitMs);
            m_Host.EndUpdate(UpdateEnd::NoAnswer);
            FailUpdate();
        }
    } while (!m_bDone && !m_Host.StopRequested());
}

void CFramedSession::AskDeviceVersion(uint32_t limitMs) {
    // A controller that did not take the request has nothing to answer: the wait is skipped.
    const bool asked = SendFirmwarePacket(CMD_VERSION, nullptr, 0) != 0;
    // Bounded, so that a silent or unplugged controller cannot hold the dialog's modal wait for
    // long; the window's close ends it sooner. The version then stays unknown.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (asked && !m_Identity.versionKnown) {
        const uint32_t code = ReceivePass();
        if (m_Identity.versionKnown) {
            break;
        }
        const UpdateEnd interruption = m_Host.WaitInterruption();
        if (code == HID_READ_DEVICE_GONE || interruption == UpdateEnd::Removed) {
            DebugLog("QueryDeviceVersion: controller removed\n");
            break;
        }
        if (interruption == UpdateEnd::Stopped) {
            DebugLog("QueryDeviceVersion: stopped\n");
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            DebugLog("QueryDeviceVersion: no version reply in %u ms\n", limitMs);
            break;
        }
    }
}

bool CFramedSession::DrainFramedInput(uint32_t settleMs, bool removalEnds) {
    // A frame queued before the host's next step answers an earlier one (a duplicate, a reply
    // that came late, one nobody asked for): acting on it would take a step the controller did
    // not ask for. An error among them is the controller refusing something already sent.
    uint8_t report[64];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(settleMs);
    for (int taken = 0; taken < kDrainLimit; ++taken) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const uint32_t code = m_Link.ReadStaleHid(
            report, sizeof report, left.count() > 0 ? static_cast<uint32_t>(left.count()) : 0);
        if (code == HID_READ_DEVICE_GONE) {
            if (!removalEnds) {
                return true;
            }
            DebugLog("Usb_UpdateThread: controller removed\n");
            m_Host.EndUpdate(UpdateEnd::Removed);
            return false;
        }
        if (code != HID_READ_OK) {
            return true;
        }
        const uint8_t* frame = report + 1;
        if (frame[0] == 0 && frame[1] == FT_COMMAND &&
            (frame[FRAME_HEADER_SIZE] == CMD_ERROR_21 || frame[FRAME_HEADER_SIZE] == CMD_ERROR_24)) {
            DebugLog("Usb_UpdateThread: error reply %d to an earlier frame\n",
                     frame[FRAME_HEADER_SIZE]);
            m_Host.EndUpdate(UpdateEnd::Refused);
            return false;
        }
    }
    return true;
}

void CFramedSession::DispatchFrame(const uint8_t* frame, uint8_t /*envelopeLength*/) {
    if (frame[0] != 0) {
        return;
    }
    const uint8_t type = frame[1];
    if (type == FT_VERIFY_ID) {
        // The controller's answer to the update start, taken once: a repeated one, after the
        // begin frame went out, opens no second file choice in the middle of the transfer. Only
        // an update session sends the start; one read by a query (a late copy of an earlier
        // update's, a garbled report) would open the file choice on the UI thread, and its
        // confirmation would send a begin frame no worker drives.
        if (m_Purpose != Purpose::Update || m_UpdateState != UPDATE_STATE_IDLE || m_bBeginSent) {
            DebugLog("verification id ignored\n");
            return;
        }
        AcceptVerificationId(frame + FRAME_HEADER_SIZE, LoadLe16(frame + 2));
        DebugLog("verification id OK\n");
        if (m_Controller.reportMode == 1) {
            if (!SelectFirmware()) {
                StopUpdate();
            }
        } else {
            m_Host.EndUpdate(UpdateEnd::BootMode);
            StopUpdate();
            const std::string text = FormatText("%s\n", LoadText(TXT_BOOT_MODE_FAILURE).c_str());
            DebugLogText(text);
            m_Host.View().MessageBox(text, LoadText(TXT_CAPTION), MessageBoxButtons::Ok);
        }
    } else if (type == FT_COMMAND) {
        HandleCommandReply(frame + FRAME_HEADER_SIZE);
    }
}

int CFramedSession::AcceptVerificationId(const uint8_t* record, uint16_t /*bodyLength*/) {
    // A row-1 controller's record carries no serial the host takes; the identity keeps what an
    // earlier row-2 or block-protocol controller of this run left there.
    if (m_Controller.row1) {
        return TRUE;
    }
    for (int i = 0; i < 3; ++i) {
        m_Identity.devSerial[i] = LoadLe32(record + 4 * i);
    }
    m_Identity.firmwareType = LoadLe32(record + 36);
    DebugLog("firmware type %d\n", static_cast<int>(m_Identity.firmwareType.load()));
    DebugLog("serial %x %x %x\n", LoadLe32(record + 0), LoadLe32(record + 4), LoadLe32(record + 8));
    DebugLog("serial %x %x %x\n", LoadLe32(record + 12), LoadLe32(record + 16),
             LoadLe32(record + 20));
    return TRUE;
}
