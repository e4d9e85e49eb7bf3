// Whether a report descriptor numbers its reports: the read channel puts a 0 ID in front of every
// input report of a device that does not, so a wrong answer shifts every payload byte by one.

#include "device/linux/report_descriptor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// A vendor-page collection with one 64-byte input and one 64-byte output report, as the
// controllers have; `body` goes in right after the collection opens.
Bytes VendorCollection(const Bytes& body) {
    return Join({
        {0x06, 0x00, 0xFF},  // Usage Page (vendor FF00)
        {0x09, 0x01},        // Usage 1
        {0xA1, 0x01},        // Collection (Application)
        body,
        {0x09, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x81, 0x02},  // Input
        {0x09, 0x03, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x91, 0x02},  // Output
        {0xC0},  // End Collection
    });
}

struct DescriptorCase {
    const char* name;
    Bytes descriptor;
    std::optional<bool> usesReportIds;
};

void PrintTo(const DescriptorCase& c, std::ostream* os) {
    *os << c.name;
}

class LinuxReportDescriptor : public testing::TestWithParam<DescriptorCase> {};

TEST_P(LinuxReportDescriptor, TellsWhetherReportsAreNumbered) {
    const DescriptorCase& c = GetParam();
    EXPECT_EQ(DescriptorUsesReportIds(c.descriptor), c.usesReportIds);
}

const DescriptorCase kDescriptorCases[] = {
    {"Empty", {}, false},
    {"WithoutReportId", VendorCollection({}), false},
    {"WithReportId", VendorCollection({0x85, 0x81}), true},
    // The ID item as the very last item, so a walk that stops one item early misses it.
    {"ReportIdLast", Join({VendorCollection({}), {0x85, 0x02}}), true},
    // 0x85 as data of other items: a byte scan would take each for a Report ID item.
    {"UsageDataHolds85", VendorCollection({0x0A, 0x85, 0x81}), false},
    {"LogicalMaximumIs85", VendorCollection({0x25, 0x85}), false},
    {"FourByteDataHolds85", VendorCollection({0x27, 0x85, 0x85, 0x85, 0x85}), false},
    // Long items: prefix FE, data size, tag, then the data.
    {"LongItemBodyHolds85", VendorCollection({0xFE, 0x02, 0x10, 0x85, 0x81}), false},
    {"ReportIdAfterLongItem", VendorCollection({0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x85, 0x01}), true},
    {"ReportIdAfterEmptyLongItem", VendorCollection({0xFE, 0x00, 0x10, 0x85, 0x01}), true},
    // The ID in a two-byte field is still a Report ID item.
    {"ReportIdInWiderField", VendorCollection({0x86, 0x81, 0x00}), true},
    // Truncated: no answer, even when what came before had an ID item.
    {"ShortItemCutShort", {0x06, 0x00}, std::nullopt},
    {"ReportIdWithoutItsByte", {0x09, 0x01, 0x85}, std::nullopt},
    {"CutShortAfterReportId", {0x85, 0x01, 0x27, 0x00}, std::nullopt},
    {"LongItemHeaderCutShort", {0xFE, 0x02}, std::nullopt},
    {"LongItemBodyCutShort", {0xFE, 0x04, 0x10, 0x01, 0x02}, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Descriptors, LinuxReportDescriptor, testing::ValuesIn(kDescriptorCases),
                         [](const testing::TestParamInfo<DescriptorCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
