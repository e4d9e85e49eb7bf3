// A simulated controller named on a command line: "sim:row1", "sim:row2" or "sim:row3", with
// settings after commas, e.g. "sim:row3,version=0x00030105,revision=5,serial=1:2:3,busy=2".
// The command-line tool's --device and the window's --simulate both take this form.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sim/sim_block_model.h"
#include "sim/sim_framed_model.h"
#include "sim/sim_hid_platform.h"
#include "sim/sim_replay_model.h"

struct SimDeviceSetup {
    int row = 0;                  // 1, 2 or 3
    uint32_t latencyMs = 0;       // the controller's reply delay
    uint32_t unplugAfter = 0;     // output reports after which the controller drops off; 0: never
    uint32_t stalledWriteMs = SIM_STALLED_WRITE_MS;  // CSimController::SetStalledWriteMs
    SimFramedSettings framed;     // rows 1 and 2
    SimBlockSettings block;       // row 3
};

struct SimSettingDoc {
    const char* name;     // as written, with its value form ("version=WORD")
    const char* rows;     // "1,2", "3" or "all"
    const char* meaning;
};

// The settings every simulated controller accepts, for --help and the README.
std::span<const SimSettingDoc> SimSettingDocs();
// The same as the windows' usage texts list them: one line each, "  NAME  rows ROWS  MEANING".
std::string SimSettingsUsageLines();

inline bool IsSimDeviceName(std::string_view text) { return text.substr(0, 4) == "sim:"; }

// Numbers are decimal or hexadecimal with 0x. On failure: nothing, and one sentence in *error
// naming the setting that is wrong (an unknown setting, one the row does not take, a bad number).
std::optional<SimDeviceSetup> ParseSimDeviceSetup(std::string_view text, std::string* error);

// A platform with the setup's controller plugged in and its model set up.
struct SimDevice {
    std::shared_ptr<CSimHidPlatform> platform;
    std::shared_ptr<CSimFramedModel> framed;  // rows 1 and 2
    std::shared_ptr<CSimBlockModel> block;    // row 3
    std::shared_ptr<CSimReplayModel> replay;  // a recording replayed (replay:FILE), any row
};
SimDevice CreateSimDevice(const SimDeviceSetup& setup);
// The same on a platform that already exists, for a bus where one controller follows another:
// the setup's row gets its model and knobs and is plugged in; the other rows are left as they are.
SimDevice PlugSimDevice(std::shared_ptr<CSimHidPlatform> platform, const SimDeviceSetup& setup);
