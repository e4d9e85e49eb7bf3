// Interim Windows platform: it lists no interface and opens none, so that the window links and
// runs with simulated controllers until the Windows device link takes this file's place.
#include "device/hid_platform_factory.h"

namespace {

class CNoSystemHidPlatform : public IHidPlatform {
public:
    std::vector<HidInterfaceInfo> EnumerateInterfaces() override { return {}; }
    std::unique_ptr<IHidDeviceHandle> OpenDevice(const std::string&, HidError* error) override {
        return Unsupported<IHidDeviceHandle>(error);
    }
    std::unique_ptr<IHidWriteChannel> OpenWriteChannel(const std::string&,
                                                       HidError* error) override {
        return Unsupported<IHidWriteChannel>(error);
    }
    std::unique_ptr<IHidReadChannel> OpenReadChannel(const std::string&, HidError* error) override {
        return Unsupported<IHidReadChannel>(error);
    }
    std::unique_ptr<IHidWatch> WatchInterfaces(HidError* error) override {
        return Unsupported<IHidWatch>(error);
    }

private:
    template <class T>
    static std::unique_ptr<T> Unsupported(HidError* error) {
        if (error != nullptr) {
            *error = HidError::Unsupported;
        }
        return nullptr;
    }
};

}  // namespace

std::shared_ptr<IHidPlatform> CreateSystemHidPlatform() {
    return std::make_shared<CNoSystemHidPlatform>();
}
