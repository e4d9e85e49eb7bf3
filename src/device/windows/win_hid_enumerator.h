// The HID interfaces present, listed through SetupAPI.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/hid_platform.h"

// How often one interface's path is asked for before the walk passes it over: the first answer
// gives the size of the record the path needs, the second fills it; more are needed only when the
// interface's path changes between two questions, and a path that keeps changing must not hold
// the walk for ever.
inline constexpr int WINHID_PATH_QUERIES = 4;

// Every present interface of the HID class, in SetupAPI's order; an empty list when there is
// none or the list cannot be had. The paths are UTF-8. The IDs are taken from a USB interface's
// path (see ParseUsbIdsFromPath); other paths (Bluetooth) leave idsKnown false, and the
// attributes read after an open decide.
std::vector<HidInterfaceInfo> EnumerateWinHid();

// The IDs in a path that holds "#vid_XXXX&pid_XXXX" (hexadecimal, either case), as Windows names
// USB HID interfaces: "\\?\hid#vid_1209&pid_000a&mi_00#7&1a2b3c&0&0000#{4d1e55b2-...}". False,
// with the IDs unchanged, for any other path.
bool ParseUsbIdsFromPath(const std::string& path, uint16_t& vendorId, uint16_t& productId);
