// What the kernel is told about a simulated controller's reports, and how reports cross between
// a kernel HID device (UHID, or a USB HID gadget) and the simulated controller.
//
// The simulated controller takes and gives reports in the device link's form: byte 0 is the
// report ID (0 when the row uses none), the payload follows; 64 bytes in all in report mode 1
// ([0x81][63]), 65 in modes 2 and 3 ([0x00][64]). See sim/sim_report_envelope.h. On the wire (what
// a USB controller sends and receives) a report has its ID byte only when the row numbers its
// reports: 64 bytes in every mode.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// A vendor-page report descriptor with one input and one output report whose size on the wire
// matches the row's report mode: Report ID 0x81 and 63 data bytes in mode 1, no Report ID and 64
// data bytes in modes 2 and 3. Empty for any other mode.
std::vector<uint8_t> KernelReportDescriptor(uint8_t reportMode);

// The longest report on the wire, ID included: the USB gadget's report length, which is also its
// endpoints' packet size.
inline constexpr uint16_t KERNEL_WIRE_REPORT_LENGTH = 64;

// The output report the simulated controller takes for the bytes of one UHID_OUTPUT.
std::vector<uint8_t> SimOutputOfUhid(std::span<const uint8_t> uhidOutput);

// The output report the simulated controller takes for one report the USB gadget read.
std::vector<uint8_t> SimOutputOfUsb(uint8_t reportMode, std::span<const uint8_t> wireOutput);

// One input report of the simulated controller as it goes on the wire (UHID_INPUT2 or a write
// to the gadget).
std::vector<uint8_t> WireInputOfSim(uint8_t reportMode, std::span<const uint8_t> simInput);
