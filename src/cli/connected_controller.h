// The controller the dialog's last search matched, as the commands report it.
#pragma once

#include <cstdint>
#include <string>

class CUpdateDlg;

struct ConnectedController {
    std::string path;
    int row = 0;              // 1, 2 or 3; 0 when the search found none
    uint16_t reportMode = 0;
    // Rows 1 and 3 are asked for their version at start-up; row 2 is sent the type-80 frame.
    bool VersionQueried() const { return row == 1 || row == 3; }
};

ConnectedController DescribeConnected(CUpdateDlg& dlg);

// "sim:row3 (row 3, report mode 3, block protocol)".
std::string ControllerSummary(const ConnectedController& controller);

// What the start-up learnt of the firmware: "1.05 (version word 0x00000069)", or why nothing.
std::string DeviceVersionSummary(const ConnectedController& controller, uint32_t versionWord,
                                 bool versionKnown);
