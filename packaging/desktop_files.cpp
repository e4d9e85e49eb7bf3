#include "desktop_files.h"

#include <cstdio>

namespace {

// sysfs prints the IDs as four lower-case hex digits; udev compares them as strings.
std::string Hex4(uint16_t value, bool upper) {
    char text[8];
    std::snprintf(text, sizeof text, upper ? "%04X" : "%04x", static_cast<unsigned>(value));
    return text;
}

}  // namespace

std::string UdevRuleText(std::span<const SupportedDevice> devices) {
    std::string text =
        "# Tolvex Update: lets the user at the seat open the hidraw nodes of the supported\n"
        "# controllers, and nothing else. Generated at build time from the supported-device table.\n";
    for (const SupportedDevice& device : devices) {
        text += "SUBSYSTEM==\"hidraw\", KERNEL==\"hidraw*\", ATTRS{idVendor}==\"" +
                Hex4(device.VendorID, false) + "\", ATTRS{idProduct}==\"" +
                Hex4(device.ProductID, false) + "\", TAG+=\"uaccess\"\n";
    }
    return text;
}

std::string MetainfoModaliasLines(std::span<const SupportedDevice> devices) {
    std::string text;
    for (const SupportedDevice& device : devices) {
        // The kernel's USB modalias writes the IDs in upper case.
        text += "    <modalias>usb:v" + Hex4(device.VendorID, true) + "p" + Hex4(device.ProductID, true) +
                "d*</modalias>\n";
    }
    return text;
}
