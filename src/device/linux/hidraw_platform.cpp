#include "device/linux/hidraw_platform.h"

#include <utility>

#include "device/linux/hidraw_channels.h"
#include "device/linux/hidraw_device.h"
#include "device/linux/hidraw_enumerator.h"
#include "device/linux/udev_watch.h"

CHidrawPlatform::CHidrawPlatform(std::string sysfsRoot, std::string devRoot)
    : m_SysfsRoot(std::move(sysfsRoot)), m_DevRoot(std::move(devRoot)) {}

std::vector<HidInterfaceInfo> CHidrawPlatform::EnumerateInterfaces() {
    return EnumerateHidraw(m_SysfsRoot, m_DevRoot);
}

std::unique_ptr<IHidDeviceHandle> CHidrawPlatform::OpenDevice(const std::string& path,
                                                              HidError* error) {
    return CHidrawDevice::Open(path, error);
}

std::unique_ptr<IHidWriteChannel> CHidrawPlatform::OpenWriteChannel(const std::string& path,
                                                                    HidError* error) {
    return CHidrawWriteChannel::Open(path, error);
}

std::unique_ptr<IHidReadChannel> CHidrawPlatform::OpenReadChannel(const std::string& path,
                                                                  HidError* error) {
    return CHidrawReadChannel::Open(path, error);
}

std::unique_ptr<IHidWatch> CHidrawPlatform::WatchInterfaces(HidError* error) {
    return CUdevWatch::Create(error);
}
