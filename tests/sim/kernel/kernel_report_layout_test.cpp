// The report layout a simulated controller shows the kernel through UHID and the USB gadget. A wrong descriptor size
// makes hid-core drop every input report as too short; a wrong ID byte shifts every payload byte
// by one or gives the host a 65-byte read no real controller produces.

#include "sim/kernel/kernel_report_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "device/linux/report_descriptor.h"
#include "device/report_envelope.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct LayoutCase {
    const char* name;
    uint8_t reportMode;
    bool numbered;          // the descriptor has a Report ID item
    uint8_t reportId;       // byte 0 of the device link's reports
    size_t dataBytes;       // Report Count of the input and the output report
    size_t hostReadLength;  // what a read() of the hidraw node returns, as from a USB controller
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

// Mode 1 reports are 64 bytes with their ID, so 63 data bytes; modes 2 and 3 carry 64 data
// bytes and no ID on the wire.
const LayoutCase kLayoutCases[] = {
    {"Mode1", 1, true, 0x81, 63, 64},
    {"Mode2", 2, false, 0x00, 64, 64},
    {"Mode3", 3, false, 0x00, 64, 64},
};

// The Report Count of every main item of kind `mainItem` (0x81 input, 0x91 output), in order.
std::vector<size_t> ReportCountsOf(const Bytes& descriptor, uint8_t mainItem) {
    std::vector<size_t> counts;
    size_t count = 0;
    for (size_t i = 0; i < descriptor.size();) {
        const uint8_t prefix = descriptor[i];
        const size_t size = (prefix & 0x03) == 3 ? 4 : (prefix & 0x03);
        if (prefix == 0x95 && i + 1 < descriptor.size()) {
            count = descriptor[i + 1];
        }
        if (prefix == mainItem) {
            counts.push_back(count);
        }
        i += 1 + size;
    }
    return counts;
}

// A report of `length` bytes: `first`, then 1, 2, 3, ... so a shift by one shows.
Bytes Numbered(uint8_t first, size_t length) {
    Bytes report(length);
    report[0] = first;
    for (size_t i = 1; i < length; ++i) {
        report[i] = static_cast<uint8_t>(i);
    }
    return report;
}

// What the device link writes to the hidraw node for a full payload.
Bytes StagedReport(uint8_t reportMode) {
    uint8_t staged[HID_TX_REPORT_SIZE];
    const Bytes payload = Numbered(0x00, HID_MAX_PAYLOAD);
    const size_t length = StageOutputReport(reportMode, payload.data(), payload.size(), staged);
    return Bytes(staged, staged + length);
}

class KernelReportLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(KernelReportLayout, DescriptorNumbersReportsAsTheRowDoes) {
    const LayoutCase& c = GetParam();
    EXPECT_EQ(DescriptorUsesReportIds(KernelReportDescriptor(c.reportMode)), c.numbered);
}

TEST_P(KernelReportLayout, DescriptorSizesMatchTheEnvelope) {
    const LayoutCase& c = GetParam();
    const Bytes descriptor = KernelReportDescriptor(c.reportMode);
    EXPECT_EQ(ReportCountsOf(descriptor, 0x81), std::vector<size_t>{c.dataBytes});
    EXPECT_EQ(ReportCountsOf(descriptor, 0x91), std::vector<size_t>{c.dataBytes});
    const ReportEnvelope envelope = EnvelopeForMode(c.reportMode);
    EXPECT_EQ(c.dataBytes + 1, envelope.OutputLength);
    EXPECT_EQ(c.dataBytes + 1, envelope.InputLength);
}

TEST_P(KernelReportLayout, HostOutputReachesTheControllerUnchanged) {
    const LayoutCase& c = GetParam();
    // hidraw passes what the device link writes to UHID as it is, ID included.
    const Bytes written = StagedReport(c.reportMode);
    EXPECT_EQ(SimOutputOfUhid(written), written);
}

TEST_P(KernelReportLayout, UsbOutputReachesTheControllerWithItsIdByte) {
    const LayoutCase& c = GetParam();
    // usbhid sends the staged report without the 0x00 ID of an unnumbered report; the controller
    // must get back exactly what the device link staged.
    const Bytes written = StagedReport(c.reportMode);
    const Bytes onWire = c.numbered ? written : Bytes(written.begin() + 1, written.end());
    ASSERT_EQ(onWire.size(), KERNEL_WIRE_REPORT_LENGTH);
    EXPECT_EQ(SimOutputOfUsb(c.reportMode, onWire), written);
}

TEST_P(KernelReportLayout, ControllerInputReachesTheHostAsFromUsb) {
    const LayoutCase& c = GetParam();
    // A payload that itself starts with 0: only the ID byte may go, never a data byte.
    Bytes input = Numbered(c.reportId, c.dataBytes + 1);
    input[1] = 0x00;
    const Bytes sent = WireInputOfSim(c.reportMode, input);
    ASSERT_EQ(sent.size(), c.hostReadLength);
    const Bytes expected = c.numbered ? input : Bytes(input.begin() + 1, input.end());
    EXPECT_EQ(sent, expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, KernelReportLayout, testing::ValuesIn(kLayoutCases),
                         [](const testing::TestParamInfo<LayoutCase>& info) {
                             return info.param.name;
                         });

TEST(KernelReportLayoutOther, NoDescriptorForAModeNoRowHas) {
    for (const uint8_t mode : {uint8_t{0}, uint8_t{4}, uint8_t{0xFF}}) {
        EXPECT_TRUE(KernelReportDescriptor(mode).empty()) << "mode " << int{mode};
    }
}

}  // namespace
