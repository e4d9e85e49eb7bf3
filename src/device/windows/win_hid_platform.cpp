/*
 * Joins the platform interface to the Windows code by forwarding each request and keeping no state
 * here. Listing reports no cause when it fails, while the opens and the watch pass the caller's
 * error pointer on for the callee to fill. Every object handed out belongs to the caller.
 */
#include "device/windows/win_hid_platform.h"

#include "device/windows/win_hid_channels.h"
#include "device/windows/win_hid_device.h"
#include "device/windows/win_hid_enumerator.h"
#include "device/windows/win_hid_watch.h"

std::vector<HidInterfaceInfo> CWinHidPlatform::EnumerateInterfaces() {
    return EnumerateWinHid();
}

std::unique_ptr<IHidDeviceHandle> CWinHidPlatform::OpenDevice(const std::string& path,
                                                              HidError* error) {
    return CWinHidDevice::Open(path, error);
}

std::unique_ptr<IHidWriteChannel> CWinHidPlatform::OpenWriteChannel(const std::string& path,
                                                                    HidError* error) {
    return CWinHidWriteChannel::Open(path, error);
}

std::unique_ptr<IHidReadChannel> CWinHidPlatform::OpenReadChannel(const std::string& path,
                                                                  HidError* error) {
    return CWinHidReadChannel::Open(path, error);
}

// Starts a thread, and returns once that thread has registered for notifications or failed to.
std::unique_ptr<IHidWatch> CWinHidPlatform::WatchInterfaces(HidError* error) {
    return CWinHidWatch::Create(error);
}
