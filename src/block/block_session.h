// One exchange of the block protocol with a controller, an update or the information query: the
// acknowledged requests (start, write, read information, finish), the request discipline that
// decides which reply answers which request, and the update's transfer, section by section. It
// owns what that exchange needs: the reply buffer (g_RxReport), the address flag
// (g_AddrFlag), the replies still owed, the section being written, the bytes sent and the image
// they are read from; it reaches the controller only through the report link and the dialog only
// through its host. Requests show nothing; the transfer shows its progress and its success
// through the host. Why a request returned false is BlockFailure().
//
// One request is in flight at a time; a session is used by one thread at a time (the worker or
// the query's thread), and lives as long as its exchange.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "block/block_info.h"
#include "block/block_packet.h"
#include "device/report_link.h"
#include "image/firmware_file.h"
#include "image/firmware_header.h"
#include "image/identity.h"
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

    // The transfer of a confirmed image: every section the image has for the block protocol,
    // each started, written in blocks, signed with App_Serial (derived anew from the identity's
    // serial words into its App_Serial words) and committed to the version address of its area's
    // record, then the finish; the success message, or the end recorded with the host. `records`
    // are the information records the query read.
    void RunBlockUpdate(std::shared_ptr<const std::vector<uint8_t>> image,
                        const BlockInfoRecord records[2], ControllerIdentity& identity);

    // Waits up to blockSettleMs for the replies the requests so far still owe and drops them;
    // false, with the cause in BlockFailure(), on a removal or a stop.
    bool SettleBlockReplies();

    // g_AddrFlag: 0, or BLOCK_ADDR_FLAG_AREA_HIGH for the area reached with bit 31 set.
    void SetAddrFlag(uint32_t flag) { m_AddrFlag = flag; }
    uint32_t AddrFlag() const { return m_AddrFlag; }

    // Why the last request returned false: Refused, NoAnswer, Removed, Stopped or WriteFailed.
    UpdateEnd BlockFailure() const { return m_BlockFailure; }
    // Whether the transfer still holds the image open; read once the worker has ended.
    bool ImageFileOpen() const { return m_FirmwareFile.IsOpen(); }
    uint32_t BytesSent() const { return m_BytesSent; }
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
    // The payload of the current section (m_Section), read from the image's position on. False,
    // with the cause in BlockFailure() or the update's end, when the section could not be
    // written whole.
    bool WriteSectionBlocks(uint32_t imageTotal);
    // Every section the image has for the block protocol, the first one described by `header`.
    // False when the update must end without finishing.
    bool WriteSections(FirmwareHeader header, uint32_t imageTotal, const BlockInfoRecord records[2],
                       ControllerIdentity& identity);

    IReportLink& m_Link;
    IUpdateHost& m_Host;
    uint8_t m_RxReport[64] = {};  // g_RxReport: the reply last read
    uint32_t m_AddrFlag = 0;      // g_AddrFlag
    uint32_t m_BlockOwed = 0;     // replies not yet read for sends of the requests so far
    std::vector<uint8_t> m_LastBlockWrite;  // the packet of the last write request
    bool m_bLastBlockWriteAcked = false;
    std::atomic<bool> m_bStartBusy{false};
    UpdateEnd m_BlockFailure = UpdateEnd::None;
    // The transfer's own.
    CFirmwareFile m_FirmwareFile;                // the confirmed image, read block by block
    uint8_t m_TransferBuf[BLOCK_MAX_DATA] = {};  // m_TransferBuf: the block being written
    SectionInfo m_Section;                       // m_Section: the section being written
    uint32_t m_BytesSent = 0;                    // m_BytesSent: of every section so far
};
