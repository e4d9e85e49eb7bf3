// The acknowledged requests of the block protocol. Each settles the request before it
// (block_exchange.cpp), sends its request, then reads replies into g_RxReport until one answers
// it or its tries are used up. None of them shows anything: the query and the driver decide what
// the user sees. Why one returned false is BlockFailure().
#include <algorithm>
#include <cstring>
#include <optional>

#include "app/update_dlg.h"
#include "base/debug_log.h"
#include "base/little_endian.h"
#include "block/block_packet.h"

namespace {

// A start is re-sent after every reply that is not an acknowledgement; this many such tries in a
// row give up. A busy reply starts the count again (up to blockStartBusyLimit in a row).
constexpr uint32_t kStartTries = 10;
constexpr uint32_t kWriteReads = 50;
constexpr uint32_t kInfoReads = 5;

}  // namespace

int SendBlockPacket(const uint8_t* data, uint32_t requestedLength, uint32_t address, uint32_t total,
                    uint16_t command, uint16_t parameter) {
    CUpdateDlg* dlg = g_pMainDlg;
    const BlockPacket packet =
        BuildBlockPacket(data, requestedLength, address, total, command, parameter);
    return dlg->m_Hid.WriteHid(packet.bytes, packet.size);
}

bool CUpdateDlg::BlockStart(uint16_t command, uint32_t address, uint32_t length) {
    if (!BeginBlockRequest()) {
        return false;
    }
    const uint32_t total = BlockStartTotal(length);
    if (!SendBlockAttempt(nullptr, 0, address, total, command)) {
        return false;
    }
    if (!Pause(m_Timings.blockStartPauseMs)) {
        return FailBlock(WaitInterruption());
    }
    uint32_t tries = 0;
    uint32_t busyInARow = 0;
    while (true) {
        // Every send of this start asks for the same thing, so an acknowledgement of any of them
        // means the section was started.
        switch (ReadBlockAnswer(command)) {
            case BlockAnswer::Acknowledged:
                return true;
            case BlockAnswer::Removed:
                return FailBlock(UpdateEnd::Removed);
            case BlockAnswer::Stopped:
                return FailBlock(UpdateEnd::Stopped);
            case BlockAnswer::Refused:
                DebugLog("block start refused\n");
                return FailBlock(UpdateEnd::Refused);
            case BlockAnswer::Busy:
                tries = 0;
                if (++busyInARow >= m_Timings.blockStartBusyLimit) {
                    DebugLog("block start still busy after %u replies\n", busyInARow);
                    return FailBlock(UpdateEnd::NoAnswer);
                }
                break;
            case BlockAnswer::NoAnswer:
            case BlockAnswer::Other:
                busyInARow = 0;
                break;
        }
        // The device may have missed the request (it may have been erasing): ask again.
        if (!SendBlockAttempt(nullptr, 0, address, total, command)) {
            return false;
        }
        if (!Pause(m_Timings.blockStartPauseMs)) {
            return FailBlock(WaitInterruption());
        }
        if (++tries == kStartTries) {
            DebugLog("block start not acknowledged\n");
            return FailBlock(UpdateEnd::NoAnswer);
        }
    }
}

namespace {

uint16_t WriteCommand(bool imageData) { return imageData ? BLOCK_CMD_WRITE_DATA : BLOCK_CMD_WRITE; }

}  // namespace

