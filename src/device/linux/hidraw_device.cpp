#include "device/linux/hidraw_device.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "device/linux/hidraw_open.h"

std::unique_ptr<CHidrawDevice> CHidrawDevice::Open(const std::string& path, HidError* error) {
    CUniqueFd fd = OpenHidrawNode(path, O_RDWR, error);
    if (!fd.Valid()) {
        return nullptr;
    }
    return std::make_unique<CHidrawDevice>(std::move(fd));
}

bool CHidrawDevice::GetAttributes(uint16_t& vendorId, uint16_t& productId) {
    hidraw_devinfo info{};
    int result = -1;
    do {
        result = ::ioctl(m_Fd.Get(), HIDIOCGRAWINFO, &info);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        return false;
    }
    // The kernel declares both fields signed 16-bit; IDs from 0x8000 up would turn negative
    // and then widen wrongly without going through uint16_t.
    vendorId = static_cast<uint16_t>(info.vendor);
    productId = static_cast<uint16_t>(info.product);
    return true;
}
