#include "cli/update_result.h"

#include "app/update_dlg.h"
#include "cli/dialog_session.h"
#include "cli/exit_status.h"
#include "cli/simulated_check.h"
#include "cli/update_end_sentence.h"
#include "device/controller_listing.h"
#include "image/firmware_header.h"

const char* LaneOutcomeName(LaneOutcome outcome) {
    switch (outcome) {
        case LaneOutcome::Upgraded:
            return "upgraded";
        case LaneOutcome::Failed:
            return "failed";
        case LaneOutcome::NotFound:
            return "no controller";
        case LaneOutcome::NotReady:
            return "not ready";
        case LaneOutcome::Refused:
            return "image refused";
        case LaneOutcome::NotUpdated:
            return "not updated";
    }
    return "?";
}

void RecordStartUp(CUpdateDlg& dlg, LaneResult* result) {
    result->controller = DescribeConnected(dlg);
    result->versionWord = dlg.Identity().version.load();
    result->versionKnown = dlg.Identity().versionKnown.load();
    result->versionText =
        DeviceVersionSummary(result->controller, result->versionWord, result->versionKnown);
}

void RecordUpdateEnd(UpdateOutcome outcome, const CUpdateDlg& dlg, const SimDevice* sim,
                     const std::string& imagePath, LaneResult* result) {
    result->controllerTouched = dlg.ControllerTouched();
    result->end = dlg.LastUpdateEnd();
    // A replayed controller keeps no memory to compare with the image: its own verdict says
    // whether the run went as recorded.
    if (sim != nullptr && sim->replay) {
        sim = nullptr;
    }
    // What the simulated controller holds is news only once part of the image went to it: after
    // a cancelled confirmation it would only say that it holds nothing. A success shown without
    // that would be the updater's fault, and the verdict then says what the controller holds.
    bool holds = false;
    if (sim != nullptr && (dlg.ControllerTouched() || outcome == UpdateOutcome::Succeeded)) {
        const SimulatedCheck check = CheckSimulatedController(*sim, imagePath, dlg.Image());
        result->simulatedCheck = check.sentence;
        holds = check.holds;
    }
    if (outcome == UpdateOutcome::Succeeded) {
        if (sim != nullptr && !holds) {
            // The simulated controller is the oracle: success over an image it does not hold is
            // a fault of the updater, and a script must not take it for a success, nor for a
            // controller that holds what it held.
            result->outcome = LaneOutcome::Failed;
            result->mayBeHalfUpdated = true;
            result->sentence =
                "The update reported success, but the simulated controller does not hold the "
                "image.";
            return;
        }
        result->outcome = LaneOutcome::Upgraded;
        result->imageVersionWord = dlg.FileHeader().dwVersion;
        return;
    }
    const FailedUpdateReport report = ReportFailedUpdate(outcome, dlg, result->controller.path);
    result->outcome =
        outcome == UpdateOutcome::Cancelled ? LaneOutcome::NotUpdated : LaneOutcome::Failed;
    result->end = report.end;
    result->sentence = report.sentence;
    result->resetHint = report.resetHint;
    result->guidance = report.guidance;
    // The same rule as the hint's: the controller was sent part of the image and did not finish.
    result->mayBeHalfUpdated = report.resetHint;
}

nlohmann::ordered_json UpdateResultJson(const LaneResult& result, int number,
                                        const std::string& label) {
    using Json = nlohmann::ordered_json;
    const bool found = result.controller.row != 0;
    const bool upgraded = result.outcome == LaneOutcome::Upgraded;
    Json entry;
    entry["number"] = number;
    entry["device"] = label;
    entry["path"] = found ? Json(result.controller.path) : Json(nullptr);
    entry["row"] = found ? Json(result.controller.row) : Json(nullptr);
    entry["protocol"] = found ? Json(ProtocolName(result.controller.row)) : Json(nullptr);
    entry["version_word"] = result.versionKnown ? Json(result.versionWord) : Json(nullptr);
    entry["version"] = result.versionKnown ? Json(result.versionText) : Json(nullptr);
    entry["image_version_word"] = upgraded ? Json(result.imageVersionWord) : Json(nullptr);
    entry["image_version"] =
        upgraded ? Json(FormatVersionText(result.imageVersionWord)) : Json(nullptr);
    entry["outcome"] = LaneOutcomeName(result.outcome);
    entry["end"] = UpdateEndName(result.end);
    entry["controller_touched"] = result.controllerTouched;
    entry["reset_hint"] = result.resetHint;
    entry["may_be_half_updated"] = result.mayBeHalfUpdated;
    entry["interrupted"] = result.interrupted;
    entry["seconds"] = result.seconds;
    entry["message"] = result.sentence;
    if (!result.simulatedCheck.empty()) {
        entry["simulated_check"] = result.simulatedCheck;
    }
    return entry;
}

int UpdateExitStatus(const LaneResult& result) {
    if (result.outcome == LaneOutcome::Upgraded) {
        return EXIT_STATUS_OK;
    }
    if (result.mayBeHalfUpdated) {
        return EXIT_STATUS_HALF_UPDATED;
    }
    if (result.outcome == LaneOutcome::NotFound) {
        return EXIT_STATUS_NO_DEVICE;
    }
    return result.interrupted ? EXIT_STATUS_INTERRUPTED : EXIT_STATUS_FAILED;
}

int ManyUpdateExitStatus(const std::vector<const LaneResult*>& results) {
    size_t upgraded = 0;
    size_t found = 0;
    bool halfUpdated = false;
    bool interrupted = false;
    for (const LaneResult* result : results) {
        upgraded += result->outcome == LaneOutcome::Upgraded ? 1 : 0;
        found += result->outcome == LaneOutcome::NotFound ? 0 : 1;
        halfUpdated = halfUpdated || result->mayBeHalfUpdated;
        // A signal that came after a controller's upgrade took nothing from it.
        interrupted = interrupted || (result->interrupted && result->outcome != LaneOutcome::Upgraded);
    }
    if (results.empty() || found == 0) {
        return EXIT_STATUS_NO_DEVICE;
    }
    if (upgraded == results.size()) {
        return EXIT_STATUS_OK;
    }
    if (halfUpdated) {
        return EXIT_STATUS_HALF_UPDATED;
    }
    return interrupted ? EXIT_STATUS_INTERRUPTED : EXIT_STATUS_FAILED;
}
