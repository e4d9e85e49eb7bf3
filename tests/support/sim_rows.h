// The simulated bus of the window tests: one controller for each row of the supported-device
// table, the model of the one a test plugs in made from the test's settings.
#pragma once

#include <memory>

#include "sim/sim_block_model.h"
#include "sim/sim_framed_model.h"
#include "sim/sim_hid_platform.h"

struct SimRows {
    // Plugs the controller of `row` (0: none) with a model made from the settings: row 3 the
    // block protocol's, rows 1 and 2 the framed protocol's.
    void PlugRow(int row) {
        if (row == 3) {
            block = CSimBlockModel::Attach(platform->Controller(3), blockSettings);
            platform->Plug(3);
        } else if (row != 0) {
            framed = std::make_shared<CSimFramedModel>(framedSettings);
            platform->Controller(row).SetModel(framed);
            platform->Plug(row);
        }
    }

    std::shared_ptr<CSimHidPlatform> platform = std::make_shared<CSimHidPlatform>();
    SimFramedSettings framedSettings;
    SimBlockSettings blockSettings;
    std::shared_ptr<CSimFramedModel> framed;
    std::shared_ptr<CSimBlockModel> block;
};
