/*
 * Wraps a platform so that one flag fails the traffic of channels already open as well as new
 * opens. CLinkGate hands out read and write channels inside gated ones, which test the flag before
 * they pass a read, a write or a lock on to the inner channel. The wrappers share ownership of the
 * gate, so it lives as long as a channel it gave out. Enumeration and watching pass straight
 * through, cut or not.
 */
#include "cli/link_gate.h"

namespace {

class CGatedWriteChannel : public IHidWriteChannel {
public:
    CGatedWriteChannel(std::shared_ptr<const CLinkGate> gate, std::unique_ptr<IHidWriteChannel> inner)
        : m_Gate(std::move(gate)), m_Inner(std::move(inner)) {}
    // The flag is read once per report, so a write that passed the test just before Cut still
    // reaches the inner channel.
    bool WriteReport(const uint8_t* report, size_t length) override {
        return !m_Gate->IsCut() && m_Inner->WriteReport(report, length);
    }
    HidError TryLockExclusive() override {
        return m_Gate->IsCut() ? HidError::Gone : m_Inner->TryLockExclusive();
    }
    // Not gated: a lock taken before the cut can still be given back after it.
    void UnlockExclusive() override { m_Inner->UnlockExclusive(); }

private:
    std::shared_ptr<const CLinkGate> m_Gate;
    std::unique_ptr<IHidWriteChannel> m_Inner;
};

class CGatedReadChannel : public IHidReadChannel {
public:
    CGatedReadChannel(std::shared_ptr<const CLinkGate> gate, std::unique_ptr<IHidReadChannel> inner)
        : m_Gate(std::move(gate)), m_Inner(std::move(inner)) {}
    HidReadResult ReadReport(uint8_t* buffer, size_t capacity, size_t requestLength,
                             uint32_t timeoutMs) override {
        // Tested before the inner read, so a cut link answers at once and does not wait out
        // timeoutMs.
        if (m_Gate->IsCut()) {
            return {HidReadStatus::Gone, 0};
        }
        // A read already waiting when the link is cut ends within its own bound.
        return m_Inner->ReadReport(buffer, capacity, requestLength, timeoutMs);
    }
    // A cut link looks to the worker like a removed controller, so that every wait ends.
    bool IsGone() override { return m_Gate->IsCut() || m_Inner->IsGone(); }

private:
    std::shared_ptr<const CLinkGate> m_Gate;
    std::unique_ptr<IHidReadChannel> m_Inner;
};

// T only names the pointer type of the null result; a caller may pass a null error.
template <typename T>
std::unique_ptr<T> RefuseCut(HidError* error) {
    if (error != nullptr) {
        *error = HidError::Gone;
    }
    return nullptr;
}

}  // namespace

std::vector<HidInterfaceInfo> CLinkGate::EnumerateInterfaces() {
    return m_Inner->EnumerateInterfaces();
}

std::unique_ptr<IHidDeviceHandle> CLinkGate::OpenDevice(const std::string& path, HidError* error) {
    if (IsCut()) {
        return RefuseCut<IHidDeviceHandle>(error);
    }
    return m_Inner->OpenDevice(path, error);
}

std::unique_ptr<IHidWriteChannel> CLinkGate::OpenWriteChannel(const std::string& path,
                                                              HidError* error) {
    if (IsCut()) {
        return RefuseCut<IHidWriteChannel>(error);
    }
    std::unique_ptr<IHidWriteChannel> inner = m_Inner->OpenWriteChannel(path, error);
    if (!inner) {
        return nullptr;
    }
    // shared_from_this needs a gate already owned by a shared_ptr; on a plain stack object it
    // throws std::bad_weak_ptr.
    return std::make_unique<CGatedWriteChannel>(shared_from_this(), std::move(inner));
}

std::unique_ptr<IHidReadChannel> CLinkGate::OpenReadChannel(const std::string& path,
                                                            HidError* error) {
    if (IsCut()) {
        return RefuseCut<IHidReadChannel>(error);
    }
    std::unique_ptr<IHidReadChannel> inner = m_Inner->OpenReadChannel(path, error);
    if (!inner) {
        return nullptr;
    }
    return std::make_unique<CGatedReadChannel>(shared_from_this(), std::move(inner));
}

std::unique_ptr<IHidWatch> CLinkGate::WatchInterfaces(HidError* error) {
    return m_Inner->WatchInterfaces(error);
}
