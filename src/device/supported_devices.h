// The controllers this updater knows, and what the last search left behind.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

struct SupportedDevice {
    uint16_t VendorID;
    uint16_t ProductID;
    uint16_t ReportMode;  // HID report layout: 1, 2 or 3 (see report_envelope.h); 0 = none

    friend bool operator==(const SupportedDevice&, const SupportedDevice&) = default;
};

// The only place the USB identities live. They come from the pid.codes shared vendor ID and its
// test product range, so they never collide with a shipping controller; a build for real hardware
// changes these rows and nothing else.
inline constexpr uint16_t TOLVEX_VENDOR_ID = 0x1209;
inline constexpr std::array<SupportedDevice, 3> g_SupportedDevices = {{
    {TOLVEX_VENDOR_ID, 0x000A, 1},  // row 1: framed protocol, version query at start-up
    {TOLVEX_VENDOR_ID, 0x000B, 2},  // row 2: framed protocol, type-80 frame at start-up
    {TOLVEX_VENDOR_ID, 0x000C, 3},  // row 3: block protocol, information query at start-up
}};

inline constexpr size_t SUPPORTED_ROW_1 = 0;
inline constexpr size_t SUPPORTED_ROW_2 = 1;
inline constexpr size_t SUPPORTED_ROW_3 = 2;

// Row (1, 2 or 3) of the table whose IDs are these, or 0.
int SupportedRowOf(uint16_t vendorId, uint16_t productId);

// The matched row, published as a whole: a reader on another thread sees either the value before
// a search or the value after it, never a mix of two rows (reads and writes of the device link
// take the report mode from it at every call while a search may run on the other thread).
class CConnectedDevice {
public:
    SupportedDevice Load() const;
    void Store(const SupportedDevice& device);

private:
    std::atomic<uint64_t> m_Packed{0};
};

