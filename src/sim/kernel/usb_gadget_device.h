// A USB HID device on a USB device controller (UDC), made from a configfs gadget with one HID
// function: the host's usbhid driver binds it as it binds a controller on a real port, so the
// hidraw node behaves as real hardware's does (output reports without a 0x00 ID byte on the
// wire, writes that wait for the device to take them, a disconnect when it goes). On machines
// without a USB device port, dummy_hcd provides both the UDC and the host port it is plugged
// into.
//
// Needs configfs mounted on /sys/kernel/config and the libcomposite and usb_f_hid modules.
#pragma once

#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "device/linux/unique_fd.h"
#include "sim/kernel/kernel_hid_device.h"
#include "sim/kernel/uhid_device.h"

class CUsbGadgetDevice : public IKernelHidDevice {
public:
    // Builds the gadget, binds it to the first free UDC and opens its /dev/hidgN. Null on
    // failure, with a sentence naming the cause in *error; whatever was built is taken down.
    static std::unique_ptr<CUsbGadgetDevice> Create(const KernelHidIdentity& identity,
                                                    std::string* error);
    ~CUsbGadgetDevice() override;
    CUsbGadgetDevice(const CUsbGadgetDevice&) = delete;
    CUsbGadgetDevice& operator=(const CUsbGadgetDevice&) = delete;

    int EventFd() const override { return m_Fd.Get(); }
    KernelOutputStatus TakeOutput(std::vector<uint8_t>& report) override;
    // The gadget takes one input report at a time: the next waits until the host has polled the
    // previous one off the endpoint, which it does only while its hidraw node is open.
    bool SendInput(std::span<const uint8_t> report, const std::atomic<bool>& giveUp) override;
    // Unbinds the UDC: the host sees a disconnect.
    bool Remove() override;
    bool Removed() const override;

    const std::string& Udc() const { return m_Udc; }

private:
    CUsbGadgetDevice(std::string gadgetDir, uint8_t reportMode)
        : m_GadgetDir(std::move(gadgetDir)), m_ReportMode(reportMode) {}
    bool Build(const KernelHidIdentity& identity, std::string* error);
    bool Bind(std::string* error);
    bool OpenNode(std::string* error);
    void TakeDown();

    const std::string m_GadgetDir;
    const uint8_t m_ReportMode;
    std::string m_Udc;
    CUniqueFd m_Fd;
    std::mutex m_WriteLock;  // one input report on its way at a time
    mutable std::mutex m_Lock;
    bool m_Removed = false;
};
