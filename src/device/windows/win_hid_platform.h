// The Windows HID stack behind the device link: SetupAPI for the listing, the HID library for
// the attributes, a handle each for writing and (overlapped) reading, device notifications to a
// hidden window for hot-plug.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "device/hid_platform.h"

class CWinHidPlatform : public IHidPlatform {
public:
    // See EnumerateWinHid: in SetupAPI's order.
    std::vector<HidInterfaceInfo> EnumerateInterfaces() override;
    std::unique_ptr<IHidDeviceHandle> OpenDevice(const std::string& path, HidError* error) override;
    std::unique_ptr<IHidWriteChannel> OpenWriteChannel(const std::string& path,
                                                       HidError* error) override;
    std::unique_ptr<IHidReadChannel> OpenReadChannel(const std::string& path,
                                                     HidError* error) override;
    std::unique_ptr<IHidWatch> WatchInterfaces(HidError* error) override;
};
