// One simulated controller behind a real kernel HID device: what a host program writes to the
// hidraw node goes to the controller's model, and every input report the controller sends comes
// out of the node, so the host's real hidraw backend talks to the strict simulated controller.
//
// The controller drops off the bus (unplug-after, unplug-at) as a UHID device that is destroyed,
// which the host sees exactly as a pulled USB controller.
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

#include "sim/sim_device_setup.h"
#include "sim/sim_image_check.h"
#include "sim/uhid/uhid_device.h"

class CSimUhidBridge {
public:
    // The controller of setup.row is made, plugged in and put behind a new UHID device. Null on
    // failure, with a sentence naming the cause in *error.
    static std::unique_ptr<CSimUhidBridge> Create(const SimDeviceSetup& setup, std::string* error);
    // Stops forwarding and destroys the UHID device.
    ~CSimUhidBridge();
    CSimUhidBridge(const CSimUhidBridge&) = delete;
    CSimUhidBridge& operator=(const CSimUhidBridge&) = delete;

    // Serves the host until `stopFd` becomes readable. False when /dev/uhid failed.
    bool Run(int stopFd);

    // Whether the controller holds `image` as its protocol writes it; for the framed rows only
    // once the end frame came after App_Serial, the same verdict the command line gives after
    // updating a simulated controller.
    bool HoldsImage(std::span<const uint8_t> image, std::string* description) const;

    uint64_t OutputReports() const { return m_OutputReports; }
    uint64_t InputReports() const { return m_InputReports; }
    bool Removed() const { return m_Uhid->Destroyed(); }

private:
    CSimUhidBridge(SimDevice sim, int row);
    bool Start(std::string* error);
    void ForwardInput();
    void TakeEvent(const uhid_event& event);
    void Remove(const char* why);

    SimDevice m_Sim;
    CSimController& m_Controller;
    uint8_t m_ReportMode;
    std::unique_ptr<IHidWriteChannel> m_Write;
    std::unique_ptr<IHidReadChannel> m_Read;
    std::unique_ptr<CUhidDevice> m_Uhid;
    std::thread m_InputThread;
    std::atomic<bool> m_Stop{false};
    std::atomic<uint64_t> m_OutputReports{0};
    std::atomic<uint64_t> m_InputReports{0};
};
