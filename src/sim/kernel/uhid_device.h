// A virtual HID device made through /dev/uhid: hid-core puts a hidraw node on it and hands over
// what the host writes to it. Fast to make (tens of milliseconds) and needs only the uhid module.
#pragma once

#include <linux/uhid.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "device/linux/unique_fd.h"
#include "sim/kernel/kernel_hid_device.h"

struct KernelHidIdentity {
    std::string name;  // shown by the kernel and by HIDIOCGRAWNAME
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint8_t reportMode = 0;  // the row's report mode: the descriptor and the report layout
};

class CUhidDevice : public IKernelHidDevice {
public:
    // Opens /dev/uhid and creates a device on the USB bus. Null on failure, with a sentence
    // naming the cause in *error.
    static std::unique_ptr<CUhidDevice> Create(const KernelHidIdentity& identity,
                                               std::string* error);
    CUhidDevice(CUniqueFd fd, uint8_t reportMode) : m_Fd(std::move(fd)), m_ReportMode(reportMode) {}
    ~CUhidDevice() override { Remove(); }
    CUhidDevice(const CUhidDevice&) = delete;
    CUhidDevice& operator=(const CUhidDevice&) = delete;

    int EventFd() const override { return m_Fd.Get(); }
    KernelOutputStatus TakeOutput(std::vector<uint8_t>& report) override;
    // UHID queues input without waiting for the host: `giveUp` is never needed.
    bool SendInput(std::span<const uint8_t> report, const std::atomic<bool>& giveUp) override;
    bool Remove() override;
    bool Removed() const override;

private:
    // Answers a GET_REPORT or SET_REPORT request with an I/O error: the controllers have no
    // feature reports, and an unanswered request keeps the host waiting for its timeout.
    void RefuseRequest(const uhid_event& request);
    bool WriteEventLocked(const uhid_event& event);

    CUniqueFd m_Fd;
    const uint8_t m_ReportMode;
    mutable std::mutex m_Lock;
    bool m_Removed = false;
};
