// The transfer that the controller's command replies drive, and the two ways an update ends.
#include "base/debug_log.h"
#include "base/format_text.h"
#include "base/little_endian.h"
#include "device/hid.h"
#include "framed/frame_format.h"
#include "framed/framed_session.h"
#include "image/image_scan.h"
#include "session/unsent_report_end.h"
#include "text/texts.h"

namespace {

constexpr uint32_t kImageDataOffset = 28;  // behind the first section header

}  // namespace

bool CFramedSession::BeginFramedTransfer(const FirmwareChoice& choice) {
    // The framed transfer trusts dwLength: an empty section would divide the progress by zero,
    // and a file that ends before its section would leave the controller asking for data that
    // never comes. Such an image is refused before the begin frame goes out.
    m_Image = choice.image;
    m_Section = SectionInfo::From(choice.header);
    m_BytesSent = 0;
    const uint64_t fileLength = m_Image->size();
    if (!FramedSectionFits(m_Section.dwLength, fileLength)) {
        DebugLog("update file refused: length 0x%x, file %llu bytes\n", m_Section.dwLength,
                 static_cast<unsigned long long>(fileLength));
        m_Host.EndUpdate(UpdateEnd::ImageRefused);
        ShowFailureBox();
        return false;
    }
    // Whatever the controller sent while the user chose (a repeated verification id, a stray
    // reply) answers nothing the begin frame asks.
    if (!DrainFramedInput()) {
        return false;
    }
    m_Link.SetReadTimeout(HID_READ_TIMEOUT_TRANSFER);
    m_UpdateState = UPDATE_STATE_BEGIN_SENT;
    m_bBeginSent = true;
    m_Host.NoteControllerTouched();
    if (!SendBeginFrame(m_Section)) {
        m_UpdateState = UPDATE_STATE_IDLE;
        FailUnsentFrame();
        return false;
    }
    DebugLog("desVersion is %d\n", static_cast<int>(choice.header.dwVersion));
    return true;
}

