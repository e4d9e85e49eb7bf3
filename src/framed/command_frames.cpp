// Building and sending the host's frames.
#include <algorithm>
#include <cstring>

#include "base/debug_log.h"
#include "base/little_endian.h"
#include "framed/frame_format.h"
#include "framed/framed_session.h"

int CFramedSession::WriteEnveloped(const uint8_t* frame, size_t size) {
    // m_TxFrame holds the envelope's length byte and at most 63 frame bytes. Only the session's
    // thread sends, so the buffer needs no lock of its own.
    size = std::min(size, sizeof m_TxFrame - 1);
    m_TxFrame[0] = static_cast<uint8_t>(size);
    std::memcpy(m_TxFrame + 1, frame, size);
    return m_Link.WriteHid(m_TxFrame, static_cast<uint8_t>(size + 1));
}

int CFramedSession::SendFirmwarePacket(uint8_t command, const uint8_t* payload, int length) {
    const std::vector<uint8_t> frame = BuildCommandFrame(command, payload, length);
    NoteStepSent();
    if (command != CMD_DATA) {
        DebugLog("SendFirmwarePacket cmd %d\n", command);
        return WriteEnveloped(frame.data(), frame.size()) != 0 ? 1 : 0;
    }
    // Command 0 goes out in pieces of at most 39 frame bytes, each in a report of its own with
    // its own length byte; a full 32-byte chunk makes exactly one piece.
    size_t offset = 0;
    size_t remaining = frame.size();
    while (remaining > 0) {
        const size_t piece = std::min<size_t>(remaining, MAX_PIECE);
        if (!WriteEnveloped(frame.data() + offset, piece)) {
            DebugLog("WriteHid error\n");
            return 0;
        }
        remaining -= piece;
        offset += piece;
        DebugLog("WriteHid %d btye sucessful\n", static_cast<int>(piece));
    }
    return 1;
}

int CFramedSession::SendShortFrame(uint8_t type, uint8_t value) {
    // A read-failed frame is the loop's answer to silence, not a step of the update.
    if (type != FT_RECV_FAILED) {
        NoteStepSent();
    }
    const std::vector<uint8_t> frame = BuildShortFrame(type, value);
    return WriteEnveloped(frame.data(), frame.size());
}

bool CFramedSession::SendBeginFrame(const SectionInfo& section) {
    // Bytes 12 to 27 carry nothing the controllers are known to read: zero.
    uint8_t record[BEGIN_RECORD_SIZE] = {};
    StoreLe32(record + 0, section.dwVersion);
    StoreLe32(record + 4, section.dwAddress);
    StoreLe32(record + 8, section.dwLength);
    return SendFirmwarePacket(CMD_BEGIN, record, sizeof record) != 0;
}

bool CFramedSession::SendDataFrame(const uint8_t* data, int n) {
    return SendFirmwarePacket(CMD_DATA, data, n) != 0;
}

bool CFramedSession::SendAppSerial() {
    m_Identity.DeriveAppSerial();
    const uint32_t* appSerial = m_Identity.appSerial;
    uint8_t payload[12];
    for (int i = 0; i < 3; ++i) {
        StoreLe32(payload + 4 * i, appSerial[i]);
    }
    const bool sent = SendFirmwarePacket(CMD_APP_SERIAL, payload, sizeof payload) != 0;
    DebugLog("App_Serial 0x%x 0x%x 0x%x\n", appSerial[0], appSerial[1], appSerial[2]);
    return sent;
}
