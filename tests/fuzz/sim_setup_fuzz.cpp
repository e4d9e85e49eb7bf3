// The `sim:` name of a simulated controller (--device, --simulate) on any text: it is either
// taken as one of the three rows or refused with a sentence, and what it takes stays within what
// the settings can hold.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "sim/sim_device_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<SimDeviceSetup> setup = ParseSimDeviceSetup(text, &error);
    if (!setup) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(IsSimDeviceName(text));
    FUZZ_CHECK(setup->row >= 1 && setup->row <= 3);
    FUZZ_CHECK(setup->block.flashSize >= 1 && setup->block.flashSize <= SIM_BLOCK_AREA_BIT);
    // A row takes only the faults of its own protocol.
    if (setup->row == 3) {
        FUZZ_CHECK(setup->framed.faults.empty());
    } else {
        FUZZ_CHECK(setup->block.faults.empty());
    }
    return 0;
}
