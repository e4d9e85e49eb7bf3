#include "support/fake_hid_platform.h"

#include <chrono>
#include <thread>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// Works on its own copy of the interface, so a later SetInterfaces does not change an open handle.
// The counter is held by reference and belongs to the platform, which must therefore outlive the
// handle.
class FakeDeviceHandle : public IHidDeviceHandle {
public:
    FakeDeviceHandle(FakeInterface info, std::atomic<int>& live) : m_Info(std::move(info)), m_Live(live) {
        ++m_Live;
    }
    ~FakeDeviceHandle() override { --m_Live; }
    bool GetAttributes(uint16_t& vendorId, uint16_t& productId) override {
        if (!m_Info.attributesReadable) {
            // Both outputs keep the caller's values on failure.
            return false;
        }
        vendorId = m_Info.vendorId;
        productId = m_Info.productId;
        return true;
    }

private:
    FakeInterface m_Info;
    std::atomic<int>& m_Live;
};

// Shares its event list and wake-up slot with the platform and with every other watch it created.
// Events taken through one watch are gone for the others, and setting a callback replaces the one
// set before.
class FakeWatch : public IHidWatch {
public:
    FakeWatch(std::shared_ptr<std::vector<uint32_t>> events,
              std::shared_ptr<std::function<void()>> wake)
        : m_Events(std::move(events)), m_Wake(std::move(wake)) {}
    int NotifyFd() const override { return -1; }
    std::vector<uint32_t> TakeEvents() override { return std::exchange(*m_Events, {}); }
    void SetNotifyCallback(std::function<void()> wake) override { *m_Wake = std::move(wake); }

private:
    std::shared_ptr<std::vector<uint32_t>> m_Events;
    std::shared_ptr<std::function<void()>> m_Wake;
};

}  // namespace

class FakeWriteChannel : public IHidWriteChannel {
public:
    explicit FakeWriteChannel(std::shared_ptr<FakeHidDevice> device) : m_Device(std::move(device)) {
        ++m_Device->liveWriteChannels;
    }
    ~FakeWriteChannel() override { --m_Device->liveWriteChannels; }
    bool WriteReport(const uint8_t* report, size_t length) override {
        if (const int delay = m_Device->writeDelayMs.load(); delay > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        }
        std::lock_guard lock(m_Device->m_Lock);
        if (m_Device->m_Removed || m_Device->failWrites) {
            return false;
        }
        m_Device->m_Written.emplace_back(report, report + length);
        return true;
    }
    // The device link's tests have no second program to keep out.
    HidError TryLockExclusive() override { return HidError::Unsupported; }
    void UnlockExclusive() override {}

private:
    std::shared_ptr<FakeHidDevice> m_Device;
};

class FakeReadChannel : public IHidReadChannel {
public:
    explicit FakeReadChannel(std::shared_ptr<FakeHidDevice> device)
        : m_Device(std::move(device)), m_Queue(std::make_shared<FakeHidDevice::ReadQueue>()) {
        std::lock_guard lock(m_Device->m_Lock);
        // From here on SendInput reaches this channel; reports sent earlier are not replayed.
        m_Device->m_Queues.push_back(m_Queue);
        ++m_Device->liveReadChannels;
    }
    ~FakeReadChannel() override {
        std::lock_guard lock(m_Device->m_Lock);
        auto& queues = m_Device->m_Queues;
        // Compares pointers, so only this channel's own queue goes, even when another holds equal
        // reports.
        queues.erase(std::remove(queues.begin(), queues.end(), m_Queue), queues.end());
        --m_Device->liveReadChannels;
    }
    HidReadResult ReadReport(uint8_t* buffer, size_t capacity, size_t requestLength,
                             uint32_t timeoutMs) override {
        std::unique_lock lock(m_Device->m_Lock);
        m_Queue->pending = true;
        // Wakes WaitForPendingRead, which shares this condition variable. The flag is set under
        // the lock that the wait below releases, so whoever sees it can send input without the
        // read missing it.
        m_Device->m_Changed.notify_all();
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        // The deadline is fixed once, so wake-ups meant for other channels do not lengthen the
        // wait. With a timeout of 0 a report already queued is still returned.
        m_Device->m_Changed.wait_until(lock, deadline, [&] {
            return m_Device->m_Removed || !m_Queue->reports.empty();
        });
        m_Queue->pending = false;
        // Removal is tested first and wins over reports still in the queue.
        if (m_Device->m_Removed) {
            return {HidReadStatus::Gone, 0};
        }
        if (m_Queue->reports.empty()) {
            return {HidReadStatus::Timeout, 0};
        }
        std::vector<uint8_t> report = std::move(m_Queue->reports.front());
        m_Queue->reports.pop_front();
        // The report leaves the queue whole, and what does not fit is dropped: 64 bytes queued, 32
        // requested and a capacity of 64 give 32 bytes, and the next read starts with the next
        // report.
        const size_t n = std::min({report.size(), requestLength, capacity});
        std::memcpy(buffer, report.data(), n);
        return {HidReadStatus::Report, n};
    }
    bool IsGone() override {
        std::lock_guard lock(m_Device->m_Lock);
        return m_Device->m_Removed;
    }

private:
    std::shared_ptr<FakeHidDevice> m_Device;
    std::shared_ptr<FakeHidDevice::ReadQueue> m_Queue;
};

