// The acknowledged requests of the block protocol. Each settles the request before it
// (block_exchange.cpp), sends its request, then reads replies into m_RxReport until one answers
// it or its tries are used up. None of them shows anything: the query and the driver decide what
// the user sees. Why one returned false is BlockFailure().
#include <algorithm>
#include <cstring>
#include <optional>

#include "base/debug_log.h"
#include "base/little_endian.h"
#include "block/block_packet.h"
#include "block/block_session.h"

namespace {

// A start is sent again after every reply that is not an acknowledgement, and after every pause
// that brought none; this many such tries in a row give up. A busy reply starts the count again,
// without limit: a controller that says it is busy is alive and getting ready (an erase of a large
// range takes seconds), and only the user's stop or a removal ends that wait.
constexpr uint32_t kStartTries = 10;
constexpr uint32_t kWriteReads = 50;
constexpr uint32_t kInfoReads = 5;

// Why a request that was tried and never acknowledged failed, from its last try: the controller
// refused it, did not take it, or did not answer.
UpdateEnd UnacknowledgedEnd(bool refused, bool notTaken) {
    if (refused) {
        return UpdateEnd::Refused;
    }
    return notTaken ? UpdateEnd::WriteFailed : UpdateEnd::NoAnswer;
}

}  // namespace

CBlockSession::CBlockSession(IReportLink& link, IUpdateHost& host) : m_Link(link), m_Host(host) {}

int CBlockSession::SendBlockPacket(const uint8_t* data, uint32_t requestedLength, uint32_t address,
                                   uint32_t total, uint16_t command, uint16_t parameter) {
    const BlockPacket packet =
        BuildBlockPacket(data, requestedLength, address, total, command, parameter);
    return m_Link.WriteHid(packet.bytes, packet.size);
}

bool CBlockSession::BlockStart(uint16_t command, uint32_t address, uint32_t length) {
    m_bStartBusy = false;
    if (!BeginBlockRequest()) {
        return false;
    }
    const uint32_t total = BlockStartTotal(length);
    // What the latest try brought, for the end when the tries run out.
    bool refused = false;
    bool notTaken = false;
    uint32_t busyReplies = 0;
    auto send = [&] {
        const BlockSend sent = SendBlockAttempt(nullptr, 0, address, total, command);
        notTaken = sent == BlockSend::NotTaken;
        if (sent == BlockSend::Ended) {
            return false;
        }
        if (!m_Host.Pause(m_Host.Timings().blockStartPauseMs)) {
            return FailBlock(m_Host.WaitInterruption());
        }
        return true;
    };
    if (!send()) {
        return false;
    }
    uint32_t tries = 0;
    while (true) {
        // Every send of this start asks for the same thing, so an acknowledgement of any of them
        // means the section was started.
        const BlockAnswer answer = ReadBlockAnswer(command);
        m_bStartBusy = answer == BlockAnswer::Busy;
        refused = answer == BlockAnswer::Refused;
        switch (answer) {
            case BlockAnswer::Acknowledged:
                if (busyReplies != 0) {
                    DebugLog("block start acknowledged after %u busy replies\n", busyReplies);
                }
                return true;
            case BlockAnswer::Removed:
                return FailBlock(UpdateEnd::Removed);
            case BlockAnswer::Stopped:
                return FailBlock(UpdateEnd::Stopped);
            case BlockAnswer::EarlierRefused:
                return FailBlock(UpdateEnd::Refused);
            case BlockAnswer::Busy:
                tries = 0;
                ++busyReplies;
                break;
            case BlockAnswer::Refused:
                // Not an acknowledgement, and not final: the controller may refuse a start it
                // cannot take yet, and the same request is asked again.
                DebugLog("block start answered with status %u\n",
                         LoadLe16(m_RxReport + BLOCK_REPLY_STATUS));
                break;
            default:
                break;
        }
        // The device may have missed the request (it may have been erasing): ask again.
        if (!send()) {
            return false;
        }
        if (++tries == kStartTries) {
            DebugLog("block start not acknowledged\n");
            return FailBlock(UnacknowledgedEnd(refused, notTaken));
        }
    }
}

namespace {

uint16_t WriteCommand(bool imageData) { return imageData ? BLOCK_CMD_WRITE_DATA : BLOCK_CMD_WRITE; }

}  // namespace

bool CBlockSession::IsRepeatedBlockWrite(const std::vector<uint8_t>& packet) const {
    return !m_bLastBlockWriteAcked && packet == m_LastBlockWrite;
}

