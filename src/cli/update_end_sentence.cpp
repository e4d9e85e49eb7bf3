/*
 * Turns the way an update ended into the text the command line gives for it. ReportFailedUpdate
 * starts from the end the dialog recorded, replaces it where the session's outcome tells more, and
 * has UpdateEndSentence word the result. Nothing is printed here; the caller gets the report.
 */
#include "cli/update_end_sentence.h"

#include "app/update_dlg.h"
#include "cli/dialog_session.h"
#include "cli/guidance_text.h"

std::string UpdateEndSentence(UpdateEnd end, const std::string& controllerPath, bool stillBusy) {
    switch (end) {
        // Success is the one end without a sentence: the result is empty.
        case UpdateEnd::Upgraded:
            return {};
        case UpdateEnd::Cancelled:
            return "The update was cancelled.";
        case UpdateEnd::ImageRefused:
            return "The image file was refused: the updater would not write it as it is (see "
                   "tolvex-cli inspect).";
        case UpdateEnd::BootMode:
            return "The controller at " + controllerPath +
                   " cannot be updated until it is in boot mode.";
        case UpdateEnd::InUse:
            return "The controller at " + controllerPath +
                   " is in use by another program updating it.";
        case UpdateEnd::Removed:
            return stillBusy ? "The controller was removed while it was still busy getting "
                               "ready for the update."
                             : "The controller was removed during the update.";
        case UpdateEnd::Refused:
            return "The controller refused the update.";
        case UpdateEnd::NoAnswer:
            return "The controller stopped answering.";
        case UpdateEnd::Stopped:
            return stillBusy ? "The update was interrupted while the controller was still busy "
                               "getting ready for it."
                             : "The update was interrupted.";
        case UpdateEnd::WriteFailed:
            return "The update could not be sent to the controller at " + controllerPath + ".";
        case UpdateEnd::None:
            break;
    }
    return "The firmware update did not finish.";
}

FailedUpdateReport ReportFailedUpdate(UpdateOutcome outcome, const CUpdateDlg& dlg,
                                      const std::string& controllerPath) {
    FailedUpdateReport report;
    report.end = dlg.LastUpdateEnd();
    // InUse is let through, since it has its own sentence below and no open error to name. The
    // early return leaves resetHint false and guidance empty.
    if (outcome == UpdateOutcome::NotStarted && report.end != UpdateEnd::InUse) {
        report.sentence = "The controller at " + controllerPath + " could not be opened (" +
                          HidErrorName(dlg.Hid().LastOpenError()) + ").";
        return report;
    }
    // Ctrl-C that cut the link makes the worker end as if the controller had gone.
    if (outcome == UpdateOutcome::Interrupted) {
        // Example: the dialog recorded Removed but the outcome is Interrupted, so the end becomes
        // Stopped and the sentence "The update was interrupted." instead of one about a removed
        // controller.
        report.end = UpdateEnd::Stopped;
    }
    // A signal at the prompt may also have stopped the worker before it got there.
    if (outcome == UpdateOutcome::Cancelled) {
        report.end = UpdateEnd::Cancelled;
    }
    // Sentence, hint and guidance are all derived from report.end, so both replacements above have
    // to come first.
    report.sentence = UpdateEndSentence(report.end, controllerPath, dlg.StartAnsweredBusy());
    report.resetHint = UpdateEndNeedsResetHint(report.end, dlg.ControllerTouched());
    if (report.end == UpdateEnd::BootMode) {
        report.guidance = BootModeGuidance();
    }
    return report;
}
