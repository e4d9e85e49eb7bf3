// The block update: the image goes to the controller section by section, each section started,
// written in acknowledged blocks, signed with App_Serial and committed with its version word.
#include <algorithm>
#include <functional>

#include "text/texts.h"
#include "app/update_dlg.h"
#include "base/debug_log.h"
#include "base/format_text.h"
#include "block/block_packet.h"
#include "block/block_session.h"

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

SectionTarget TargetOf(const FirmwareHeader& header, uint32_t sectionAddress) {
    if (header.wTargetArea == 0) {
        return {BLOCK_ADDR_FLAG_AREA_HIGH, sectionAddress | BLOCK_ADDR_FLAG_AREA_HIGH,
                g_BlockInfo[1].VersionAddr()};
    }
    return {0, sectionAddress, g_BlockInfo[0].VersionAddr()};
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

// The payload of the current section (m_Section), read from the image's position on. False, with
// the cause in BlockFailure() or the update's end, when the section could not be written whole.
bool WriteSectionBlocks(CUpdateDlg& dlg, CBlockSession& session, uint32_t imageTotal) {
    const uint32_t length = dlg.m_Section.dwLength;
    uint32_t offset = 0;
    while (offset < length) {
        // Told to stop (the window is closing, Ctrl-C on the command line): end between blocks,
        // as any other abort, rather than writing the rest of a possibly long image first.
        if (g_bStopUsbThread) {
            DebugLog("block update stopped\n");
            dlg.EndUpdate(UpdateEnd::Stopped);
            return false;
        }
        const uint32_t n =
            dlg.m_FirmwareFile.Read(dlg.m_TransferBuf, std::min(length - offset, BLOCK_MAX_DATA));
        if (n == 0) {
            // The walk accepted the image, so this cannot happen; were it to, a section cut
            // short must never be signed and committed as if it were whole.
            DebugLog("update file ended after 0x%x of 0x%x bytes\n", offset, length);
            dlg.EndUpdate(UpdateEnd::ImageRefused);
            return false;
        }
        const uint32_t address = dlg.m_Section.dwAddress + offset;
        bool acknowledged = session.BlockWrite(dlg.m_TransferBuf, address, n, length, true);
        for (int attempt = 1; attempt < kBlockAttempts && !acknowledged &&
                              MayTryAgain(session.BlockFailure());
             ++attempt) {
            acknowledged = session.BlockWrite(dlg.m_TransferBuf, address, n, length, true);
        }
        if (!acknowledged) {
            DebugLog("block at 0x%x not written: %s\n", address,
                     UpdateEndName(session.BlockFailure()));
            return false;
        }
        dlg.m_BytesSent += n;
        dlg.ShowProgress(dlg.m_BytesSent * 100u / imageTotal);
        offset += n;
    }
    return true;
}

// Every section the image has for the block protocol, the first one described by `header`. False
// when the update must end without finishing.
bool WriteSections(CUpdateDlg& dlg, CBlockSession& session, FirmwareHeader header,
                   uint32_t imageTotal) {
    const uint64_t fileLength = dlg.m_FirmwareFile.Length();
    while (true) {
        const SectionTarget target = TargetOf(header, dlg.m_Section.dwAddress);
        session.SetAddrFlag(target.addrFlag);
        dlg.m_Section.dwAddress = target.address;

        // A start the controller takes erases the section's range, whether or not its answer
        // ever comes: from here on the controller may hold only part of an image.
        dlg.NoteControllerTouched();
        if (!session.BlockStart(BLOCK_CMD_START, dlg.m_Section.dwAddress,
                                dlg.m_Section.dwLength)) {
            DebugLog("section at 0x%x not started: %s\n", dlg.m_Section.dwAddress,
                     UpdateEndName(session.BlockFailure()));
            return false;
        }
        if (!WriteSectionBlocks(dlg, session, imageTotal)) {
            return false;
        }
        if (!SendWordsWithTries(session, [&] {
                dlg.DeriveAppSerial();
                return session.BlockSendAppSerial(dlg.m_AppSerial, g_BlockInfo[0].SerialAddr());
            })) {
            DebugLog("App_Serial not written: %s\n", UpdateEndName(session.BlockFailure()));
            return false;
        }
        if (!SendWordsWithTries(session, [&] {
                return session.BlockCommit(target.commitAddress, dlg.m_Section.dwVersion);
            })) {
            DebugLog("version commit not written: %s\n", UpdateEndName(session.BlockFailure()));
            return false;
        }

        // A further section is written only when it is the last thing in the file; anything else
        // after the first section is left alone and the update counts as complete. 64-bit, so a
        // huge dwLength cannot wrap around onto the file's length.
        if (!ReadHeader(dlg.m_FirmwareFile, header) || header.dwVersion == 0 ||
            dlg.m_FirmwareFile.Position() + uint64_t{header.dwLength} != fileLength) {
            return true;
        }
        dlg.m_Section = SectionInfo::From(header);
    }
}

}  // namespace

void CUpdateDlg::RunBlockUpdate() {
    CBlockSession session(m_Hid, *this);
    // What the front ends say of an update that ended while the controller was still busy
    // getting ready is read once this worker has ended.
    m_bStartBusy = false;
    struct KeepStartBusy {
        CUpdateDlg& dlg;
        const CBlockSession& session;
        ~KeepStartBusy() { dlg.m_bStartBusy = session.StartAnsweredBusy(); }
    } keep{*this, session};
    InstallMaskWords();
    if (!SelectFirmware()) {
        RefreshDevice();
        return;
    }
    const uint32_t imageTotal = ScanImageSections();
    if (imageTotal == 0) {
        DebugLog("update file refused: its sections do not fill the file\n");
        EndUpdate(UpdateEnd::ImageRefused);
        RefreshDevice();
        return;
    }
    m_FirmwareFile.Open(m_Image);

    FirmwareHeader header;
    if (!ReadHeader(m_FirmwareFile, header)) {
        EndUpdate(UpdateEnd::ImageRefused);
        m_FirmwareFile.Close();
        RefreshDevice();
        return;
    }
    ResetProgress();
    // The finish goes out only after everything before it was settled: a refusal still queued
    // for an earlier request ends the update here instead of behind a success message.
    if (!WriteSections(*this, session, header, imageTotal) ||
        (!session.BlockFinish() && session.BlockFailure() != UpdateEnd::None)) {
        // The device keeps what it got; the bar shows how far that was.
        const UpdateEnd failure = session.BlockFailure();
        if (failure == UpdateEnd::Stopped) {
            DebugLog("block update stopped\n");
        }
        EndUpdate(failure != UpdateEnd::None ? failure : UpdateEnd::NoAnswer);
        m_FirmwareFile.Close();
        RefreshDevice();
        return;
    }

    g_bStopUsbThread = 1;
    EndUpdate(UpdateEnd::Upgraded);
    m_View.MessageBox(FormatText("\n %s \n", LoadText(TXT_UPGRADED).c_str()), LoadText(TXT_CAPTION),
                      MessageBoxButtons::Ok);
    m_View.ShowDoneNotice(true);
    ResetProgress();
    m_FirmwareFile.Close();
    RefreshDevice();
}
