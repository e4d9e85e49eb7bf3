// The one place a platform's HID stack is chosen. Which implementation stands behind it is
// decided by the build (CMake links the backend of the target system); the simulated
// controllers are created by name instead (src/sim/), so no caller needs a platform #ifdef.
#pragma once

#include <memory>

#include "device/hid_platform.h"

std::shared_ptr<IHidPlatform> CreateSystemHidPlatform();
