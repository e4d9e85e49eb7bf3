// One simulated controller behind a real kernel HID device: what a host program writes to the
// hidraw node goes to the controller's model, and every input report the controller sends comes
// out of the node, so the host's real hidraw backend talks to the strict simulated controller.
//
// The controller drops off the bus (unplug-after, unplug-at) as a device that is removed, which
// the host sees exactly as a pulled USB controller. A controller that stops taking reports
// (stall-from, or hold for its while) keeps the serving thread in its write for as long as it
// takes none, so the device stops taking the host's reports too, and the host's kernel alone
// decides when a write waiting for it fails.
//
// Threads: Run on one thread; the bridge forwards input reports on a thread of its own that it
// starts in Create and joins in the destructor.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>

#include "sim/kernel/kernel_hid_device.h"
#include "sim/sim_device_setup.h"
#include "sim/sim_image_check.h"

// Which kind of kernel device the controller sits behind.
enum class KernelTransport {
    Uhid,  // /dev/uhid: hid-core and hidraw only
    Usb,   // a USB HID gadget on a UDC: usbhid, as for a controller on a USB port
};

class CSimKernelBridge {
public:
    // The controller of setup.row is made, plugged in and put behind a new kernel device. Null on
    // failure, with a sentence naming the cause in *error.
    static std::unique_ptr<CSimKernelBridge> Create(const SimDeviceSetup& setup,
                                                    KernelTransport transport,
                                                    std::string* error);
    // Stops forwarding and removes the kernel device.
    ~CSimKernelBridge();
    CSimKernelBridge(const CSimKernelBridge&) = delete;
    CSimKernelBridge& operator=(const CSimKernelBridge&) = delete;

    // Serves the host until `stopFd` becomes readable. False when the kernel device failed.
    bool Run(int stopFd);

    // Whether the controller holds `image` as its protocol writes it; for the framed rows only
    // once the end frame came after App_Serial, the same verdict the command line gives after
    // updating a simulated controller.
    bool HoldsImage(std::span<const uint8_t> image, std::string* description) const;

    uint64_t OutputReports() const { return m_OutputReports; }
    uint64_t InputReports() const { return m_InputReports; }
    bool Removed() const { return m_Device->Removed(); }

private:
    CSimKernelBridge(SimDevice sim, int row);
    bool Start(KernelTransport transport, std::string* error);
    void ForwardInput();
    void Remove(const char* why);

    SimDevice m_Sim;
    CSimController& m_Controller;
    uint8_t m_ReportMode;
    std::unique_ptr<IHidWriteChannel> m_Write;
    std::unique_ptr<IHidReadChannel> m_Read;
    std::unique_ptr<IKernelHidDevice> m_Device;
    std::thread m_InputThread;
    std::atomic<bool> m_Stop{false};
    std::atomic<int> m_StopFd{-1};  // Run's, for the input thread to see a stop
    std::atomic<uint64_t> m_OutputReports{0};
    std::atomic<uint64_t> m_InputReports{0};
};
