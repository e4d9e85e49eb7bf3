// The user picks an image and confirms it; for the framed protocol the begin frame goes out.
#include <filesystem>
#include <system_error>

#include "app/texts.h"
#include "app/update_dlg.h"
#include "base/debug_log.h"
#include "base/format_text.h"
#include "device/supported_devices.h"
#include "image/image_scan.h"

namespace {

std::string CurrentFolder() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string() : folder.string();
}

std::string ConfirmationText(uint32_t imageVersion, uint32_t deviceVersion) {
    const std::string fw = LoadText(TXT_FW);
    const std::string current = LoadText(TXT_CURRENT_IS);
    const double fv = (imageVersion & 0xFFFF) / 100.0;
    const int fb = static_cast<int>(imageVersion >> 16);
    const double dv = (deviceVersion & 0xFFFF) / 100.0;
    const int db = static_cast<int>(deviceVersion >> 16);
    if (fb == 0 && db == 0) {
        return FormatText("%s %.02f %s %.02f\n", fw.c_str(), fv, current.c_str(), dv);
    }
    if (db == 0) {
        return FormatText("%s %.02f beta%d %s %.02f\n", fw.c_str(), fv, fb, current.c_str(), dv);
    }
    if (fb == 0) {
        return FormatText("%s %.02f %s %.02f beta%d\n", fw.c_str(), fv, current.c_str(), dv, db);
    }
    return FormatText("%s %.02f beta%d %s %.02f beta%d\n", fw.c_str(), fv, fb, current.c_str(), dv,
                      db);
}

}  // namespace

BOOL CUpdateDlg::SelectFirmware() {
    const std::string filter = LoadText(TXT_FILE_TYPE) + "(*.dat)|*.dat||";
    const std::optional<std::string> chosen = m_View.ChooseFile(filter, CurrentFolder());
    if (!chosen) {
        return FALSE;
    }
    m_FirmwarePath = *chosen;

    if (!m_FirmwareFile.Open(m_FirmwarePath)) {
        return FALSE;
    }
    const uint64_t fileLength = m_FirmwareFile.Length();
    uint8_t header[FIRMWARE_HEADER_SIZE];
    const uint32_t got = m_FirmwareFile.Read(header, sizeof header);
    m_FirmwareFile.Close();
    // A short file leaves the header bytes it did not fill as they were.
    m_FileHeader.Load(header, got);
    m_Section = SectionInfo::From(m_FileHeader);
    m_BytesSent = 0;

    const std::string text = ConfirmationText(m_FileHeader.dwVersion, g_DevVersion.load());
    if (m_View.MessageBox(text, LoadText(TXT_CAPTION), MessageBoxButtons::OkCancel) ==
        MessageBoxAnswer::Cancel) {
        DebugLog("MessageBox == IDCANCEL\n");
        return FALSE;
    }

    if (!g_bBlockProtocol) {
        // The framed transfer trusts dwLength: an empty section would divide the progress by
        // zero, and a file that ends before its section would leave the controller asking for
        // data that never comes. Such an image is refused before the begin frame goes out.
        const uint64_t needed = uint64_t{FIRMWARE_HEADER_SIZE} + m_Section.dwLength;
        if (m_Section.dwLength == 0 || fileLength < needed) {
            DebugLog("update file refused: length 0x%x, file %llu bytes\n", m_Section.dwLength,
                     static_cast<unsigned long long>(fileLength));
            m_View.MessageBox(FormatText("%s\n", LoadText(TXT_UPDATE_FAILED).c_str()),
                              LoadText(TXT_CAPTION), MessageBoxButtons::Ok);
            return FALSE;
        }
    }

    m_Hid.SetReadTimeout(HID_READ_TIMEOUT_TRANSFER);
    if (!g_bBlockProtocol) {
        g_UpdateState = UPDATE_STATE_BEGIN_SENT;
        SendBeginFrame();
        DebugLog("desVersion is %d\n", static_cast<int>(m_FileHeader.dwVersion));
    }
    return TRUE;
}

uint32_t CUpdateDlg::ScanImageSections() { return ::ScanImageSections(m_FirmwareFile, m_FirmwarePath); }
