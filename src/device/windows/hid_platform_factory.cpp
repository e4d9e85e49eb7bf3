#include "device/hid_platform_factory.h"

namespace {

// Lists no interface and opens none, so that the programs link and run against the simulated
// controllers until the Windows HID stack is in.
class CNoHidPlatform : public IHidPlatform {
public:
    std::vector<HidInterfaceInfo> EnumerateInterfaces() override { return {}; }
    std::unique_ptr<IHidDeviceHandle> OpenDevice(const std::string&, HidError* error) override {
        return Refused(error);
    }
    std::unique_ptr<IHidWriteChannel> OpenWriteChannel(const std::string&,
                                                       HidError* error) override {
        return Refused(error);
    }
    std::unique_ptr<IHidReadChannel> OpenReadChannel(const std::string&,
                                                     HidError* error) override {
        return Refused(error);
    }
    std::unique_ptr<IHidWatch> WatchInterfaces(HidError* error) override {
        return Refused(error);
    }

private:
    static std::nullptr_t Refused(HidError* error) {
        if (error != nullptr) {
            *error = HidError::Unsupported;
        }
        return nullptr;
    }
};

}  // namespace

std::shared_ptr<IHidPlatform> CreateSystemHidPlatform() {
    return std::make_shared<CNoHidPlatform>();
}
