#include "sim/sim_echo_model.h"

#include <optional>

#include "sim/sim_report_envelope.h"

void CSimEchoModel::OnOutputReport(const std::vector<uint8_t>& report, SimReplies& replies) {
    if (report.empty()) {
        return;
    }
    std::vector<uint8_t> input = report;
    // The row's own ID, whatever the host wrote. A mode no controller has names no ID: the
    // report goes back with the one it came with.
    if (const std::optional<SimReportEnvelope> envelope = SimEnvelopeOfMode(replies.ReportMode())) {
        input[0] = envelope->reportId;
    }
    replies.Reply(std::move(input));
}
