// The block update: the image goes to the controller section by section, each section started,
// written in acknowledged blocks, signed with App_Serial and committed with its version word.
#include <algorithm>

#include "app/texts.h"
#include "app/update_dlg.h"
#include "base/debug_log.h"
#include "base/format_text.h"
#include "block/block_packet.h"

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

// The payload of the current section (m_Section), read from the file's position on. False when
// a block was not acknowledged or the file could not be read; the end of the file ends the
// section early without failing it.
bool WriteSectionBlocks(CUpdateDlg& dlg, uint32_t imageTotal) {
    const uint32_t length = dlg.m_Section.dwLength;
    uint32_t offset = 0;
    do {
        // Told to stop (the window is closing, Ctrl-C on the command line): end between blocks,
        // as any other abort, rather than writing the rest of a possibly long image first.
        if (g_bStopUsbThread) {
            DebugLog("block update stopped\n");
            return false;
        }
        const uint32_t n =
            dlg.m_FirmwareFile.Read(dlg.m_TransferBuf, std::min(length - offset, BLOCK_MAX_DATA));
        if (dlg.m_FirmwareFile.HadReadError()) {
            DebugLog("update file read error\n");
            return false;
        }
        if (n == 0) {
            break;
        }
        bool acknowledged = false;
        for (int attempt = 0; attempt < kBlockAttempts && !acknowledged; ++attempt) {
            acknowledged = dlg.BlockWrite(dlg.m_TransferBuf, dlg.m_Section.dwAddress + offset, n,
                                          length, true);
        }
        if (!acknowledged) {
            return false;
        }
        dlg.m_BytesSent += n;
        dlg.View().SetProgress(dlg.m_BytesSent * 100u / imageTotal);
        offset += n;
    } while (offset < length);
    return true;
}

// Every section the image has for the block protocol, the first one described by `header`. False
// when the update must end without finishing.
bool WriteSections(CUpdateDlg& dlg, FirmwareHeader header, uint32_t imageTotal) {
    const uint64_t fileLength = dlg.m_FirmwareFile.Length();
    while (true) {
        const SectionTarget target = TargetOf(header, dlg.m_Section.dwAddress);
        g_AddrFlag = target.addrFlag;
        dlg.m_Section.dwAddress = target.address;

        if (!dlg.BlockStart(BLOCK_CMD_START, dlg.m_Section.dwAddress, dlg.m_Section.dwLength) ||
            !WriteSectionBlocks(dlg, imageTotal) || !dlg.BlockSendAppSerial() ||
            !dlg.BlockCommit(target.commitAddress)) {
            return false;
        }

        // A further section is written only when it is the last thing in the file; anything else
        // after the first section is left alone and the update counts as complete. 64-bit, so a
        // huge dwLength cannot wrap around onto the file's length.
        if (!ReadHeader(dlg.m_FirmwareFile, header) || header.dwVersion == 0 ||
            dlg.m_FirmwareFile.Position() + uint64_t{header.dwLength} != fileLength) {
            return !dlg.m_FirmwareFile.HadReadError();
        }
        dlg.m_Section = SectionInfo::From(header);
    }
}

}  // namespace

void CUpdateDlg::RunBlockUpdate() {
    InstallMaskWords();
    if (!SelectFirmware()) {
        RefreshDevice();
        return;
    }
    const uint32_t imageTotal = ScanImageSections();
    if (imageTotal == 0 || !m_FirmwareFile.Open(m_FirmwarePath)) {
        RefreshDevice();
        return;
    }

    FirmwareHeader header;
    if (!ReadHeader(m_FirmwareFile, header)) {
        m_FirmwareFile.Close();
        RefreshDevice();
        return;
    }
    m_View.SetProgress(0);
    if (!WriteSections(*this, header, imageTotal)) {
        // The device keeps what it got; the bar shows how far that was.
        m_FirmwareFile.Close();
        RefreshDevice();
        return;
    }

    // The device has all it needs once the last commit is acknowledged; an unanswered finish
    // does not undo that.
    BlockFinish();
    g_bStopUsbThread = 1;
    m_View.MessageBox(FormatText("\n %s \n", LoadText(TXT_UPGRADED).c_str()), LoadText(TXT_CAPTION),
                      MessageBoxButtons::Ok);
    m_View.ShowDoneNotice(true);
    m_View.SetProgress(0);
    m_FirmwareFile.Close();
    RefreshDevice();
}
