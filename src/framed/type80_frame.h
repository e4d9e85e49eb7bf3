// The one fixed frame a report-mode-2 controller is sent at start-up and from timer 1.
#pragma once

#include "device/hid.h"

// Opens the controller's channels and writes the frame; 1 when it was written, 0 otherwise (also
// when the connected controller is not of report mode 2).
int SendType80Frame(CHid& hid);
