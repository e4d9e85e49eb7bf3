// --device PATH: the system's HID stack with only that one interface in its listing, so the
// dialog's search (which walks the whole listing) finds the named controller or none at all.
//
// A path the listing does not hold under that name but that leads to one of its interfaces (a
// udev symlink such as /dev/tolvex-pad) matches that interface. A path that exists but is not in
// the listing is offered with unknown IDs, so the search opens it and asks its attributes, as it
// does for any interface the system lists without IDs.
#pragma once

#include <memory>
#include <string>

#include "device/hid_platform.h"

class CSinglePathPlatform : public IHidPlatform {
public:
    CSinglePathPlatform(std::shared_ptr<IHidPlatform> inner, std::string path);

    std::vector<HidInterfaceInfo> EnumerateInterfaces() override;
    std::unique_ptr<IHidDeviceHandle> OpenDevice(const std::string& path, HidError* error) override;
    std::unique_ptr<IHidWriteChannel> OpenWriteChannel(const std::string& path,
                                                       HidError* error) override;
    std::unique_ptr<IHidReadChannel> OpenReadChannel(const std::string& path,
                                                     HidError* error) override;
    std::unique_ptr<IHidWatch> WatchInterfaces(HidError* error) override;

private:
    std::shared_ptr<IHidPlatform> m_Inner;
    std::string m_Path;
};
