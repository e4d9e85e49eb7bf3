#include "framed/type80_frame.h"

#include <algorithm>
#include <vector>

#include "framed/frame_format.h"

int SendType80Frame(CHid& hid) {
    if (hid.m_ReportMode != 2) {
        return 0;
    }
    if (!hid.OpenHid()) {
        return 0;
    }
    // Envelope length 5 and the frame 00 50 01 00 00.
    const std::vector<uint8_t> frame = BuildShortFrame(FT_TYPE80, 0);
    uint8_t envelope[1 + 5] = {static_cast<uint8_t>(frame.size())};
    std::copy(frame.begin(), frame.end(), envelope + 1);
    return hid.WriteHid(envelope, sizeof envelope) != 0 ? 1 : 0;
}
