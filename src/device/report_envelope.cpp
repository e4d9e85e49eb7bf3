#include "device/report_envelope.h"

#include <algorithm>
#include <cstring>

ReportEnvelope EnvelopeForMode(uint8_t reportMode) {
    switch (reportMode) {
        case 1:
            return {0x81, 64, 64};
        case 2:
        case 3:
            return {0x00, 65, 65};
        default:
            return {0x03, 0, 0};
    }
}

size_t StageOutputReport(uint8_t reportMode, const uint8_t* payload, size_t count,
                         uint8_t (&report)[HID_TX_REPORT_SIZE]) {
    count = std::min(count, HID_MAX_PAYLOAD);
    std::memset(report, 0, sizeof report);
    const ReportEnvelope envelope = EnvelopeForMode(reportMode);
    report[0] = envelope.OutputReportId;
    if (count > 0 && payload != nullptr) {
        std::memcpy(report + 1, payload, count);
    }
    return envelope.OutputLength != 0 ? envelope.OutputLength : count;
}

size_t InputRequestLength(uint8_t reportMode, size_t count) {
    const ReportEnvelope envelope = EnvelopeForMode(reportMode);
    return envelope.InputLength != 0 ? envelope.InputLength : count;
}
