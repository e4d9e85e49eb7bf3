// What one controller's update came to, as the command line reports it: the line of the summary,
// the JSON object of a single update and of each controller of several (one writer for both),
// and the exit status that a script tells the cases apart by.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/connected_controller.h"
#include "session/update_end.h"

class CUpdateDlg;
struct SimDevice;
enum class UpdateOutcome;

// How a controller's update ended.
enum class LaneOutcome {
    Upgraded,    // the success message was shown (and a simulated controller holds the image)
    Failed,      // the update ran and ended without success
    NotFound,    // no supported controller at the lane's place
    NotReady,    // found, but the update could not start (no answer to the information query,
                 // its output lost, a signal before the confirmation, a log that cannot be written)
    Refused,     // the updater refuses the image for this controller's protocol; nothing sent
    NotUpdated,  // the confirmation was not given, or the program was stopped before Go
};

// "upgraded", "failed", "no controller", "not ready", "image refused", "not updated".
const char* LaneOutcomeName(LaneOutcome outcome);

struct LaneResult {
    ConnectedController controller;  // row 0 when none was found
    uint32_t versionWord = 0;
    bool versionKnown = false;
    std::string versionText;  // DeviceVersionSummary's
    LaneOutcome outcome = LaneOutcome::NotUpdated;
    UpdateEnd end = UpdateEnd::None;  // how the dialog's update ended
    bool controllerTouched = false;
    bool resetHint = false;      // the user is told to reset the controller
    // The controller may hold part of a new image: it was sent some and the update did not
    // finish (resetHint), or a simulated controller does not hold the image after a success.
    bool mayBeHalfUpdated = false;
    // Ctrl-C, SIGTERM or SIGHUP reached this controller's session before it ended (a closed
    // output is no such signal).
    bool interrupted = false;
    // After an upgrade: the version word of the image's first section, which the dialog's
    // confirmation showed and the controller now holds (the dialog does not ask it again).
    uint32_t imageVersionWord = 0;
    std::string sentence;        // why it ended without success; empty for Upgraded
    std::string guidance;        // what to do about it (boot mode); empty for none
    std::string simulatedCheck;  // a simulated controller's check; empty for real ones
    double seconds = 0;          // from the click to the update's end
};

// What the start-up found: the controller and the version it answered.
void RecordStartUp(CUpdateDlg& dlg, LaneResult* result);

// What an update that ran came to, from the session's outcome and the dialog's record of its end.
// `sim`: the simulated controller's models, checked against the image once part of it went there
// (or a success was shown); null for a real controller.
void RecordUpdateEnd(UpdateOutcome outcome, const CUpdateDlg& dlg, const SimDevice* sim,
                     const std::string& imagePath, LaneResult* result);

// The object a script reads: `number` and `label` (the --device text, or the path found) name the
// controller as the screen does.
nlohmann::ordered_json UpdateResultJson(const LaneResult& result, int number,
                                        const std::string& label);

// exit_status.h: 0 upgraded, 4 may be half updated, 3 no controller, 5 interrupted, else 1.
int UpdateExitStatus(const LaneResult& result);
// Of several controllers: 0 every one upgraded, 3 none found, 4 any may be half updated, 5 any
// interrupted (and not upgraded), else 1. Station mode ends at Ctrl-C: a signal that came while
// no controller was being updated leaves every result as it was.
int ManyUpdateExitStatus(const std::vector<const LaneResult*>& results);
