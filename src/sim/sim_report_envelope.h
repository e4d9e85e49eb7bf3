// The envelope of a simulated controller's HID reports: the report ID it puts on them and how
// long they are, by the report mode of its row. The controller's own reading of the report
// layout, kept apart from the host's device link, so that a wrong ID or length on either side
// shows up as a report the other side does not take instead of being repeated on both.
//
// Reports are in the device link's form: byte 0 is the report ID (0 when the row numbers none),
// the payload follows. A row's input and output reports have the same ID and the same length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

inline constexpr uint8_t SIM_REPORT_ID_MODE_1 = 0x81;  // row 1 numbers its reports
inline constexpr uint8_t SIM_REPORT_ID_NONE = 0x00;    // rows 2 and 3 number none
// Report lengths in bytes, the ID byte included.
inline constexpr size_t SIM_REPORT_LENGTH_MODE_1 = 64;     // 0x81 and 63 payload bytes
inline constexpr size_t SIM_REPORT_LENGTH_MODES_2_3 = 65;  // 0x00 and 64 payload bytes

struct SimReportEnvelope {
    uint8_t reportId = SIM_REPORT_ID_NONE;
    size_t reportLength = 0;  // bytes, the ID byte included
};

// The envelope of report mode 1, 2 or 3; none for any other mode, since no controller has one.
std::optional<SimReportEnvelope> SimEnvelopeOfMode(uint8_t reportMode);
