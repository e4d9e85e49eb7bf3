#include "block/type80_frame.h"

#include "device/supported_devices.h"

int SendType80Frame(CHid& hid) {
    if (hid.m_ReportMode != 2) {
        return 0;
    }
    if (!hid.OpenHid()) {
        return 0;
    }
    // Envelope length 5 and the frame 00 50 01 00 00; its last two bytes come from the report's
    // zero fill.
    const uint8_t bytes[4] = {5, 0, 0x50, 1};
    return hid.WriteHid(bytes, sizeof bytes) != 0 ? 1 : 0;
}
