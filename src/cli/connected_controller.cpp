#include "cli/connected_controller.h"

#include "app/update_dlg.h"
#include "base/format_text.h"
#include "device/controller_listing.h"
#include "device/supported_devices.h"

ConnectedController DescribeConnected(CUpdateDlg& dlg) {
    const SupportedDevice device = dlg.Hid().m_ConnectedDevice.Load();
    ConnectedController controller;
    controller.path = dlg.Hid().DevicePath();
    controller.row = SupportedRowOf(device.VendorID, device.ProductID);
    controller.reportMode = device.ReportMode;
    return controller;
}

std::string ControllerSummary(const ConnectedController& controller) {
    return FormatText("%s (row %d, report mode %u, %s protocol)", controller.path.c_str(),
                      controller.row, controller.reportMode, ProtocolName(controller.row));
}

std::string DeviceVersionSummary(const ConnectedController& controller, uint32_t versionWord,
                                 bool versionKnown) {
    if (!controller.VersionQueried()) {
        return "not asked (a row-2 controller is sent the type-80 frame instead)";
    }
    if (!versionKnown) {
        return "unknown (no answer to the version query)";
    }
    if (versionWord == DEV_VERSION_NONE) {
        return "none (the controller reports no version: version word 0xffffffff)";
    }
    return FormatVersionText(versionWord) + FormatText(" (version word 0x%08x)", versionWord);
}
