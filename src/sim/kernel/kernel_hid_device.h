// A HID device the kernel sees as hardware, made by this process: the host side gets a hidraw
// node it cannot tell from a USB controller's. Two kinds: a UHID device (hid-core only) and a USB
// HID gadget on a UDC (usbhid sees a real USB device, dummy_hcd's in tests).
//
// Reports cross in the simulated controller's form (kernel_report_layout.h): each device
// converts at its edge.
//
// Threads: SendInput and Remove may be called from any thread; EventFd and TakeOutput from the
// one thread that serves the device.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

// What TakeOutput found.
enum class KernelOutputStatus {
    Report,  // one output report of the host, in `report`
    None,    // nothing pending now
    Failed,  // the device cannot be served any more
};

class IKernelHidDevice {
public:
    virtual ~IKernelHidDevice() = default;

    // Readable (POLLIN) while the host may have written something; for poll().
    virtual int EventFd() const = 0;
    // The next output report of the host, without waiting. Requests that are not reports (a
    // GET_REPORT, a start or an open of the device) are handled here and never come out.
    virtual KernelOutputStatus TakeOutput(std::vector<uint8_t>& report) = 0;
    // One input report of the controller. Waits only as long as the host takes to collect the
    // previous one, and gives up when `giveUp` turns true. False when the device is gone, the
    // kernel refused the report, or `giveUp` ended the wait.
    virtual bool SendInput(std::span<const uint8_t> report, const std::atomic<bool>& giveUp) = 0;
    // The host sees the device go, as when a USB controller is pulled. True for the call that
    // removed it, false for any later one.
    virtual bool Remove() = 0;
    virtual bool Removed() const = 0;
};
