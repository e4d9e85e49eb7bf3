// A virtual HID device made through /dev/uhid: the kernel puts a hidraw node on it that a host
// program cannot tell from a USB controller's, and hands over what the host writes to it.
//
// Threads: SendInput and Destroy may be called from any thread (writes to /dev/uhid are
// serialised here); ReadEvent from one thread at a time.
#pragma once

#include <linux/uhid.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "device/linux/unique_fd.h"

struct UhidDeviceIdentity {
    std::string name;  // shown by the kernel and by HIDIOCGRAWNAME
    uint16_t vendorId = 0;
    uint16_t productId = 0;
};

class CUhidDevice {
public:
    // Opens /dev/uhid and creates a device on the USB bus. Null on failure, with a sentence
    // naming the cause in *error.
    static std::unique_ptr<CUhidDevice> Create(const UhidDeviceIdentity& identity,
                                               std::span<const uint8_t> reportDescriptor,
                                               std::string* error);
    explicit CUhidDevice(CUniqueFd fd) : m_Fd(std::move(fd)) {}
    ~CUhidDevice() { Destroy(); }
    CUhidDevice(const CUhidDevice&) = delete;
    CUhidDevice& operator=(const CUhidDevice&) = delete;

    // Readable when the kernel has an event for the device; for poll().
    int EventFd() const { return m_Fd.Get(); }
    // One event, without waiting; false when none is pending or the read failed.
    bool ReadEvent(uhid_event& event);
    // One input report exactly as the device sends it on the wire. False once the device is
    // destroyed or the kernel refused the report.
    bool SendInput(std::span<const uint8_t> report);
    // Answers a GET_REPORT or SET_REPORT request with an I/O error: the controllers have no
    // feature reports, and an unanswered request keeps the host waiting for its timeout.
    void RefuseRequest(const uhid_event& request);
    // The host sees the device go, as when a USB controller is pulled. True for the call that
    // destroyed it, false for any later one.
    bool Destroy();
    bool Destroyed() const;

private:
    bool WriteEventLocked(const uhid_event& event);

    CUniqueFd m_Fd;
    mutable std::mutex m_Lock;
    bool m_Destroyed = false;
};
