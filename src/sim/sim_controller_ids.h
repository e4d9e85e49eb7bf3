// The USB identities the simulated controllers present, one per row, and the report mode each
// row's controller speaks.
//
// The simulator's own copy, deliberately not the host's table: the host finds these controllers
// by its IDs, and the controllers speak their rows' envelopes whatever the host expects, so a
// wrong row on the host shows up as a controller it does not find or does not understand,
// instead of the same mistake on both sides. They are the pid.codes shared vendor ID and its
// test product range, as the host's table holds them; a build that changes that table changes
// this one with it.
#pragma once

#include <array>
#include <cstdint>

struct SimControllerIds {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint8_t reportMode = 0;  // 1, 2 or 3, see sim_report_envelope.h
};

inline constexpr uint16_t SIM_VENDOR_ID = 0x1209;
// Index row - 1.
inline constexpr std::array<SimControllerIds, 3> SIM_CONTROLLER_IDS = {{
    {SIM_VENDOR_ID, 0x000A, 1},  // row 1: framed protocol
    {SIM_VENDOR_ID, 0x000B, 2},  // row 2: framed protocol
    {SIM_VENDOR_ID, 0x000C, 3},  // row 3: block protocol
}};