void FakeHidDevice::SendInput(std::vector<uint8_t> report) {
    std::lock_guard lock(m_Lock);
    // Each channel gets its own copy; with no read channel open the report is lost.
    for (auto& queue : m_Queues) {
        queue->reports.push_back(report);
    }
    m_Changed.notify_all();
}

void FakeHidDevice::Remove() {
    std::lock_guard lock(m_Lock);
    m_Removed = true;
    m_Changed.notify_all();
}

std::vector<std::vector<uint8_t>> FakeHidDevice::Written() const {
    std::lock_guard lock(m_Lock);
    return m_Written;
}

bool FakeHidDevice::WaitForPendingRead(int timeoutMs) const {
    std::unique_lock lock(m_Lock);
    return m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return std::any_of(m_Queues.begin(), m_Queues.end(),
                           [](const auto& queue) { return queue->pending; });
    });
}

FakeHidPlatform::FakeHidPlatform()
    : m_Device(std::make_shared<FakeHidDevice>()),
      m_Events(std::make_shared<std::vector<uint32_t>>()),
      m_Wake(std::make_shared<std::function<void()>>()) {}

void FakeHidPlatform::SetInterfaces(std::vector<FakeInterface> interfaces) {
    std::lock_guard lock(m_Lock);
    m_Interfaces = std::move(interfaces);
}

void FakeHidPlatform::PostEvent(uint32_t event) {
    m_Events->push_back(event);
    // As a watch without a descriptor wakes its owner.
    if (*m_Wake) {
        (*m_Wake)();
    }
}

std::vector<HidInterfaceInfo> FakeHidPlatform::EnumerateInterfaces() {
    std::lock_guard lock(m_Lock);
    ++listings;
    std::vector<HidInterfaceInfo> list;
    for (const FakeInterface& fake : m_Interfaces) {
        list.push_back({fake.path, fake.vendorId, fake.productId, fake.listedIdsKnown});
    }
    return list;
}

std::unique_ptr<IHidDeviceHandle> FakeHidPlatform::OpenDevice(const std::string& path,
                                                              HidError* error) {
    std::lock_guard lock(m_Lock);
    // Counts attempts, including those that fail below.
    ++deviceOpens;
    for (const FakeInterface& fake : m_Interfaces) {
        if (fake.path == path) {
            if (!fake.openable) {
                if (error) *error = HidError::AccessDenied;
                return nullptr;
            }
            return std::make_unique<FakeDeviceHandle>(fake, liveDeviceHandles);
        }
    }
    if (error) *error = HidError::NotFound;
    return nullptr;
}

std::unique_ptr<IHidWriteChannel> FakeHidPlatform::OpenWriteChannel(const std::string& path,
                                                                     HidError* error) {
    // The path is not looked up in the interface list: any non-empty one opens the shared device.
    // The channel co-owns that device and so may outlive the platform.
    if (failWriteOpen || path.empty()) {
        if (error) *error = HidError::NotFound;
        return nullptr;
    }
    return std::make_unique<FakeWriteChannel>(m_Device);
}

std::unique_ptr<IHidReadChannel> FakeHidPlatform::OpenReadChannel(const std::string& path,
                                                                   HidError* error) {
    if (failReadOpen || path.empty()) {
        if (error) *error = HidError::AccessDenied;
        return nullptr;
    }
    return std::make_unique<FakeReadChannel>(m_Device);
}

std::unique_ptr<IHidWatch> FakeHidPlatform::WatchInterfaces(HidError*) {
    ++watchesCreated;
    return std::make_unique<FakeWatch>(m_Events, m_Wake);
}
