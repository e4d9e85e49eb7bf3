// What the kernel is told about a simulated controller's reports, and how reports cross between
// UHID and the simulated controller.
//
// The simulated controller takes and gives reports in the device link's form: byte 0 is the
// report ID (0 when the row uses none), the payload follows; 64 bytes in all in report mode 1
// ([0x81][63]), 65 in modes 2 and 3 ([0x00][64]). See device/report_envelope.h.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// A vendor-page report descriptor with one input and one output report whose size on the wire
// matches the row's report mode: Report ID 0x81 and 63 data bytes in mode 1, no Report ID and 64
// data bytes in modes 2 and 3. Empty for any other mode.
std::vector<uint8_t> UhidReportDescriptor(uint8_t reportMode);

// The output report the simulated controller takes for the bytes of one UHID_OUTPUT.
std::vector<uint8_t> SimOutputOfUhid(std::span<const uint8_t> uhidOutput);

// The bytes of the UHID_INPUT2 that carries one input report of the simulated controller.
std::vector<uint8_t> UhidInputOfSim(uint8_t reportMode, std::span<const uint8_t> simInput);
