// The dialog's side of the file choice and confirmation: what it keeps of the chosen image, and,
// for the framed protocol, the begin frame that a confirmed choice sends at once.
#include "app/update_dlg.h"
#include "base/win_bool.h"
#include "device/supported_devices.h"
#include "image/firmware_selection.h"

int CUpdateDlg::SelectFirmware() {
    const std::optional<FirmwareChoice> choice =
        ChooseFirmware(*this, m_DevVersion.load(), m_bDevVersionKnown.load(), m_FileHeader);
    if (!choice) {
        return FALSE;
    }
    m_FirmwarePath = choice->path;
    if (!choice->image) {
        return FALSE;
    }
    m_Image = choice->image;
    m_FileHeader = choice->header;
    m_Section = SectionInfo::From(m_FileHeader);
    m_BytesSent = 0;
    if (!choice->confirmed) {
        return FALSE;
    }
    if (!m_Hid.m_bBlockProtocol) {
        return BeginFramedTransfer() ? TRUE : FALSE;
    }
    m_Hid.SetReadTimeout(HID_READ_TIMEOUT_TRANSFER);
    return TRUE;
}
