#include "sim/sim_echo_model.h"

#include "device/report_envelope.h"

void CSimEchoModel::OnOutputReport(const std::vector<uint8_t>& report, SimReplies& replies) {
    if (report.empty()) {
        return;
    }
    std::vector<uint8_t> input = report;
    // Input and output reports share one ID per mode, so the output envelope names it.
    input[0] = EnvelopeForMode(replies.ReportMode()).OutputReportId;
    replies.Reply(std::move(input));
}
