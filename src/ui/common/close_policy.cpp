/*
 * Turns the dialog's running state into a closing step and carries it out through the window's
 * callbacks. CloseNow returns true only when the window may close at once, which after a worker
 * means once stopWorkerAndWait has returned.
 */
#include "ui/common/close_policy.h"

#include "app/update_dlg.h"

CloseStep CloseStepFor(const CUpdateDlg& dlg) {
    if (dlg.WorkerRunning()) {
        // The worker is tested before the query; UpdateEnd::None means its update has not ended
        // yet.
        return dlg.LastUpdateEnd() == UpdateEnd::None ? CloseStep::AskThenStopWorker
                                                      : CloseStep::StopWorker;
    }
    return dlg.QueryRunning() ? CloseStep::StopQueryThenClose : CloseStep::Close;
}

bool CloseNow(const CUpdateDlg& dlg, const CloseActions& actions) {
    switch (CloseStepFor(dlg)) {
        case CloseStep::StopQueryThenClose:
            actions.stopQueryThenClose();
            return false;
        case CloseStep::AskThenStopWorker:
            if (actions.askToStop() == MessageBoxAnswer::Cancel) {
                return false;
            }
            actions.stopWorkerAndWait();
            return true;
        case CloseStep::StopWorker:
            actions.stopWorkerAndWait();
            return true;
        case CloseStep::Close:
            return true;
    }
    return true;
}

bool StopPromptIsStale(const CUpdateDlg& dlg) {
    return dlg.LastUpdateEnd() != UpdateEnd::None || !dlg.WorkerRunning();
}
