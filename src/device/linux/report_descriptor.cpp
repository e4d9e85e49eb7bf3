#include "device/linux/report_descriptor.h"

#include <linux/hidraw.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <memory>

namespace {

constexpr uint8_t kLongItemPrefix = 0xFE;
// Tag 8, type Global: Report ID. The two low bits of a short item's prefix are its size code.
constexpr uint8_t kReportIdTagAndType = 0x84;
constexpr uint8_t kTagAndTypeMask = 0xFC;
constexpr size_t kShortItemDataSize[4] = {0, 1, 2, 4};

int IoctlRetrying(int fd, unsigned long request, void* argument) {
    int result = -1;
    do {
        result = ::ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
}

}  // namespace

std::optional<bool> DescriptorUsesReportIds(std::span<const uint8_t> descriptor) {
    // Every item is stepped over whole, so a 0x85 that is data of another item (a usage, a
    // logical maximum, the body of a long item) is never read as a prefix.
    bool usesReportIds = false;
    size_t pos = 0;
    while (pos < descriptor.size()) {
        const uint8_t prefix = descriptor[pos];
        const size_t left = descriptor.size() - pos - 1;  // bytes after the prefix
        if (prefix == kLongItemPrefix) {
            // Long item: bDataSize, bLongItemTag, then bDataSize bytes. None is a Report ID.
            if (left < 2 || left - 2 < descriptor[pos + 1]) {
                return std::nullopt;
            }
            pos += 3 + static_cast<size_t>(descriptor[pos + 1]);
            continue;
        }
        const size_t dataSize = kShortItemDataSize[prefix & 0x03];
        if (left < dataSize) {
            return std::nullopt;
        }
        // Devices write the ID in one byte (0x85), but the item may legally carry it in a wider
        // field; the kernel numbers the reports either way. An item without data would be ID 0,
        // which the kernel rejects.
        if ((prefix & kTagAndTypeMask) == kReportIdTagAndType && dataSize > 0) {
            usesReportIds = true;
        }
        pos += 1 + dataSize;
    }
    return usesReportIds;
}

std::optional<bool> QueryUsesReportIds(int fd) {
    int size = 0;
    if (IoctlRetrying(fd, HIDIOCGRDESCSIZE, &size) < 0 || size < 0 ||
        size > HID_MAX_DESCRIPTOR_SIZE) {
        return std::nullopt;
    }
    // 4 KiB plus the length field: kept off the stack of the (possibly UI) caller.
    auto descriptor = std::make_unique<hidraw_report_descriptor>();
    descriptor->size = static_cast<uint32_t>(size);
    if (IoctlRetrying(fd, HIDIOCGRDESC, descriptor.get()) < 0) {
        return std::nullopt;
    }
    return DescriptorUsesReportIds(
        std::span<const uint8_t>(descriptor->value, static_cast<size_t>(size)));
}
