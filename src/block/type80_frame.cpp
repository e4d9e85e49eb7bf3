// The one fixed frame a report-mode-2 controller is sent at start-up and from timer 1.
#include "app/update_dlg.h"
#include "device/supported_devices.h"

int SendType80Frame() {
    if (g_ReportMode != 2) {
        return 0;
    }
    CUpdateDlg* dlg = g_pMainDlg;
    if (!dlg->m_Hid.OpenHid()) {
        return 0;
    }
    // Envelope length 5 and the frame 00 50 01 00 00; its last two bytes come from the report's
    // zero fill.
    const uint8_t bytes[4] = {5, 0, 0x50, 1};
    return dlg->m_Hid.WriteHid(bytes, sizeof bytes) != 0 ? 1 : 0;
}
