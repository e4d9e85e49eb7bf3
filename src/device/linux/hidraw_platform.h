// The Linux HID stack behind the device link: hidraw nodes, sysfs for the listing, libudev for
// hot-plug.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "device/hid_platform.h"

class CHidrawPlatform : public IHidPlatform {
public:
    // sysfsRoot and devRoot replace "/sys" and "/dev", so a test can list a tree of its own.
    explicit CHidrawPlatform(std::string sysfsRoot = "/sys", std::string devRoot = "/dev");

    // See EnumerateHidraw: ordered by hidraw number.
    std::vector<HidInterfaceInfo> EnumerateInterfaces() override;
    std::unique_ptr<IHidDeviceHandle> OpenDevice(const std::string& path, HidError* error) override;
    std::unique_ptr<IHidWriteChannel> OpenWriteChannel(const std::string& path,
                                                       HidError* error) override;
    std::unique_ptr<IHidReadChannel> OpenReadChannel(const std::string& path,
                                                     HidError* error) override;
    std::unique_ptr<IHidWatch> WatchInterfaces(HidError* error) override;

private:
    const std::string m_SysfsRoot;
    const std::string m_DevRoot;
};
