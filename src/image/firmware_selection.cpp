// The user picks an image and confirms it; for the framed protocol the begin frame goes out.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "text/texts.h"
#include "app/update_dlg.h"
#include "base/debug_log.h"
#include "base/format_text.h"
#include "base/utf8_path.h"
#include "base/win_bool.h"
#include "device/supported_devices.h"
#include "image/image_load.h"
#include "image/image_scan.h"

namespace {

std::string CurrentFolder() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string() : Utf8FromPath(folder);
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

// The device's version as the confirmation shows it. A controller that reports no version
// (0xFFFFFFFF), or has not answered, shows as 0.00, as the block protocol's information query
// already takes it, rather than as the digits of a word that is no version at all.
uint32_t ConfirmedDeviceVersion(uint32_t version, bool known) {
    return !known || version == DEV_VERSION_NONE ? 0 : version;
}

}  // namespace

int CUpdateDlg::SelectFirmware() {
    const std::string filter = LoadText(TXT_FILE_TYPE) + "(*.dat)|*.dat||";
    const std::optional<std::string> chosen = m_View.ChooseFile(filter, CurrentFolder());
    if (!chosen) {
        EndUpdate(UpdateEnd::Cancelled);
        return FALSE;
    }
    m_FirmwarePath = *chosen;

    // Read once, here: the confirmation shows what these bytes say, and these bytes are what
    // the controller gets, whatever happens to the file on disk afterwards.
    const ImageLoad load = LoadImageFile(m_FirmwarePath);
    if (!load.Ok()) {
        DebugLogText(ImageLoadSentence(load, m_FirmwarePath) + "\n");
        EndUpdate(UpdateEnd::ImageRefused);
        return FALSE;
    }
    m_Image = load.bytes;
    const uint64_t fileLength = m_Image->size();
    const uint32_t got =
        static_cast<uint32_t>(std::min<uint64_t>(fileLength, FIRMWARE_HEADER_SIZE));
    // A short file leaves the header bytes it did not fill as they were.
    m_FileHeader.Load(m_Image->data(), got);
    m_Section = SectionInfo::From(m_FileHeader);
    m_BytesSent = 0;

    const std::string text = ConfirmationText(m_FileHeader.dwVersion,
                       ConfirmedDeviceVersion(m_DevVersion.load(), m_bDevVersionKnown.load()));
    if (m_View.MessageBox(text, LoadText(TXT_CAPTION), MessageBoxButtons::OkCancel) ==
        MessageBoxAnswer::Cancel) {
        DebugLog("MessageBox == IDCANCEL\n");
        EndUpdate(UpdateEnd::Cancelled);
        return FALSE;
    }

    if (!g_bBlockProtocol) {
        // The framed transfer trusts dwLength: an empty section would divide the progress by
        // zero, and a file that ends before its section would leave the controller asking for
        // data that never comes. Such an image is refused before the begin frame goes out.
        if (!FramedSectionFits(m_Section.dwLength, fileLength)) {
            DebugLog("update file refused: length 0x%x, file %llu bytes\n", m_Section.dwLength,
                     static_cast<unsigned long long>(fileLength));
            EndUpdate(UpdateEnd::ImageRefused);
            m_bEndShownInBox = true;
            m_View.MessageBox(FormatText("%s\n", LoadText(TXT_UPDATE_FAILED).c_str()),
                              LoadText(TXT_CAPTION), MessageBoxButtons::Ok);
            return FALSE;
        }
        // Whatever the controller sent while the user chose (a repeated verification id, a
        // stray reply) answers nothing the begin frame asks.
        if (!DrainFramedInput()) {
            return FALSE;
        }
    }

    m_Hid.SetReadTimeout(HID_READ_TIMEOUT_TRANSFER);
    if (!g_bBlockProtocol) {
        g_UpdateState = UPDATE_STATE_BEGIN_SENT;
        NoteControllerTouched();
        if (!SendBeginFrame()) {
            g_UpdateState = UPDATE_STATE_IDLE;
            FailUnsentFrame();
            return FALSE;
        }
        DebugLog("desVersion is %d\n", static_cast<int>(m_FileHeader.dwVersion));
    }
    return TRUE;
}

uint32_t CUpdateDlg::ScanImageSections() {
    return m_Image ? ::ScanImageSections(*m_Image) : 0;
}
