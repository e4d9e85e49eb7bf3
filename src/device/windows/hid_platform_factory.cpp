#include "device/hid_platform_factory.h"

#include "device/windows/win_hid_platform.h"

std::shared_ptr<IHidPlatform> CreateSystemHidPlatform() {
    return std::make_shared<CWinHidPlatform>();
}
