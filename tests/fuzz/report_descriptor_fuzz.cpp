// The report-descriptor walk that tells the read channel whether reports carry an ID, on any
// bytes. Whole items appended to a descriptor that ends cleanly must change the answer exactly
// as they would on a real device: a Report ID item makes it true, an item without one keeps it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "device/linux/report_descriptor.h"
#include "fuzz_check.h"

namespace {

std::optional<bool> WalkWith(std::span<const uint8_t> descriptor,
                             std::initializer_list<uint8_t> tail) {
    std::vector<uint8_t> bytes(descriptor.begin(), descriptor.end());
    bytes.insert(bytes.end(), tail);
    return DescriptorUsesReportIds(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> descriptor(data, size);
    const std::optional<bool> answer = DescriptorUsesReportIds(descriptor);
    if (!answer) {
        return 0;
    }
    // Report ID 1 (a one-byte Global item), an End Collection, a long item of two data bytes.
    FUZZ_CHECK(WalkWith(descriptor, {0x85, 0x01}) == std::optional<bool>(true));
    FUZZ_CHECK(WalkWith(descriptor, {0xC0}) == answer);
    FUZZ_CHECK(WalkWith(descriptor, {0xFE, 0x02, 0x10, 0x85, 0x01}) == answer);
    // A Report ID item cut short: the descriptor is truncated, not one that uses IDs.
    FUZZ_CHECK(!WalkWith(descriptor, {0x86, 0x01}).has_value());
    return 0;
}
