#include "sim/kernel/sim_kernel_bridge.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sim/kernel/kernel_report_layout.h"
#include "sim/kernel/uhid_device.h"
#include "sim/kernel/usb_gadget_device.h"

namespace {

// How long one read of the controller's input waits, in ms, before the input thread looks
// whether it should stop; it bounds how long the destructor waits for that thread.
constexpr uint32_t BRIDGE_INPUT_POLL_MS = 50;
// Room for one input report of the controller, in bytes: well above the 65 of the longest any row
// sends, so that no report is cut here; the kernel device judges its length.
constexpr size_t BRIDGE_INPUT_BUFFER_SIZE = 128;

}  // namespace

CSimKernelBridge::CSimKernelBridge(SimDevice sim, int row)
    : m_Sim(std::move(sim)),
      m_Controller(m_Sim.platform->Controller(row)),
      m_ReportMode(m_Controller.Ids().reportMode) {
    // Behind a kernel device the host's own kernel times its writes (usbhid fails one after 5 s);
    // the device side never gives up on a report it has not taken, so a controller that takes
    // none keeps the serving thread for as long as it takes none (a pull or the stop ends it).
    m_Controller.SetStalledWriteMs(UINT32_MAX);
}

std::unique_ptr<CSimKernelBridge> CSimKernelBridge::Create(const SimDeviceSetup& setup,
                                                           KernelTransport transport,
                                                           std::string* error) {
    std::unique_ptr<CSimKernelBridge> bridge(
        new CSimKernelBridge(CreateSimDevice(setup), setup.row));
    if (!bridge->Start(transport, error)) {
        return nullptr;
    }
    return bridge;
}

bool CSimKernelBridge::Start(KernelTransport transport, std::string* error) {
    HidError openError = HidError::None;
    // The channels are opened before the host can write, so no report the host sends and no
    // answer of the controller can pass while the bridge is not listening.
    m_Write = m_Controller.OpenWriteChannel(&openError);
    if (m_Write) {
        m_Read = m_Controller.OpenReadChannel(&openError);
    }
    if (!m_Write || !m_Read) {
        *error = std::string("Cannot open the simulated controller: ") + HidErrorName(openError);
        return false;
    }
    const SimControllerIds& ids = m_Controller.Ids();
    char name[64];
    std::snprintf(name, sizeof name, "Tolvex simulated controller (row %d)", m_Controller.Row());
    const KernelHidIdentity identity{name, ids.vendorId, ids.productId, m_ReportMode};
    if (transport == KernelTransport::Usb) {
        m_Device = CUsbGadgetDevice::Create(identity, error);
    } else {
        m_Device = CUhidDevice::Create(identity, error);
    }
    if (!m_Device) {
        return false;
    }
    m_InputThread = std::thread([this] { ForwardInput(); });
    return true;
}

CSimKernelBridge::~CSimKernelBridge() {
    m_Stop = true;
    if (m_InputThread.joinable()) {
        m_InputThread.join();
    }
    if (m_Device) {
        m_Device->Remove();
    }
}

bool CSimKernelBridge::Run(int stopFd) {
    m_StopFd = stopFd;
    for (;;) {
        // A removed device is not polled: what its node says then means nothing any more.
        pollfd fds[2] = {{m_Device->Removed() ? -1 : m_Device->EventFd(), POLLIN, 0},
                         {stopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::fprintf(stderr, "tolvex-sim-kernel: poll: %s\n", std::strerror(errno));
            return false;
        }
        if (fds[1].revents != 0) {
            return true;
        }
        if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            std::fprintf(stderr, "tolvex-sim-kernel: the kernel device failed\n");
            return false;
        }
        std::vector<uint8_t> report;
        for (;;) {
            const KernelOutputStatus status = m_Device->TakeOutput(report);
            if (status == KernelOutputStatus::None) {
                break;
            }
            if (status == KernelOutputStatus::Failed) {
                std::fprintf(stderr, "tolvex-sim-kernel: reading the kernel device failed: %s\n",
                             std::strerror(errno));
                return false;
            }
            ++m_OutputReports;
            // A controller that stops taking reports keeps this thread here, so the device's
            // own queue fills and the host's writes wait as they would on real hardware.
            m_Write->WriteReport(report.data(), report.size());
            // The controller drops off while taking the report (unplug-after, unplug-at); the
            // host must see that now, not after its next write.
            if (!m_Controller.IsPlugged()) {
                Remove("the simulated controller dropped off the bus");
                break;
            }
        }
    }
}

void CSimKernelBridge::ForwardInput() {
    uint8_t buffer[BRIDGE_INPUT_BUFFER_SIZE];
    while (!m_Stop) {
        // A controller that stopped taking reports holds the serving thread in its write for
        // seconds per report the kernel queued: the stop is seen here, and the controller pulled
        // so that the write ends at once.
        if (const int stopFd = m_StopFd.load(); stopFd >= 0) {
            pollfd stop{stopFd, POLLIN, 0};
            if (::poll(&stop, 1, 0) > 0 && (stop.revents & POLLIN) != 0) {
                Remove("stopped");
                m_Controller.Unplug();
                return;
            }
        }
        const HidReadResult result =
            m_Read->ReadReport(buffer, sizeof buffer, sizeof buffer, BRIDGE_INPUT_POLL_MS);
        switch (result.status) {
            case HidReadStatus::Report: {
                if (m_Device->SendInput(std::span(buffer, result.length), m_Stop)) {
                    ++m_InputReports;
                }
                break;
            }
            case HidReadStatus::Timeout:
                break;
            case HidReadStatus::Gone:
                Remove("the simulated controller dropped off the bus");
                return;
            case HidReadStatus::Failed:
                std::fprintf(stderr, "tolvex-sim-kernel: reading the simulated controller failed\n");
                Remove("reading the simulated controller failed");
                return;
        }
    }
}

void CSimKernelBridge::Remove(const char* why) {
    if (m_Device->Remove()) {
        // Wall-clock time, so a script can tell how long the host took to notice.
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        std::fprintf(stderr, "tolvex-sim-kernel: device removed at %lld ms: %s\n",
                     static_cast<long long>(
                         std::chrono::duration_cast<std::chrono::milliseconds>(now).count()),
                     why);
    }
}

bool CSimKernelBridge::HoldsImage(std::span<const uint8_t> image, std::string* description) const {
    const bool block = m_Sim.block != nullptr;
    const SimImageCheck check =
        block ? m_Sim.block->CheckImage(image) : m_Sim.framed->CheckImage(image);
    std::string sections;
    for (const SimSectionCheck& section : check.sections) {
        sections += (sections.empty() ? "" : "; ") + section.Describe();
    }
    *description = sections.empty() ? check.Describe() : sections;
    return check.holds && (block || check.finished);
}
