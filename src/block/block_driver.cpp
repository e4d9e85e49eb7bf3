// The block update: the image goes to the controller section by section, each section started,
// written in acknowledged blocks, signed with App_Serial and committed with its version word.
#include <algorithm>
#include <functional>

#include "base/debug_log.h"
#include "base/format_text.h"
#include "block/block_packet.h"
#include "block/block_session.h"
#include "image/identity.h"
#include "image/image_scan.h"
#include "text/texts.h"

namespace {

// One block is tried this many times before the update gives up on it.
constexpr int kBlockAttempts = 3;

// Where a section goes. Target area 0 names the device area reached with bit 31 set; its commit
// address comes from the record read for that area.
struct SectionTarget {
    uint32_t addrFlag = 0;
    uint32_t address = 0;
    uint32_t commitAddress = 0;
};

SectionTarget TargetOf(const FirmwareHeader& header, uint32_t sectionAddress,
                       const BlockInfoRecord records[2]) {
    if (header.wTargetArea == 0) {
        return {BLOCK_ADDR_FLAG_AREA_HIGH, sectionAddress | BLOCK_ADDR_FLAG_AREA_HIGH,
                records[1].VersionAddr()};
    }
    return {0, sectionAddress, records[0].VersionAddr()};
}

bool ReadHeader(CFirmwareFile& file, FirmwareHeader& header) {
    uint8_t bytes[FIRMWARE_HEADER_SIZE];
    const uint32_t got = file.Read(bytes, sizeof bytes);
    if (got != sizeof bytes) {
        return false;
    }
    header.Load(bytes, got);
    return true;
}

// A block that was not acknowledged after its reads is sent again: the controller may not have
// taken it (it was busy, or took no report for a while), may have lost it, or may have refused it
// for now. A removed controller or the user's stop ends the update at once.
bool MayTryAgain(UpdateEnd failure) {
    return failure == UpdateEnd::Refused || failure == UpdateEnd::NoAnswer ||
           failure == UpdateEnd::WriteFailed;
}

// App_Serial and the commit are sent again only when no answer came or the controller did not
// take them: it may have carried them out and lost its answer, or never seen them. A refusal of
// either is final: the controller has decided about those words.
bool SendWordsWithTries(const CBlockSession& session, const std::function<bool()>& send) {
    bool acknowledged = send();
    for (int attempt = 1; attempt < kBlockAttempts && !acknowledged &&
                          (session.BlockFailure() == UpdateEnd::NoAnswer ||
                           session.BlockFailure() == UpdateEnd::WriteFailed);
         ++attempt) {
        acknowledged = send();
    }
    return acknowledged;
}

}  // namespace

bool CBlockSession::WriteSectionBlocks(uint32_t imageTotal) {
    const uint32_t length = m_Section.dwLength;
    uint32_t offset = 0;
    while (offset < length) {
        // Told to stop (the window is closing, Ctrl-C on the command line): end between blocks,
        // as any other abort, rather than writing the rest of a possibly long image first.
        if (m_Host.StopRequested()) {
            DebugLog("block update stopped\n");
            m_Host.EndUpdate(UpdateEnd::Stopped);
            return false;
        }
        const uint32_t n =
            m_FirmwareFile.Read(m_TransferBuf, std::min(length - offset, BLOCK_MAX_DATA));
        if (n == 0) {
            // The walk accepted the image, so this cannot happen; were it to, a section cut
            // short must never be signed and committed as if it were whole.
            DebugLog("update file ended after 0x%x of 0x%x bytes\n", offset, length);
            m_Host.EndUpdate(UpdateEnd::ImageRefused);
            return false;
        }
        const uint32_t address = m_Section.dwAddress + offset;
        bool acknowledged = BlockWrite(m_TransferBuf, address, n, length, true);
        for (int attempt = 1; attempt < kBlockAttempts && !acknowledged &&
                              MayTryAgain(BlockFailure());
             ++attempt) {
            acknowledged = BlockWrite(m_TransferBuf, address, n, length, true);
        }
        if (!acknowledged) {
            DebugLog("block at 0x%x not written: %s\n", address,
                     UpdateEndName(BlockFailure()));
            return false;
        }
        m_BytesSent += n;
        m_Host.ShowProgress(m_BytesSent * 100u / imageTotal);
        offset += n;
    }
    return true;
}

