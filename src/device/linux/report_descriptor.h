// Whether a device numbers its reports, read from its HID report descriptor.
//
// hidraw hands input reports over exactly as the device sent them: with a leading report ID when
// the device numbers its reports, without one when it does not. The read channel needs to know
// which, and only the descriptor says so: a device numbers its reports as soon as its descriptor
// holds a Report ID item anywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

// Walks the descriptor item by item. True when it holds a Report ID item, false when it holds
// none, nullopt when its last item runs past the end (the kernel refuses such a descriptor, so a
// truncated one means the bytes did not come from a bound device and no answer is safe).
std::optional<bool> DescriptorUsesReportIds(std::span<const uint8_t> descriptor);

// Asks hidraw for the descriptor of the interface open on `fd` (HIDIOCGRDESCSIZE, HIDIOCGRDESC)
// and answers as above; nullopt as well when the descriptor cannot be read (not a hidraw node, or
// the interface left).
std::optional<bool> QueryUsesReportIds(int fd);
