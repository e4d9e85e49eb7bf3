// CNoticeLine: what the notice line under the progress bar and the hint area above it show, for
// both windows. The logic owns the done notice ("Firmware upgraded!", hidden at a click, shown
// after a success) and the instructions; the window adds notices of its own in a wider place: why
// an update failed (after its failure box, if any), and a controller that this user may not open.
// Whatever the logic sets meanwhile is kept and comes back when the window's notice gives way.
//
// Threads: the UI thread only (the windows' view calls reach it there).
#pragma once

#include <string>

#include "app/update_end_notice.h"

class CUpdateDlg;
class CHid;

// The two labels as the toolkit has them. CNoticeLine decides what they show; this says how.
class INoticeLabels {
public:
    virtual ~INoticeLabels() = default;
    // The notice line in its place from the template (the success notice, on one line) or in the
    // wide place between the hint and the button, word-wrapped (a sentence of the window's).
    virtual void PlaceNoticeLabel(bool wide) = 0;
    virtual void SetNoticeLabelText(const std::string& text) = 0;
    virtual void ShowNoticeLabel(bool shown) = 0;
    virtual void SetHintLabelText(const std::string& text) = 0;
};

class CNoticeLine {
public:
    // `labels` must outlive this object.
    explicit CNoticeLine(INoticeLabels& labels) : m_Labels(labels) {}

    // --- the logic's view calls ---
    void SetDoneNoticeText(const std::string& text);
    // One of the window's notices gives way to the logic's own.
    void ShowDoneNotice(bool shown);
    void SetHintText(const std::string& text);

    // --- the window's own notices ---
    // After a worker has ended (and any failure box of its has been closed): why the update
    // failed and what to do next; the bar goes back to 0 then, as after a success.
    void ShowUpdateEnd(CUpdateDlg& dlg);
    // After a search: names a supported controller that the search passed over because this user
    // may not open it; puts the done notice back (hidden) once there is none.
    void ShowUnopenableController(CHid& hid);

private:
    enum class Shows { Done, UpdateFailure, UnopenableController };

    void ShowWide(const UpdateEndNotice& notice, Shows shows);
    void RestoreDone();

    INoticeLabels& m_Labels;
    std::string m_DoneNoticeText;
    std::string m_HintText;
    Shows m_Shows = Shows::Done;
    bool m_bHintReplaced = false;  // the hint area shows the window's notice's hint
};
