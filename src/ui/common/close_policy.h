// What closing the window (Escape, the close box) does, for both windows, by what the logic is
// doing at that moment.
#pragma once

#include <functional>

#include "session/update_view.h"

class CUpdateDlg;

enum class CloseStep {
    // Nothing runs: the window closes.
    Close,
    // A start-up or arrival query talks to the controller. It asks nothing the user could lose,
    // so there is no prompt; its thread still uses the logic, so the window stops it and closes
    // once the wait it runs under has ended.
    StopQueryThenClose,
    // An update runs: the user is asked first (TXT_STOP_PROMPT); on OK the worker is stopped and
    // waited for, on Cancel the window stays.
    AskThenStopWorker,
    // A worker is only winding down an update that has ended: nothing left to lose, no prompt.
    StopWorker,
};

CloseStep CloseStepFor(const CUpdateDlg& dlg);

// How a window carries out the steps, in its own toolkit.
struct CloseActions {
    std::function<void()> stopQueryThenClose;     // tell the query to stop; close once it has ended
    std::function<MessageBoxAnswer()> askToStop;  // the stop prompt
    std::function<void()> stopWorkerAndWait;      // stop flag, then wait serving the worker's calls
};

// Takes the step for what the logic is doing now; true when the window is to close at once.
bool CloseNow(const CUpdateDlg& dlg, const CloseActions& actions);

// The stop prompt, open while the update ends, no longer says what is going on: the window closes
// it as Cancel.
bool StopPromptIsStale(const CUpdateDlg& dlg);
