// Device-change notifications as the dialog receives them.
#pragma once

#include <cstdint>

inline constexpr uint32_t DBT_DEVNODES_CHANGED = 0x0007;
inline constexpr uint32_t DBT_DEVICEARRIVAL = 0x8000;
inline constexpr uint32_t DBT_DEVICEREMOVECOMPLETE = 0x8004;

// The window that the device link registers for arrival and removal of HID interfaces. The
// device link does not own it; it must outlive the registration (the CHid that holds it).
class IDeviceChangeTarget {
public:
    virtual ~IDeviceChangeTarget() = default;
    // Only the low 16 bits of the event type matter; dwData is not read. Returns TRUE.
    virtual int OnDeviceChange(uint32_t nEventType, uintptr_t dwData) = 0;
};
