/*
 * Turns one enumeration of the platform's interfaces into entries matched to the device table by
 * vendor and product ID. A failed open still yields an entry, with its error and perhaps a fix, if
 * the IDs were listed. Handles only test access or supply missing IDs, and close with each loop
 * turn.
 */
#include "device/controller_listing.h"

#include <algorithm>

#include "device/supported_devices.h"

namespace {

std::string FixFor(HidError error) {
    if (error == HidError::AccessDenied) {
        return std::string("install the udev rule ") + UDEV_RULE_PATH +
               " (the package installs it), then unplug and replug the controller.";
    }
    return {};
}

}  // namespace

const char* ProtocolName(int row) { return row == 3 ? "block" : "framed"; }

std::vector<ListedController> ListSupportedControllers(IHidPlatform& platform) {
    std::vector<ListedController> listed;
    for (const HidInterfaceInfo& info : platform.EnumerateInterfaces()) {
        ListedController entry;
        entry.path = info.path;
        HidError error = HidError::None;
        std::unique_ptr<IHidDeviceHandle> device;
        if (info.idsKnown) {
            entry.vendorId = info.vendorId;
            entry.productId = info.productId;
            // Checked before the open, so listed IDs outside the table cost no open.
            if (SupportedRowOf(entry.vendorId, entry.productId) == 0) {
                continue;
            }
            device = platform.OpenDevice(info.path, &error);
        } else {
            device = platform.OpenDevice(info.path, &error);
            if (!device || !device->GetAttributes(entry.vendorId, entry.productId)) {
                continue;
            }
        }
        entry.row = SupportedRowOf(entry.vendorId, entry.productId);
        if (entry.row == 0) {
            continue;
        }
        // Rows count from 1, the table from 0: row 3 reads index 2. Row 0 must be gone by here, or
        // the index would wrap.
        entry.reportMode = g_SupportedDevices[static_cast<size_t>(entry.row - 1)].ReportMode;
        if (!device) {
            // A null handle that left None would otherwise make Accessible() true.
            entry.openError = error == HidError::None ? HidError::Io : error;
            entry.fix = FixFor(entry.openError);
        }
        listed.push_back(std::move(entry));
    }
    std::stable_sort(listed.begin(), listed.end(),
                     [](const ListedController& a, const ListedController& b) { return a.row < b.row; });
    return listed;
}
