// The supported controllers present on a platform, also those that cannot be opened: on a fresh
// system the controller's hidraw node belongs to root until the package's udev rule is in place,
// and the dialog's search then passes it over without a word.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/hid_platform.h"

// Installed by the package; gives the logged-in user access to the controllers' hidraw nodes.
inline constexpr const char* UDEV_RULE_PATH = "/usr/lib/udev/rules.d/70-tolvex-update.rules";

struct ListedController {
    std::string path;
    int row = 0;               // 1, 2 or 3
    uint16_t reportMode = 0;   // of the row
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    HidError openError = HidError::None;  // None: it can be opened
    std::string fix;                      // what to do about openError; empty when nothing helps

    bool Accessible() const { return openError == HidError::None; }
    bool BlockProtocol() const { return row == 3; }
};

// In table row order (the order in which the dialog's search tries them), and within a row in
// the platform's order. Interfaces listed without IDs are opened to ask their attributes; one
// that cannot be opened then is left out, since nothing says it is a controller.
std::vector<ListedController> ListSupportedControllers(IHidPlatform& platform);

// "framed" or "block".
const char* ProtocolName(int row);
