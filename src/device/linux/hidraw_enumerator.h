// The hidraw interfaces present, listed from sysfs.
//
// sysfs is read directly rather than through libudev, so that a listing works without a udev
// daemon (as in a minimal system) and can be run against a tree built by a test.
#pragma once

#include <string>
#include <vector>

#include "device/hid_platform.h"

// One entry for each <sysfsRoot>/class/hidraw/hidrawN, ordered by N as a number (hidraw2 before
// hidraw10), so that two listings of the same devices match entry for entry. Entries whose name is
// not "hidraw" and decimal digits are passed over.
//
// path is <devRoot>/hidrawN; the node is not looked at (open() reports a missing one). The IDs are
// the low 16 bits of the vendor and product fields of the HID_ID line in
// <sysfsRoot>/class/hidraw/hidrawN/device/uevent ("HID_ID=0003:00001209:0000000A": bus, vendor,
// product, hexadecimal); idsKnown is false when that file or line is missing or malformed.
//
// No class directory (no hidraw support, or nothing ever plugged in) gives an empty list.
std::vector<HidInterfaceInfo> EnumerateHidraw(const std::string& sysfsRoot,
                                              const std::string& devRoot);
