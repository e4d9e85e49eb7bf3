/*
 * Decides whether a text from the logic goes to the labels now or waits in a member until a window
 * notice gives way. m_Shows records whose notice holds the line, m_bHintReplaced whether the hint
 * area is covered too. ShowWide and RestoreDone keep both in step with the labels.
 */
#include "ui/common/notice_line.h"

#include "app/update_dlg.h"

void CNoticeLine::SetDoneNoticeText(const std::string& text) {
    m_DoneNoticeText = text;
    if (m_Shows == Shows::Done) {
        m_Labels.SetNoticeLabelText(text);
    }
}

void CNoticeLine::ShowDoneNotice(bool shown) {
    // Hiding counts too: a call with false also ends a window notice and brings the instructions
    // back.
    if (m_Shows != Shows::Done) {
        RestoreDone();
    }
    m_Labels.ShowNoticeLabel(shown);
}

void CNoticeLine::SetHintText(const std::string& text) {
    m_HintText = text;
    if (!m_bHintReplaced) {
        m_Labels.SetHintLabelText(text);
    }
}

void CNoticeLine::ShowUpdateEnd(CUpdateDlg& dlg) {
    const std::optional<UpdateEndNotice> notice =
        FailureNoticeOf(dlg.LastUpdateEnd(), dlg.ControllerTouched());
    if (notice) {
        ShowWide(*notice, Shows::UpdateFailure);
        // A bar left part-way reads as an update still going on; the notice says how far it got
        // (the reset hint when the controller was sent part of the image).
        dlg.ResetProgress();
    }
}

void CNoticeLine::ShowUnopenableController(CHid& hid) {
    if (const std::optional<UpdateEndNotice> notice = UnopenableControllerNoticeOf(hid)) {
        ShowWide(*notice, Shows::UnopenableController);
        return;
    }
    // Only this method's own notice is withdrawn; an update's failure stays through a search that
    // finds nothing to name.
    if (m_Shows == Shows::UnopenableController) {
        RestoreDone();
        m_Labels.ShowNoticeLabel(false);
    }
}

void CNoticeLine::ShowWide(const UpdateEndNotice& notice, Shows shows) {
    m_Shows = shows;
    m_Labels.PlaceNoticeLabel(true);
    m_Labels.SetNoticeLabelText(notice.notice);
    m_Labels.ShowNoticeLabel(true);
    // Without a hint the instructions come back, in case the notice before had replaced them.
    m_bHintReplaced = !notice.hint.empty();
    m_Labels.SetHintLabelText(m_bHintReplaced ? notice.hint : m_HintText);
}

void CNoticeLine::RestoreDone() {
    m_Shows = Shows::Done;
    m_Labels.PlaceNoticeLabel(false);
    m_Labels.SetNoticeLabelText(m_DoneNoticeText);
    if (m_bHintReplaced) {
        m_bHintReplaced = false;
        m_Labels.SetHintLabelText(m_HintText);
    }
}
