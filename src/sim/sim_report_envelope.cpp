/*
 * Maps a report mode to its report ID and total length; modes 2 and 3 share one unnumbered 65-byte
 * envelope.
 */
#include "sim/sim_report_envelope.h"

std::optional<SimReportEnvelope> SimEnvelopeOfMode(uint8_t reportMode) {
    switch (reportMode) {
        case 1:
            return SimReportEnvelope{SIM_REPORT_ID_MODE_1, SIM_REPORT_LENGTH_MODE_1};
        case 2:
        case 3:
            return SimReportEnvelope{SIM_REPORT_ID_NONE, SIM_REPORT_LENGTH_MODES_2_3};
        default:
            return std::nullopt;
    }
}
