#include "device/supported_devices.h"


int SupportedRowOf(uint16_t vendorId, uint16_t productId) {
    for (size_t i = 0; i < g_SupportedDevices.size(); ++i) {
        if (g_SupportedDevices[i].VendorID == vendorId &&
            g_SupportedDevices[i].ProductID == productId) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

SupportedDevice CConnectedDevice::Load() const {
    const uint64_t packed = m_Packed.load(std::memory_order_acquire);
    return SupportedDevice{static_cast<uint16_t>(packed), static_cast<uint16_t>(packed >> 16),
                           static_cast<uint16_t>(packed >> 32)};
}

void CConnectedDevice::Store(const SupportedDevice& device) {
    const uint64_t packed = static_cast<uint64_t>(device.VendorID) |
                            (static_cast<uint64_t>(device.ProductID) << 16) |
                            (static_cast<uint64_t>(device.ReportMode) << 32);
    m_Packed.store(packed, std::memory_order_release);
}
