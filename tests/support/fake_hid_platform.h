// A scriptable stand-in for a platform's HID stack, for tests of the device link's own rules:
// enumeration order, interfaces that cannot be opened, channel lifetimes and read bounds.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/hid_platform.h"

struct FakeInterface {
    std::string path;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    bool openable = true;         // false: OpenDevice fails (AccessDenied)
    bool attributesReadable = true;
    bool listedIdsKnown = false;  // the system lists the IDs without opening the interface
};

// Shared by all channels a FakeHidPlatform opened; what the "device" side sees and sends.
class FakeHidDevice {
public:
    // Queues an input report (report ID first) for every read channel open now.
    void SendInput(std::vector<uint8_t> report);
    // Ends every pending and later read with Gone; writes fail from now on.
    void Remove();
    std::vector<std::vector<uint8_t>> Written() const;
    // Waits (bounded, ms) until a read is pending on some channel; false on timeout.
    bool WaitForPendingRead(int timeoutMs) const;

    std::atomic<int> liveWriteChannels{0};
    std::atomic<int> liveReadChannels{0};
    std::atomic<bool> failWrites{false};
    std::atomic<int> writeDelayMs{0};  // how long each write takes before it goes through

    struct ReadQueue {
        std::deque<std::vector<uint8_t>> reports;
        bool pending = false;
    };

private:
    friend class FakeReadChannel;
    friend class FakeWriteChannel;
    friend class FakeHidPlatform;

    mutable std::mutex m_Lock;
    mutable std::condition_variable m_Changed;
    std::vector<std::shared_ptr<ReadQueue>> m_Queues;
    std::vector<std::vector<uint8_t>> m_Written;
    bool m_Removed = false;
};

class FakeHidPlatform : public IHidPlatform {
public:
    FakeHidPlatform();

    void SetInterfaces(std::vector<FakeInterface> interfaces);
    FakeHidDevice& Device() { return *m_Device; }
    void PostEvent(uint32_t event);

    std::atomic<int> liveDeviceHandles{0};
    std::atomic<int> deviceOpens{0};
    std::atomic<int> listings{0};  // calls of EnumerateInterfaces
    std::atomic<int> watchesCreated{0};
    std::atomic<bool> failWriteOpen{false};
    std::atomic<bool> failReadOpen{false};

    std::vector<HidInterfaceInfo> EnumerateInterfaces() override;
    std::unique_ptr<IHidDeviceHandle> OpenDevice(const std::string& path, HidError* error) override;
    std::unique_ptr<IHidWriteChannel> OpenWriteChannel(const std::string& path,
                                                       HidError* error) override;
    std::unique_ptr<IHidReadChannel> OpenReadChannel(const std::string& path,
                                                     HidError* error) override;
    std::unique_ptr<IHidWatch> WatchInterfaces(HidError* error) override;

private:
    std::mutex m_Lock;
    std::vector<FakeInterface> m_Interfaces;
    std::shared_ptr<FakeHidDevice> m_Device;
    std::shared_ptr<std::vector<uint32_t>> m_Events;
    std::shared_ptr<std::function<void()>> m_Wake;  // what the latest watch was handed
};
