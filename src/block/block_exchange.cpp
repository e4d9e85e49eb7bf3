// The block protocol's request discipline: which reply answers which request.
//
// A reply says only which command it answers. A request that timed out may still be answered
// later, and a request may be sent more than once; each send owes one reply. Taking such a late
// reply as the answer to the next request would shift every acknowledgement by one from there on
// and hide a refusal, so the replies a request still owes are waited for (a while) and dropped
// before the next request goes out, and whatever else is queued then is drained. A refusal found
// while draining, or one of another command read while waiting for an answer, means something
// already counted as done was refused: the update cannot go on. A refusal of the request waited
// for is only an answer that is no acknowledgement: the request's own rules decide what follows.
#include <algorithm>
#include <chrono>

#include "base/debug_log.h"
#include "base/little_endian.h"
#include "block/block_packet.h"
#include "block/block_session.h"
#include "device/hid.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reports taken in one drain at most: a controller that floods the host cannot keep it here.
constexpr int kDrainLimit = 256;
// Longest single read while waiting for owed replies, so that a stop or a removal is seen soon.
constexpr uint32_t kSettleSliceMs = 50;

uint32_t MillisecondsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<uint32_t>(left.count()) : 0;
}

}  // namespace

bool CBlockSession::FailBlock(UpdateEnd end) {
    m_BlockFailure = end;
    return false;
}

bool CBlockSession::SettleBlockReplies() {
    uint8_t reply[BLOCK_REPLY_SIZE];
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(m_Host.Timings().blockSettleMs);
    while (m_BlockOwed > 0) {
        if (const UpdateEnd end = m_Host.WaitInterruption(); end != UpdateEnd::None) {
            return FailBlock(end);
        }
        const uint32_t left = MillisecondsUntil(deadline);
        if (left == 0) {
            DebugLog("block: %u replies never came\n", m_BlockOwed);
            break;
        }
        const uint32_t code =
            m_Link.ReadStaleHid(reply, BLOCK_REPLY_SIZE, std::min(left, kSettleSliceMs));
        if (code == HID_READ_DEVICE_GONE) {
            return FailBlock(UpdateEnd::Removed);
        }
        if (code == HID_READ_OK) {
            --m_BlockOwed;
        }
    }
    m_BlockOwed = 0;
    return true;
}

bool CBlockSession::BeginBlockRequest(uint32_t quietMs, bool evenIfStopped) {
    // A stop takes effect between requests: the one before was answered (or given up on).
    if (!evenIfStopped && m_Host.StopRequested()) {
        return FailBlock(UpdateEnd::Stopped);
    }
    // Whatever comes next, a write that follows is a new request, not a repeat.
    m_LastBlockWrite.clear();
    if (!SettleBlockReplies()) {
        return false;
    }
    uint8_t reply[BLOCK_REPLY_SIZE];
    for (int taken = 0; taken < kDrainLimit; ++taken) {
        const uint32_t code = m_Link.ReadStaleHid(reply, BLOCK_REPLY_SIZE, quietMs);
        if (code == HID_READ_DEVICE_GONE) {
            return FailBlock(UpdateEnd::Removed);
        }
        if (code != HID_READ_OK) {
            break;
        }
        if (IsBlockRefusal(reply)) {
            DebugLog("block: refusal of an earlier request, status %u echo %u\n",
                     LoadLe16(reply + BLOCK_REPLY_STATUS), LoadLe16(reply + BLOCK_REPLY_ECHO));
            return FailBlock(UpdateEnd::Refused);
        }
    }
    m_BlockFailure = UpdateEnd::None;
    return true;
}

CBlockSession::BlockSend CBlockSession::SendBlockAttempt(const uint8_t* data, uint32_t length,
                                                   uint32_t address, uint32_t total,
                                                   uint16_t command) {
    if (SendBlockPacket(data, length, address, total, command, 0)) {
        ++m_BlockOwed;
        return BlockSend::Sent;
    }
    // Removed, or told to stop while the write waited: the request ends here.
    if (const UpdateEnd end = m_Link.IsDeviceGone() ? UpdateEnd::Removed : m_Host.WaitInterruption();
        end != UpdateEnd::None) {
        FailBlock(end);
        return BlockSend::Ended;
    }
    // Otherwise the controller did not take the report in time, or refused it: a try that brings
    // no answer, as a lost reply would. A controller that runs its code from the flash it erases
    // takes nothing for seconds and then goes on; the request is asked again as after silence.
    const int error = m_Link.LastWriteError();
    DebugLog("block: request 0x%x not written: error %d\n", command, error);
    // A write given up on by the bound may still reach the controller, and then it answers; one
    // that was never sent (an earlier one was still out) owes nothing.
    if (error == HID_WRITE_ERROR_TIMED_OUT) {
        ++m_BlockOwed;
    }
    return BlockSend::NotTaken;
}

CBlockSession::BlockAnswer CBlockSession::ReadBlockAnswer(uint16_t command, uint32_t timeoutMs) {
    if (const UpdateEnd end = m_Host.WaitInterruption(); end != UpdateEnd::None) {
        return end == UpdateEnd::Removed ? BlockAnswer::Removed : BlockAnswer::Stopped;
    }
    const uint32_t code = timeoutMs == ~0u
                              ? m_Link.ReadHid(m_RxReport, BLOCK_REPLY_SIZE)
                              : m_Link.ReadHidWithin(m_RxReport, BLOCK_REPLY_SIZE, timeoutMs);
    if (code == HID_READ_DEVICE_GONE) {
        return BlockAnswer::Removed;
    }
    if (code != HID_READ_OK) {
        return BlockAnswer::NoAnswer;
    }
    const BlockReplyKind kind = ClassifyBlockReply(code, m_RxReport, command);
    if (kind == BlockReplyKind::None) {
        // A refusal of another request can only be of one already counted as done.
        if (IsBlockRefusal(m_RxReport)) {
            DebugLog("block: refusal of an earlier request, status %u echo %u\n",
                     LoadLe16(m_RxReport + BLOCK_REPLY_STATUS),
                     LoadLe16(m_RxReport + BLOCK_REPLY_ECHO));
            return BlockAnswer::EarlierRefused;
        }
        return BlockAnswer::Other;
    }
    if (m_BlockOwed > 0) {
        --m_BlockOwed;
    }
    switch (kind) {
        case BlockReplyKind::Acknowledgement:
            return BlockAnswer::Acknowledged;
        case BlockReplyKind::Busy:
            return BlockAnswer::Busy;
        default:
            return BlockAnswer::Refused;
    }
}
