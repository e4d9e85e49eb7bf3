#include "device/hid_platform_factory.h"

#include "device/linux/hidraw_platform.h"

std::shared_ptr<IHidPlatform> CreateSystemHidPlatform() {
    return std::make_shared<CHidrawPlatform>();
}
