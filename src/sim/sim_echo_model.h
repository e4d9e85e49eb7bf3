// The default model: every output report comes back as an input report with the same payload.
//
// Enough to drive the device link end to end (envelope, lengths, delays, unplugs) before a
// protocol model exists. Stateless, so one instance may serve several controllers.
#pragma once

#include "sim/sim_controller_model.h"

class CSimEchoModel : public ISimControllerModel {
public:
    // Answers after the controller's reply delay with the report's own length and payload; the
    // report ID is the one the row's mode puts on input reports (sim_report_envelope.h), whatever
    // ID the host used.
    void OnOutputReport(const std::vector<uint8_t>& report, SimReplies& replies) override;
};