bool CUpdateDlg::BlockWrite(const uint8_t* data, uint32_t address, uint32_t length, uint32_t total,
                            bool imageData) {
    if (!BeginBlockRequest()) {
        return false;
    }
    const uint16_t command = WriteCommand(imageData);
    if (!SendBlockAttempt(data, length, address | g_AddrFlag.load(), total, command)) {
        return false;
    }
    // What an answer means for this write: decided (the result) or not yet.
    auto decided = [this](BlockAnswer answer) -> std::optional<bool> {
        switch (answer) {
            case BlockAnswer::Acknowledged:
                return true;
            case BlockAnswer::Removed:
                return FailBlock(UpdateEnd::Removed);
            case BlockAnswer::Stopped:
                return FailBlock(UpdateEnd::Stopped);
            case BlockAnswer::Refused:
                return FailBlock(UpdateEnd::Refused);
            default:
                return std::nullopt;
        }
    };
    // Sent once: repeating a block is the driver's decision, which knows what the block was.
    for (uint32_t read = 0; read < kWriteReads; ++read) {
        if (!Pause(m_Timings.blockWritePauseMs)) {
            return FailBlock(WaitInterruption());
        }
        if (const std::optional<bool> result = decided(ReadBlockAnswer(command))) {
            return *result;
        }
    }
    // An answer that comes after the host's wait still says what became of the write, and it
    // must not be left to be taken for the answer to the next request: wait a while longer.
    for (uint32_t waited = 0; waited < m_Timings.blockSettleMs;) {
        const uint32_t slice = std::min<uint32_t>(50, m_Timings.blockSettleMs - waited);
        const std::optional<bool> result = decided(ReadBlockAnswer(command, slice));
        waited += slice;
        if (result) {
            if (*result) {
                DebugLog("write to 0x%x acknowledged late\n", address | g_AddrFlag.load());
            }
            return *result;
        }
    }
    // Waited long enough: an answer still to come is taken as lost.
    m_BlockOwed = 0;
    return FailBlock(UpdateEnd::NoAnswer);
}

bool CUpdateDlg::BlockReadInfo(uint8_t* destination, uint32_t count) {
    if (!BeginBlockRequest(m_Timings.blockInfoQuietMs)) {
        return false;
    }
    // The retry asks for the same record as the request it repeats: the address selects it.
    const uint32_t address = g_AddrFlag.load();
    if (!SendBlockAttempt(nullptr, BLOCK_MAX_DATA, address, BLOCK_MAX_DATA, BLOCK_CMD_READ_INFO)) {
        return false;
    }
    for (uint32_t read = 0; read < kInfoReads; ++read) {
        switch (ReadBlockAnswer(BLOCK_CMD_READ_INFO)) {
            case BlockAnswer::Acknowledged:
                std::memcpy(destination, g_RxReport + BLOCK_REPLY_DATA,
                            std::min(count, BLOCK_MAX_DATA));
                return true;
            case BlockAnswer::Removed:
                return FailBlock(UpdateEnd::Removed);
            case BlockAnswer::Stopped:
                return FailBlock(UpdateEnd::Stopped);
            case BlockAnswer::Refused:
                return FailBlock(UpdateEnd::Refused);
            case BlockAnswer::NoAnswer:
                // Nothing came: the request may have been lost, so it is asked again. A reply
                // that did come but was not the record is only skipped, since the record may be
                // next.
                if (!Pause(m_Timings.blockInfoRetryPauseMs)) {
                    return FailBlock(WaitInterruption());
                }
                if (!SendBlockAttempt(nullptr, BLOCK_MAX_DATA, address, BLOCK_MAX_DATA,
                                      BLOCK_CMD_READ_INFO)) {
                    return false;
                }
                break;
            default:
                break;
        }
    }
    return FailBlock(UpdateEnd::NoAnswer);
}

bool CUpdateDlg::BlockFinish() {
    // Everything is committed when the finish goes out: a stop now changes nothing.
    if (!BeginBlockRequest(0, true)) {
        return false;
    }
    const bool acknowledged = SendBlockAttempt(nullptr, 0, 0, 0, BLOCK_CMD_FINISH) &&
                              ReadBlockAnswer(BLOCK_CMD_FINISH) == BlockAnswer::Acknowledged;
    // The finish's own answer decides nothing (the device has all it needs once the last commit
    // was acknowledged); only a failure found before it was sent is one.
    m_BlockFailure = UpdateEnd::None;
    return acknowledged;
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
