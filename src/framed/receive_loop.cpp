// The two loops that read the controller's frames, and the routing of each frame.
#include <chrono>

#include "app/texts.h"
#include "app/update_dlg.h"
#include "base/debug_log.h"
#include "base/format_text.h"
#include "base/little_endian.h"
#include "device/supported_devices.h"
#include "framed/frame_format.h"

uint32_t CUpdateDlg::ReceivePass() {
    const uint32_t code = m_Hid.ReadHid(g_RxReport, 64);
    if (code != HID_READ_OK) {
        DebugLog("recv() failed with error code 0x%x\n", code);
        SendShortFrame(FT_RECV_FAILED, 0);
        return code;
    }
    DebugLog(" %d Bytes received from sender\n", g_RxReport[0]);
    DispatchFrame(g_RxReport + 1, g_RxReport[0]);
    return code;
}

void CUpdateDlg::RunFramedUpdate() {
    const int sent = SendShortFrame(FT_UPDATE_START, 0);
    if (!sent) {
        DebugLog("send() failed with error code %d\n", m_Hid.LastWriteError());
        return;
    }
    DebugLog("send() is OK!\n");
    DebugLog("Bytes Sent: %d\n", sent);
    InstallMaskWords();

    do {
        const uint32_t code = ReceivePass();
        if (g_bStopUsbThread) {
            break;
        }
        // The loop is bounded: a controller that is gone, or that has let the update stand for
        // too long, ends it as failed instead of being asked with type-29 frames forever.
        if (code == HID_READ_DEVICE_GONE) {
            DebugLog("Usb_UpdateThread: controller removed\n");
            FailUpdate();
        } else if (TransferSilentTooLong()) {
            DebugLog("Usb_UpdateThread: no progress for %u ms\n", m_Timings.transferSilenceLimitMs);
            FailUpdate();
        }
    } while (!g_bStopUsbThread);

    m_FirmwareFile.Close();
    RefreshDevice();
    DebugLog("Exit Usb_UpdateThread\n");
}

void CUpdateDlg::QueryDeviceVersion() {
    // The worker owns the channel and g_RxReport while it runs; a query then would read its
    // replies. The caption is refreshed when the next query runs.
    if (WorkerRunning()) {
        return;
    }
    g_DevVersion = DEV_VERSION_PENDING;
    if (!m_Hid.OpenHid()) {
        return;
    }
    if (g_bBlockProtocol) {
        QueryBlockDeviceInfo();
        return;
    }
    SendFirmwarePacket(CMD_VERSION, nullptr, 0);
    // This runs on the UI thread: bounded, so a silent or unplugged controller cannot freeze
    // the window. g_DevVersion then stays DEV_VERSION_PENDING.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(m_Timings.versionQueryLimitMs);
    while (g_DevVersion == DEV_VERSION_PENDING) {
        const uint32_t code = ReceivePass();
        if (g_DevVersion != DEV_VERSION_PENDING) {
            break;
        }
        if (code == HID_READ_DEVICE_GONE) {
            DebugLog("QueryDeviceVersion: controller removed\n");
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            DebugLog("QueryDeviceVersion: no version reply in %u ms\n",
                     m_Timings.versionQueryLimitMs);
            break;
        }
    }
}

void CUpdateDlg::DispatchFrame(const uint8_t* frame, uint8_t /*envelopeLength*/) {
    if (frame[0] != 0) {
        return;
    }
    const uint8_t type = frame[1];
    if (type == FT_VERIFY_ID) {
        AcceptVerificationId(frame + FRAME_HEADER_SIZE, LoadLe16(frame + 2));
        DebugLog("verification id OK\n");
        if (g_ReportMode == 1) {
            if (!SelectFirmware()) {
                StopUpdate();
            }
        } else {
            StopUpdate();
            const std::string text = FormatText("%s\n", LoadText(TXT_BOOT_MODE_FAILURE).c_str());
            DebugLogText(text);
            m_View.MessageBox(text, LoadText(TXT_CAPTION), MessageBoxButtons::Ok);
        }
    } else if (type == FT_COMMAND) {
        HandleCommandReply(frame + FRAME_HEADER_SIZE);
    }
}

BOOL CUpdateDlg::AcceptVerificationId(const uint8_t* record, uint16_t /*bodyLength*/) {
    // A row-1 controller's record carries no serial the host takes; m_DevSerial keeps what an
    // earlier row-2 or block-protocol controller of this run left there.
    if (g_ConnectedDevice.Load() == g_SupportedDevices[SUPPORTED_ROW_1]) {
        return TRUE;
    }
    for (int i = 0; i < 3; ++i) {
        m_DevSerial[i] = LoadLe32(record + 4 * i);
    }
    g_FirmwareType = LoadLe32(record + 36);
    DebugLog("firmware type %d\n", static_cast<int>(g_FirmwareType.load()));
    DebugLog("serial %x %x %x\n", LoadLe32(record + 0), LoadLe32(record + 4), LoadLe32(record + 8));
    DebugLog("serial %x %x %x\n", LoadLe32(record + 12), LoadLe32(record + 16),
             LoadLe32(record + 20));
    return TRUE;
}
