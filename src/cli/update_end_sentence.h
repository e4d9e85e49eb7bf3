// The one sentence tolvex-cli prints for an update that ended without success. Whether the reset
// hint follows it is UpdateEndNeedsResetHint's (app/update_end.h), which the window asks too.
#pragma once

#include <string>

#include "session/update_end.h"

// e.g. "The controller was removed during the update." `controllerPath` names the controller.
// `stillBusy`: the controller's latest answer said it was busy (getting a section ready), which
// the sentence of an interrupted update says, so that it is not taken for a silent controller.
std::string UpdateEndSentence(UpdateEnd end, const std::string& controllerPath,
                              bool stillBusy = false);

class CUpdateDlg;
enum class UpdateOutcome;

// What the command line says of an update that ran and did not succeed.
struct FailedUpdateReport {
    UpdateEnd end = UpdateEnd::None;  // as the command line counts it (see below)
    std::string sentence;
    bool resetHint = false;  // TXT_RESET_HINT follows the sentence
    std::string guidance;    // a line after the sentence on what to do (boot mode); "" for none
};

// From the session's outcome and the dialog's record of the end: a worker that could not open
// the controller, a Ctrl-C that cut the link (the worker then ends as if the controller had gone:
// Stopped), a signal at the prompt (Cancelled). `outcome` is not Succeeded.
FailedUpdateReport ReportFailedUpdate(UpdateOutcome outcome, const CUpdateDlg& dlg,
                                      const std::string& controllerPath);