void CFramedSession::HandleCommandReply(const uint8_t* command) {
    switch (command[0]) {
        case CMD_VERSION: {
            const uint32_t version = LoadLe32(command + 3);
            m_Identity.version = version;
            m_Identity.versionKnown = true;
            DebugLog("cur_devVersion 0x%x\n", version);
            if (version == DEV_VERSION_NONE) {
                m_Host.View().MessageBox(FormatText("%s", LoadText(TXT_INSTRUCTIONS).c_str()),
                                  LoadText(TXT_CAPTION), MessageBoxButtons::Ok);
                return;
            }
            const uint32_t low = version & 0xFFFF;
            const uint32_t high = version >> 16;
            const std::string title = LoadText(TXT_CAPTION);
            if (high != 0) {
                m_Host.View().SetCaption(FormatText("%s(GamePad V%0.2f beta%d)", title.c_str(), low / 100.0,
                                             static_cast<int>(high)));
            } else {
                m_Host.View().SetCaption(FormatText("%s(GamePad V%0.2f)", title.c_str(), version / 100.0));
            }
            return;
        }
        case CMD_ACK:
            break;
        case CMD_ERROR_21:
        case CMD_ERROR_24:
            m_Host.EndUpdate(UpdateEnd::Refused);
            FailUpdate();
            return;
        default:
            return;
    }

    switch (m_UpdateState.load()) {
        case UPDATE_STATE_BEGIN_SENT: {
            if (!DrainFramedInput()) {
                FailUpdate();
                return;
            }
            // The bytes confirmed by the user, loaded when the image was chosen.
            m_FirmwareFile.Open(m_Image);
            m_UpdateState = UPDATE_STATE_SENDING;
            m_FirmwareFile.Seek(kImageDataOffset);
            const uint32_t n = m_FirmwareFile.Read(m_TransferBuf, DATA_CHUNK);
            if (!SendDataFrame(m_TransferBuf, static_cast<int>(n))) {
                FailUnsentFrame();
                return;
            }
            DebugLog("Application serial 0x%x 0x%x 0x%x\n", m_Identity.appSerial[0],
                     m_Identity.appSerial[1], m_Identity.appSerial[2]);
            DebugLog("update file is 0x%x\n", m_Section.dwLength);
            m_BytesSent += n;
            m_Host.View().StartTimer(TIMER_TYPE80, TIMER_TYPE80_PERIOD_MS);
            return;
        }
        case UPDATE_STATE_SENDING: {
            if (!DrainFramedInput()) {
                FailUpdate();
                return;
            }
            const uint32_t n = m_FirmwareFile.Read(m_TransferBuf, DATA_CHUNK);
            // The image was checked to hold the whole section when it was chosen, so this cannot
            // happen; were it to, no reply could ever finish the update.
            if (n == 0 && m_BytesSent < m_Section.dwLength) {
                DebugLog("update file ended after 0x%x of 0x%x bytes\n", m_BytesSent,
                         m_Section.dwLength);
                m_Host.EndUpdate(UpdateEnd::ImageRefused);
                FailUpdate();
                return;
            }
            if (!SendDataFrame(m_TransferBuf, static_cast<int>(n))) {
                FailUnsentFrame();
                return;
            }
            m_BytesSent += n;
            DebugLog("\nSET_FIRMWARE_DATA read_pos %d offset 0x%x\n\n", static_cast<int>(n),
                     m_BytesSent);
            const uint32_t length = m_Section.dwLength;
            m_Host.ShowProgress(length != 0 ? m_BytesSent * 100u / length : 100u);
            if (m_BytesSent < length) {
                return;
            }
            m_FirmwareFile.Close();
            if (!SendAppSerial()) {
                FailUnsentFrame();
                return;
            }
            DebugLog("update successful\n");
            m_UpdateState = UPDATE_STATE_FINISHED;
            m_Host.View().EnableUpdateButton(true);
            return;
        }
        case UPDATE_STATE_FINISHED: {
            // App_Serial has no answer of its own: a controller that refuses it says so with an
            // error reply right behind its answer to the last chunk, and that must be seen before
            // the end frame turns the update into a success.
            if (!DrainFramedInput(m_Host.Timings().framedEndSettleMs)) {
                FailUpdate();
                return;
            }
            const bool endSent = SendFirmwarePacket(CMD_END, nullptr, 0) != 0;
            m_UpdateState = UPDATE_STATE_IDLE;
            // Without the end frame the controller does not take the image as finished.
            if (!endSent) {
                FailUnsentFrame();
                return;
            }
            // The end frame has no answer either; a controller that refuses it says so at once.
            // One that leaves the bus now may simply be restarting into its new firmware.
            if (!DrainFramedInput(m_Host.Timings().framedEndSettleMs, false)) {
                FailUpdate();
                return;
            }
            m_Host.View().KillTimer(TIMER_TYPE80);
            m_bDone = true;
            m_Host.EndUpdate(UpdateEnd::Upgraded);
            m_Host.View().MessageBox(FormatText("\n %s \n", LoadText(TXT_UPGRADED).c_str()),
                              LoadText(TXT_CAPTION), MessageBoxButtons::Ok);
            m_Host.View().ShowDoneNotice(true);
            m_Host.ResetProgress();
            return;
        }
        default:
            // Idle: no update of this worker is waiting for a step.
            return;
    }
}

void CFramedSession::StopUpdate() {
    m_FirmwareFile.Close();
    m_Host.View().KillTimer(TIMER_TYPE80);
    m_bDone = true;
}

void CFramedSession::FailUnsentFrame() {
    m_Host.EndUpdate(UnsentReportEnd(m_Link));
    FailUpdate();
}

void CFramedSession::ShowFailureBox() {
    m_Host.View().MessageBox(FormatText("%s\n", LoadText(TXT_UPDATE_FAILED).c_str()),
                             LoadText(TXT_CAPTION), MessageBoxButtons::Ok);
}

void CFramedSession::FailUpdate() {
    StopUpdate();
    ShowFailureBox();
    if (m_Controller.found) {
        m_Host.View().EnableUpdateButton(true);
    }
}
