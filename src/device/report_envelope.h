// The envelope of HID reports: report ID, report length and zero fill, by report mode.
//
// Buffer convention used throughout the device link: byte 0 is the report ID (0 when the device
// uses none), the payload follows. Platform backends convert to it where their system differs.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t HID_MAX_PAYLOAD = 64;       // payload bytes a caller may hand over
inline constexpr size_t HID_TX_REPORT_SIZE = 65;    // report ID + 64 payload bytes
inline constexpr size_t HID_RX_LOCAL_SIZE = 128;    // room a read gives one input report

struct ReportEnvelope {
    uint8_t OutputReportId;
    size_t OutputLength;  // 0: the caller's count (mode 0)
    size_t InputLength;   // 0: the caller's count (mode 0)
};

// Mode 1: ID 0x81, 64-byte reports; modes 2 and 3: ID 0, 65-byte reports; any other mode (0: no
// device matched): ID 0x03 and the caller's count.
ReportEnvelope EnvelopeForMode(uint8_t reportMode);

// Fills all 65 bytes of `report` (ID, payload, zeros) and returns how many of them are sent: in
// mode 1 a payload byte beyond the 63rd is not sent; in mode 0 the report is the ID and the first
// count - 1 payload bytes. `count` above 64 is taken as 64.
size_t StageOutputReport(uint8_t reportMode, const uint8_t* payload, size_t count,
                         uint8_t (&report)[HID_TX_REPORT_SIZE]);

// How many bytes (ID included) a read asks for.
size_t InputRequestLength(uint8_t reportMode, size_t count);
