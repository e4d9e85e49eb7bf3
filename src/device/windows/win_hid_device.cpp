/*
 * Opens a HID interface read-write and reads its vendor and product IDs through the HID library,
 * on a handle closed with the object.
 */
#include "device/windows/win_hid_device.h"

#include "device/windows/hid_api.h"
#include "device/windows/win_hid_open.h"

std::unique_ptr<CWinHidDevice> CWinHidDevice::Open(const std::string& path, HidError* error) {
    CUniqueHandle handle =
        OpenHidInterface(path, GENERIC_READ | GENERIC_WRITE, FILE_FLAG_OVERLAPPED, error);
    if (!handle.Valid()) {
        return nullptr;
    }
    return std::make_unique<CWinHidDevice>(std::move(handle));
}

bool CWinHidDevice::GetAttributes(uint16_t& vendorId, uint16_t& productId) {
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (!HidD_GetAttributes(m_Handle.Get(), &attributes)) {
        return false;
    }
    // Both IDs are written only after the call has succeeded, so a failure can't leave one of them
    // changed.
    vendorId = attributes.VendorID;
    productId = attributes.ProductID;
    return true;
}
