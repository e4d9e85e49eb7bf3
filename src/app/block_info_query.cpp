// The block-protocol controller's answer to "which firmware do you run": its two information
// records, which also carry the serial words and the addresses the update writes to. The records
// are read by a block session of the query's own; what they mean for the dialog (its caption, the
// controller's version and serial words, whether an update may start) is decided here.
#include "text/texts.h"
#include "app/update_dlg.h"
#include "base/debug_log.h"
#include "base/format_text.h"
#include "block/block_packet.h"
#include "block/block_session.h"

namespace {

constexpr uint16_t kNoRevision = 0xFFFF;

}  // namespace

void CUpdateDlg::QueryBlockDeviceInfo() {
    CBlockSession session(m_Hid, *this);
    session.SetAddrFlag(0);
    bool read = session.BlockReadInfo(m_BlockInfo[0].raw, BLOCK_INFO_SIZE);
    if (read) {
        session.SetAddrFlag(BLOCK_ADDR_FLAG_AREA_HIGH);
        read = session.BlockReadInfo(m_BlockInfo[1].raw, BLOCK_INFO_SIZE);
    }
    if (!read) {
        DebugLog("QueryBlockDeviceInfo: record %d not read: %s\n", session.AddrFlag() != 0 ? 1 : 0,
                 UpdateEndName(session.BlockFailure()));
        // Without both records an update could not address the device: no update until a later
        // query succeeds. The text is not translated and the box has no caption of its own.
        m_View.EnableUpdateButton(false);
        m_View.MessageBox("Get gamepad info error", "", MessageBoxButtons::Ok);
        return;
    }

    // A retried request may still be answered. The answers go to this query's channel, which
    // the click replaces with a fresh one: taken here, they cannot reach an update and be read
    // there as the answer to its first start. (After a failed query no update can start.)
    session.SettleBlockReplies();

    const BlockInfoRecord& record = m_BlockInfo[0];
    uint32_t version = record.FwVersion();
    if (version == DEV_VERSION_NONE) {
        version = 0;
    }
    uint16_t revision = record.Revision();
    if (revision == kNoRevision) {
        revision = 0;
    }
    m_Identity.version = version;
    m_Identity.versionKnown = true;

    const std::string title = LoadText(TXT_CAPTION);
    const uint32_t beta = version >> 16;
    const std::string caption =
        beta != 0
            ? FormatText("%s (Fw v%0.2f beta%d r%d)", title.c_str(), (version & 0xFFFF) / 100.0,
                         static_cast<int>(beta), static_cast<int>(revision))
            : FormatText("%s (Fw v%0.2f r%d)", title.c_str(), version / 100.0,
                         static_cast<int>(revision));
    m_bTitleFromDevice = true;
    m_View.SetCaption(caption);

    for (int i = 0; i < 3; ++i) {
        m_Identity.devSerial[i] = record.Serial(i);
    }
}
