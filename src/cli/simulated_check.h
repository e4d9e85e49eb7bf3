// After an update of a simulated controller: what it holds, checked against the image file, not
// taken from what the updater believes it sent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/sim_device_setup.h"

struct SimulatedCheck {
    bool checked = false;  // the controller's memory was compared with the file
    bool holds = false;    // it holds the image completely
    std::string sentence;  // "Simulated controller: ..."; empty when there is no controller model
};

// `updaterImage` is the update's own copy of the file (may be null): it serves for the check only
// when the file still holds exactly those bytes, so that the image is not in memory three times
// (the update's copy, the controller's, and one more read for the check).
SimulatedCheck CheckSimulatedController(const SimDevice& sim, const std::string& imagePath,
                                        std::shared_ptr<const std::vector<uint8_t>> updaterImage);
