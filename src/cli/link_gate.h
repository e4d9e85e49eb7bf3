// A switch in front of a platform that can cut the link to the controller for good. The Ctrl-C
// handling uses it when telling the worker to stop (CUpdateDlg::RequestStop) is not enough: a worker
// that does not look at the flag meets a failed write or a vanished device at its next step and
// ends through its own failure path, with the image file closed.
//
// Until Cut the gate passes everything through unchanged.
//
// Threads: Cut may be called from any thread while channels are in use on others.
#pragma once

#include <atomic>
#include <memory>

#include "device/hid_platform.h"

class CLinkGate : public IHidPlatform, public std::enable_shared_from_this<CLinkGate> {
public:
    explicit CLinkGate(std::shared_ptr<IHidPlatform> inner) : m_Inner(std::move(inner)) {}

    // From now on writes are refused, reads report the device gone, and nothing opens.
    void Cut() { m_Cut = true; }
    bool IsCut() const { return m_Cut.load(); }

    std::vector<HidInterfaceInfo> EnumerateInterfaces() override;
    std::unique_ptr<IHidDeviceHandle> OpenDevice(const std::string& path, HidError* error) override;
    std::unique_ptr<IHidWriteChannel> OpenWriteChannel(const std::string& path,
                                                       HidError* error) override;
    std::unique_ptr<IHidReadChannel> OpenReadChannel(const std::string& path,
                                                     HidError* error) override;
    std::unique_ptr<IHidWatch> WatchInterfaces(HidError* error) override;

private:
    std::shared_ptr<IHidPlatform> m_Inner;
    std::atomic<bool> m_Cut{false};
};
