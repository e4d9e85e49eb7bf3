#include "sim/kernel/kernel_report_layout.h"

#include <initializer_list>
#include <optional>

#include "sim/sim_report_envelope.h"

namespace {

// Whether the row of `reportMode` sends its reports without an ID byte. A mode without an
// envelope gets no kernel device (it has no descriptor), so none of its reports cross here; one
// that did would pass unchanged.
bool Unnumbered(uint8_t reportMode) {
    const std::optional<SimReportEnvelope> envelope = SimEnvelopeOfMode(reportMode);
    return envelope && envelope->reportId == SIM_REPORT_ID_NONE;
}

}  // namespace

std::vector<uint8_t> KernelReportDescriptor(uint8_t reportMode) {
    const std::optional<SimReportEnvelope> envelope = SimEnvelopeOfMode(reportMode);
    if (!envelope) {
        return {};
    }
    // The envelope's length counts the ID byte; the kernel adds the ID to what the descriptor
    // counts only for numbered reports, so a report is exactly as long on the wire as the device
    // link writes and reads it. Without that, hid-core drops each input report as too short.
    const bool numbered = envelope->reportId != SIM_REPORT_ID_NONE;
    const uint8_t dataBytes = static_cast<uint8_t>(envelope->reportLength - 1);
    std::vector<uint8_t> descriptor;
    // push_back rather than insert of lists: GCC 12 warns wrongly about insert at -O2.
    const auto append = [&descriptor](std::initializer_list<uint8_t> items) {
        for (const uint8_t item : items) {
            descriptor.push_back(item);
        }
    };
    append({0x06, 0x00, 0xFF});  // Usage Page (vendor 0xFF00)
    append({0x09, 0x01});        // Usage (1)
    append({0xA1, 0x01});        // Collection (Application)
    if (numbered) {
        append({0x85, envelope->reportId});  // Report ID
    }
    const uint8_t mainItems[] = {0x81, 0x91};  // Input, Output
    for (uint8_t i = 0; i < 2; ++i) {
        append({0x09, static_cast<uint8_t>(0x02 + i)});  // Usage
        append({0x15, 0x00});                            // Logical Minimum (0)
        append({0x26, 0xFF, 0x00});                      // Logical Maximum (255)
        append({0x75, 0x08});                            // Report Size (8 bits)
        append({0x95, dataBytes});                       // Report Count
        append({mainItems[i], 0x02});                    // (Data, Var, Abs)
    }
    descriptor.push_back(0xC0);  // End Collection
    return descriptor;
}

std::vector<uint8_t> SimOutputOfUhid(std::span<const uint8_t> uhidOutput) {
    // hidraw passes the report ID byte on to UHID even for a device without numbered reports
    // (where usbhid would strip it before the wire), so UHID's bytes already have the device
    // link's form, the 0 ID included; stripping it here would shift every payload byte.
    return {uhidOutput.begin(), uhidOutput.end()};
}

std::vector<uint8_t> SimOutputOfUsb(uint8_t reportMode, std::span<const uint8_t> wireOutput) {
    // usbhid sends an unnumbered report without the host's 0x00 ID byte; the controller's model
    // takes reports with it.
    std::vector<uint8_t> report;
    if (Unnumbered(reportMode)) {
        report.push_back(SIM_REPORT_ID_NONE);
    }
    report.insert(report.end(), wireOutput.begin(), wireOutput.end());
    return report;
}

std::vector<uint8_t> WireInputOfSim(uint8_t reportMode, std::span<const uint8_t> simInput) {
    // A device without numbered reports sends no ID byte; passing the 0 on would make the host
    // read 65 bytes starting with 0, which no real controller of that row produces.
    if (Unnumbered(reportMode) && !simInput.empty() && simInput.front() == SIM_REPORT_ID_NONE) {
        simInput = simInput.subspan(1);
    }
    return {simInput.begin(), simInput.end()};
}