bool CBlockSession::WriteSections(FirmwareHeader header, uint32_t imageTotal,
                                  const BlockInfoRecord records[2], ControllerIdentity& identity) {
    const uint64_t fileLength = m_FirmwareFile.Length();
    while (true) {
        const SectionTarget target = TargetOf(header, m_Section.dwAddress, records);
        SetAddrFlag(target.addrFlag);
        m_Section.dwAddress = target.address;

        // A start the controller takes erases the section's range, whether or not its answer
        // ever comes: from here on the controller may hold only part of an image.
        m_Host.NoteControllerTouched();
        if (!BlockStart(BLOCK_CMD_START, m_Section.dwAddress,
                                m_Section.dwLength)) {
            DebugLog("section at 0x%x not started: %s\n", m_Section.dwAddress,
                     UpdateEndName(BlockFailure()));
            return false;
        }
        if (!WriteSectionBlocks(imageTotal)) {
            return false;
        }
        if (!SendWordsWithTries(*this, [&] {
                identity.DeriveAppSerial();
                return BlockSendAppSerial(identity.appSerial, records[0].SerialAddr());
            })) {
            DebugLog("App_Serial not written: %s\n", UpdateEndName(BlockFailure()));
            return false;
        }
        if (!SendWordsWithTries(*this, [&] {
                return BlockCommit(target.commitAddress, m_Section.dwVersion);
            })) {
            DebugLog("version commit not written: %s\n", UpdateEndName(BlockFailure()));
            return false;
        }

        // A further section is written only when it is the last thing in the file; anything else
        // after the first section is left alone and the update counts as complete. 64-bit, so a
        // huge dwLength cannot wrap around onto the file's length.
        if (!ReadHeader(m_FirmwareFile, header) || header.dwVersion == 0 ||
            m_FirmwareFile.Position() + uint64_t{header.dwLength} != fileLength) {
            return true;
        }
        m_Section = SectionInfo::From(header);
    }
}


void CBlockSession::RunBlockUpdate(std::shared_ptr<const std::vector<uint8_t>> image,
                                   const BlockInfoRecord records[2], ControllerIdentity& identity) {
    const uint32_t imageTotal = image ? ScanImageSections(*image) : 0;
    if (imageTotal == 0) {
        DebugLog("update file refused: its sections do not fill the file\n");
        m_Host.EndUpdate(UpdateEnd::ImageRefused);
        return;
    }
    m_FirmwareFile.Open(std::move(image));

    FirmwareHeader header;
    if (!ReadHeader(m_FirmwareFile, header)) {
        m_Host.EndUpdate(UpdateEnd::ImageRefused);
        m_FirmwareFile.Close();
        return;
    }
    m_Section = SectionInfo::From(header);
    m_BytesSent = 0;
    m_Host.ResetProgress();
    // The finish goes out only after everything before it was settled: a refusal still queued
    // for an earlier request ends the update here instead of behind a success message.
    if (!WriteSections(header, imageTotal, records, identity) ||
        (!BlockFinish() && BlockFailure() != UpdateEnd::None)) {
        // The device keeps what it got; the bar shows how far that was until the front end says
        // how the update ended (the window then puts it back to 0 beside its notice).
        const UpdateEnd failure = BlockFailure();
        if (failure == UpdateEnd::Stopped) {
            DebugLog("block update stopped\n");
        }
        m_Host.EndUpdate(failure != UpdateEnd::None ? failure : UpdateEnd::NoAnswer);
        m_FirmwareFile.Close();
        return;
    }

    m_Host.EndUpdate(UpdateEnd::Upgraded);
    m_Host.View().MessageBox(FormatText("\n %s \n", LoadText(TXT_UPGRADED).c_str()),
                             LoadText(TXT_CAPTION), MessageBoxButtons::Ok);
    m_Host.View().ShowDoneNotice(true);
    m_Host.ResetProgress();
    m_FirmwareFile.Close();
}
