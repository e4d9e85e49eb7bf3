// An interface opened read-write only to ask for its IDs.
#pragma once

#include <memory>
#include <string>

#include "device/hid_platform.h"
#include "device/windows/unique_handle.h"

class CWinHidDevice : public IHidDeviceHandle {
public:
    // Opens `path` for reading and writing (see OpenHidInterface). Read-write rather than with no
    // access at all, which would be enough for the IDs: an interface this user may not write (a
    // keyboard or mouse the system holds) is of no use to the updater and should be passed over
    // by the search. Null on failure, with the cause in *error when error is not null.
    static std::unique_ptr<CWinHidDevice> Open(const std::string& path, HidError* error);

    explicit CWinHidDevice(CUniqueHandle handle) : m_Handle(std::move(handle)) {}
    CWinHidDevice(const CWinHidDevice&) = delete;
    CWinHidDevice& operator=(const CWinHidDevice&) = delete;

    // HidD_GetAttributes. False when the handle is no HID interface or the interface left; the
    // IDs are then left unchanged.
    bool GetAttributes(uint16_t& vendorId, uint16_t& productId) override;

private:
    CUniqueHandle m_Handle;
};
