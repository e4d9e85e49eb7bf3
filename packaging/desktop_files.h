// Texts of the desktop integration that name the supported controllers, made from the
// supported-device table so that the table stays the only place of the USB IDs.
#pragma once

#include <span>
#include <string>

#include "device/supported_devices.h"

// The udev rule: every hidraw node of a supported controller is opened to the user at the seat
// (TAG+="uaccess"), and no other device is touched.
std::string UdevRuleText(std::span<const SupportedDevice> devices);

// The AppStream <provides> entries that let software centres offer the updater for a plugged-in
// controller: one <modalias> line per device, indented for the metainfo file.
std::string MetainfoModaliasLines(std::span<const SupportedDevice> devices);