bool CBlockSession::BlockWrite(const uint8_t* data, uint32_t address, uint32_t length, uint32_t total,
                            bool imageData) {
    const uint16_t command = WriteCommand(imageData);
    const uint32_t wireAddress = address | m_AddrFlag;
    const BlockPacket packet = BuildBlockPacket(data, length, wireAddress, total, command, 0);
    std::vector<uint8_t> bytes(packet.bytes, packet.bytes + packet.size);
    // Asked again after its reads brought no acknowledgement: an answer to an earlier send of it
    // (a controller that took nothing for seconds while it erased answers late) acknowledges it
    // as well, and must not be drained away or counted against the next request.
    if (IsRepeatedBlockWrite(bytes)) {
        if (m_Host.StopRequested()) {
            return FailBlock(UpdateEnd::Stopped);
        }
        m_BlockFailure = UpdateEnd::None;
    } else if (!BeginBlockRequest()) {
        return false;
    }
    m_LastBlockWrite = std::move(bytes);
    m_bLastBlockWriteAcked = false;
    const BlockSend sent = SendBlockAttempt(data, length, wireAddress, total, command);
    if (sent == BlockSend::Ended) {
        return false;
    }
    bool refused = false;
    // What an answer means for this write: decided (the result) or not yet. A refusal of this
    // write is no acknowledgement, and the reads go on: what comes after it may still be one.
    auto decided = [&](BlockAnswer answer) -> std::optional<bool> {
        switch (answer) {
            case BlockAnswer::Acknowledged:
                m_bLastBlockWriteAcked = true;
                return true;
            case BlockAnswer::Removed:
                return FailBlock(UpdateEnd::Removed);
            case BlockAnswer::Stopped:
                return FailBlock(UpdateEnd::Stopped);
            case BlockAnswer::EarlierRefused:
                return FailBlock(UpdateEnd::Refused);
            case BlockAnswer::Refused:
                refused = true;
                return std::nullopt;
            default:
                return std::nullopt;
        }
    };
    // Sent once: repeating a block is the driver's decision, which knows what the block was.
    for (uint32_t read = 0; read < kWriteReads; ++read) {
        if (!m_Host.Pause(m_Host.Timings().blockWritePauseMs)) {
            return FailBlock(m_Host.WaitInterruption());
        }
        if (const std::optional<bool> result = decided(ReadBlockAnswer(command))) {
            return *result;
        }
    }
    // An answer that comes after the host's wait still says what became of the write, and it
    // must not be left to be taken for the answer to the next request: wait a while longer.
    for (uint32_t waited = 0; waited < m_Host.Timings().blockSettleMs;) {
        const uint32_t slice = std::min<uint32_t>(50, m_Host.Timings().blockSettleMs - waited);
        const std::optional<bool> result = decided(ReadBlockAnswer(command, slice));
        waited += slice;
        if (result) {
            if (*result) {
                DebugLog("write to 0x%x acknowledged late\n", wireAddress);
            }
            return *result;
        }
    }
    // The answer still owed is waited for again before the next request, or, should this write
    // be asked again, taken as the answer to that.
    return FailBlock(UnacknowledgedEnd(refused, sent == BlockSend::NotTaken));
}

bool CBlockSession::BlockReadInfo(uint8_t* destination, uint32_t count) {
    if (!BeginBlockRequest(m_Host.Timings().blockInfoQuietMs)) {
        return false;
    }
    // The retry asks for the same record as the request it repeats: the address selects it.
    const uint32_t address = m_AddrFlag;
    auto ask = [&] {
        return SendBlockAttempt(nullptr, BLOCK_MAX_DATA, address, BLOCK_MAX_DATA,
                                BLOCK_CMD_READ_INFO);
    };
    BlockSend sent = ask();
    if (sent == BlockSend::Ended) {
        return false;
    }
    bool refused = false;
    for (uint32_t read = 0; read < kInfoReads; ++read) {
        // A request the controller did not take cannot be answered: the try is a read that
        // brought nothing, without waiting for it.
        const BlockAnswer answer = sent == BlockSend::NotTaken
                                       ? BlockAnswer::NoAnswer
                                       : ReadBlockAnswer(BLOCK_CMD_READ_INFO);
        refused = answer == BlockAnswer::Refused;
        switch (answer) {
            case BlockAnswer::Acknowledged:
                std::memcpy(destination, m_RxReport + BLOCK_REPLY_DATA,
                            std::min(count, BLOCK_MAX_DATA));
                return true;
            case BlockAnswer::Removed:
                return FailBlock(UpdateEnd::Removed);
            case BlockAnswer::Stopped:
                return FailBlock(UpdateEnd::Stopped);
            case BlockAnswer::NoAnswer:
                // Nothing came: the request may have been lost, so it is asked again. A reply
                // that did come but was not the record is only skipped, since the record may be
                // next.
                if (!m_Host.Pause(m_Host.Timings().blockInfoRetryPauseMs)) {
                    return FailBlock(m_Host.WaitInterruption());
                }
                sent = ask();
                if (sent == BlockSend::Ended) {
                    return false;
                }
                break;
            default:
                break;
        }
    }
    return FailBlock(UnacknowledgedEnd(refused, sent == BlockSend::NotTaken));
}

bool CBlockSession::BlockFinish() {
    // Everything is committed when the finish goes out: a stop now changes nothing, and neither
    // does a removal, which ends the update as complete. A refusal of something counted as done,
    // found as the replies are settled, still ends it as failed.
    if (!BeginBlockRequest(0, true)) {
        if (m_BlockFailure == UpdateEnd::Removed || m_BlockFailure == UpdateEnd::Stopped) {
            DebugLog("block: %s after the last commit\n", UpdateEndName(m_BlockFailure));
            m_BlockFailure = UpdateEnd::None;
        }
        return false;
    }
    const bool acknowledged =
        SendBlockAttempt(nullptr, 0, 0, 0, BLOCK_CMD_FINISH) == BlockSend::Sent &&
        ReadBlockAnswer(BLOCK_CMD_FINISH) == BlockAnswer::Acknowledged;
    // The finish's own answer decides nothing (the device has all it needs once the last commit
    // was acknowledged); only a failure found before it was sent is one.
    m_BlockFailure = UpdateEnd::None;
    return acknowledged;
}

bool CBlockSession::BlockSendAppSerial(const uint32_t appSerial[3], uint32_t serialAddress) {
    uint8_t bytes[12];
    for (int i = 0; i < 3; ++i) {
        StoreLe32(bytes + 4 * i, appSerial[i]);
    }
    return BlockWrite(bytes, serialAddress, sizeof bytes, sizeof bytes, false);
}

bool CBlockSession::BlockCommit(uint32_t address, uint32_t version) {
    uint8_t bytes[4];
    StoreLe32(bytes, version);
    return BlockWrite(bytes, address, sizeof bytes, sizeof bytes, false);
}
