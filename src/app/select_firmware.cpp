// The dialog's side of the file choice and confirmation: what it keeps of the chosen image. What
// a confirmed choice starts is the protocol session's.
#include "app/update_dlg.h"
#include "base/win_bool.h"

int CUpdateDlg::SelectFirmware() {
    const std::optional<FirmwareChoice> choice = ChooseFirmware(
        *this, m_Identity.version.load(), m_Identity.versionKnown.load(), m_FileHeader,
        m_ImageLoader);
    if (!choice) {
        return FALSE;
    }
    m_FirmwarePath = choice->path;
    if (!choice->image) {
        return FALSE;
    }
    m_Image = choice->image;
    m_FileHeader = choice->header;
    if (!choice->confirmed) {
        return FALSE;
    }
    // The framed session sets the transfer's read bound itself, once it has cleared away what
    // came while the user chose.
    if (m_Hid.m_bBlockProtocol) {
        m_Hid.SetReadTimeout(HID_READ_TIMEOUT_TRANSFER);
    }
    return TRUE;
}

std::optional<FirmwareChoice> CUpdateDlg::SelectConfirmedFirmware() {
    if (!SelectFirmware()) {
        return std::nullopt;
    }
    return FirmwareChoice{m_FirmwarePath, m_Image, m_FileHeader, true};
}
