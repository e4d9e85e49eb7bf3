// The acknowledged requests of the block protocol. Each sends its request, then reads replies
// into g_RxReport until one acknowledges it or its tries are used up. None of them logs or shows
// anything: the query and the driver decide what the user sees.
#include <algorithm>
#include <cstring>

#include "app/update_dlg.h"
#include "base/little_endian.h"
#include "block/block_packet.h"

namespace {

// A start is re-sent after every reply that is not an acknowledgement; this many such tries in a
// row give up. A busy reply starts the count again, so a device that keeps saying it is busy is
// waited for.
constexpr uint32_t kStartTries = 10;
constexpr uint32_t kWriteReads = 50;
constexpr uint32_t kInfoReads = 5;

uint32_t ReadReply(CUpdateDlg& dlg) {
    return dlg.m_Hid.ReadHid(g_RxReport, BLOCK_REPLY_SIZE);
}

}  // namespace

int SendBlockPacket(const uint8_t* data, uint32_t requestedLength, uint32_t address, uint32_t total,
                    uint16_t command, uint16_t parameter) {
    CUpdateDlg* dlg = g_pMainDlg;
    const BlockPacket packet =
        BuildBlockPacket(data, requestedLength, address, total, command, parameter);
    return dlg->m_Hid.WriteHid(packet.bytes, packet.size);
}

bool CUpdateDlg::BlockStart(uint16_t command, uint32_t address, uint32_t length) {
    const uint32_t total = BlockStartTotal(length);
    SendBlockPacket(nullptr, 0, address, total, command, 0);
    Pause(m_Timings.blockStartPauseMs);
    uint32_t tries = 0;
    while (true) {
        const uint32_t code = ReadReply(*this);
        const BlockReplyKind kind = ClassifyBlockReply(code, g_RxReport, command);
        if (kind == BlockReplyKind::Acknowledgement) {
            return true;
        }
        if (kind == BlockReplyKind::Busy) {
            tries = 0;
        }
        // The device may have missed the request (it may have been erasing): ask again.
        SendBlockPacket(nullptr, 0, address, total, command, 0);
        Pause(m_Timings.blockStartPauseMs);
        if (++tries == kStartTries) {
            return false;
        }
    }
}

bool CUpdateDlg::BlockWrite(const uint8_t* data, uint32_t address, uint32_t length, uint32_t total,
                            bool imageData) {
    const uint16_t command = imageData ? BLOCK_CMD_WRITE_DATA : BLOCK_CMD_WRITE;
    SendBlockPacket(data, length, address | g_AddrFlag.load(), total, command, 0);
    // Sent once: repeating a block is the driver's decision, which knows what the block was.
    for (uint32_t read = 0; read < kWriteReads; ++read) {
        Pause(m_Timings.blockWritePauseMs);
        const uint32_t code = ReadReply(*this);
        if (ClassifyBlockReply(code, g_RxReport, command) == BlockReplyKind::Acknowledgement) {
            return true;
        }
    }
    return false;
}

bool CUpdateDlg::BlockReadInfo(uint8_t* destination, uint32_t count) {
    SendBlockPacket(nullptr, BLOCK_MAX_DATA, g_AddrFlag.load(), BLOCK_MAX_DATA, BLOCK_CMD_READ_INFO,
                    0);
    for (uint32_t read = 0; read < kInfoReads; ++read) {
        const uint32_t code = ReadReply(*this);
        if (code != HID_READ_OK) {
            // Nothing came: the request may have been lost, so a bare one follows. A reply that
            // did come but was not the record is only skipped, since the record may be next.
            Pause(m_Timings.blockInfoRetryPauseMs);
            SendBlockPacket(nullptr, 0, 0, 0, BLOCK_CMD_READ_INFO, 0);
            continue;
        }
        if (ClassifyBlockReply(code, g_RxReport, BLOCK_CMD_READ_INFO) ==
            BlockReplyKind::Acknowledgement) {
            std::memcpy(destination, g_RxReport + BLOCK_REPLY_DATA,
                        std::min(count, BLOCK_MAX_DATA));
            return true;
        }
    }
    return false;
}

bool CUpdateDlg::BlockFinish() {
    SendBlockPacket(nullptr, 0, 0, 0, BLOCK_CMD_FINISH, 0);
    const uint32_t code = ReadReply(*this);
    return ClassifyBlockReply(code, g_RxReport, BLOCK_CMD_FINISH) ==
           BlockReplyKind::Acknowledgement;
}

bool CUpdateDlg::BlockSendAppSerial() {
    DeriveAppSerial();
    uint8_t bytes[12];
    for (int i = 0; i < 3; ++i) {
        StoreLe32(bytes + 4 * i, m_AppSerial[i]);
    }
    return BlockWrite(bytes, g_BlockInfo[0].SerialAddr(), sizeof bytes, sizeof bytes, false);
}

bool CUpdateDlg::BlockCommit(uint32_t address) {
    uint8_t bytes[4];
    StoreLe32(bytes, m_Section.dwVersion);
    return BlockWrite(bytes, address, sizeof bytes, sizeof bytes, false);
}
