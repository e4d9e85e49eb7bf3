// One exchange of the block protocol with a controller, an update or the information query: the
// acknowledged requests (start, write, read information, finish) and the request discipline that
// decides which reply answers which request. It owns what that exchange needs, the reply buffer
// (g_RxReport of old), the address flag (g_AddrFlag) and the replies still owed, and reaches the
// controller only through the report link and the dialog only through its host. Requests show
// nothing: the query and the driver decide what the user sees. Why one returned false is
// BlockFailure().
//
// One request is in flight at a time; a session is used by one thread at a time (the worker or
// the query's thread), and lives as long as its exchange.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "block/block_packet.h"
#include "device/report_link.h"
#include "session/update_end.h"
#include "session/update_host.h"

class CBlockSession {
public:
    // Both must outlive the session.
    CBlockSession(IReportLink& link, IUpdateHost& host);
    CBlockSession(const CBlockSession&) = delete;
    CBlockSession& operator=(const CBlockSession&) = delete;

    // Non-zero when the request's report was written.
    int SendBlockPacket(const uint8_t* data, uint32_t requestedLength, uint32_t address,
                        uint32_t total, uint16_t command, uint16_t parameter);

    bool BlockStart(uint16_t command, uint32_t address, uint32_t length);
    // Waits for its answer past the usual 50 reads for up to blockSettleMs more, so that an
    // acknowledgement that comes late still counts and is not left queued for the next request.
    // The address goes out with the session's address flag.
    bool BlockWrite(const uint8_t* data, uint32_t address, uint32_t length, uint32_t total,
                    bool imageData);
    // Reads the record the address flag selects.
    bool BlockReadInfo(uint8_t* destination, uint32_t count);
    bool BlockFinish();
    // The App_Serial words to the serial address of the first record.
    bool BlockSendAppSerial(const uint32_t appSerial[3], uint32_t serialAddress);
    // The section's version word to its area's version address.
    bool BlockCommit(uint32_t address, uint32_t version);

    // Waits up to blockSettleMs for the replies the requests so far still owe and drops them;
    // false, with the cause in BlockFailure(), on a removal or a stop.
    bool SettleBlockReplies();

    // g_AddrFlag: 0, or BLOCK_ADDR_FLAG_AREA_HIGH for the area reached with bit 31 set.
    void SetAddrFlag(uint32_t flag) { m_AddrFlag = flag; }
    uint32_t AddrFlag() const { return m_AddrFlag; }

    // Why the last request returned false: Refused, NoAnswer, Removed, Stopped or WriteFailed.
    UpdateEnd BlockFailure() const { return m_BlockFailure; }
    // True while the controller's latest answer to a section start was busy: an update that
    // ends then ended while the controller was still getting ready (erasing), not silent.
    bool StartAnsweredBusy() const { return m_bStartBusy.load(); }

private:
    // Refused: this request was answered with a status that is neither done nor busy.
    // EarlierRefused: a refusal of another command, so of one already counted as done.
    // Other: a report that answers something else (no reply was paid).
    enum class BlockAnswer {
        Acknowledged,
        Busy,
        Refused,
        EarlierRefused,
        NoAnswer,
        Other,
        Removed,
        Stopped
    };
    // quietMs: also waits until nothing more has come for that long. evenIfStopped: the request
    // goes out after a stop all the same (the finish of an update that is complete).
    bool BeginBlockRequest(uint32_t quietMs = 0, bool evenIfStopped = false);
    // A write that repeats the last one, which was not acknowledged, is the same request asked
    // again: what its earlier sends still owe answers it as well, and is neither waited for nor
    // drained before it goes out.
    bool IsRepeatedBlockWrite(const std::vector<uint8_t>& packet) const;
    // Sent: the controller took the report, which owes a reply. NotTaken: it did not (in time):
    // a try without an answer. Ended: the controller was removed or the user stopped while the
    // write waited; BlockFailure() says which.
    enum class BlockSend { Sent, NotTaken, Ended };
    BlockSend SendBlockAttempt(const uint8_t* data, uint32_t length, uint32_t address,
                               uint32_t total, uint16_t command);
    // Reads one reply within `timeoutMs` (the current read bound when ~0u) and says what it
    // answers; a reply to this request pays one of the replies it owes.
    BlockAnswer ReadBlockAnswer(uint16_t command, uint32_t timeoutMs = ~0u);
    bool FailBlock(UpdateEnd end);

    IReportLink& m_Link;
    IUpdateHost& m_Host;
    uint8_t m_RxReport[64] = {};  // g_RxReport: the reply last read
    uint32_t m_AddrFlag = 0;      // g_AddrFlag
    uint32_t m_BlockOwed = 0;     // replies not yet read for sends of the requests so far
    std::vector<uint8_t> m_LastBlockWrite;  // the packet of the last write request
    bool m_bLastBlockWriteAcked = false;
    std::atomic<bool> m_bStartBusy{false};
    UpdateEnd m_BlockFailure = UpdateEnd::None;
};
