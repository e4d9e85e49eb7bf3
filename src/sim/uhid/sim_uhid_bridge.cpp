#include "sim/uhid/sim_uhid_bridge.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "device/report_envelope.h"
#include "sim/uhid/uhid_report_layout.h"

namespace {

// How long one read of the controller's input waits, in ms, before the input thread looks
// whether it should stop; it bounds how long the destructor waits for that thread.
constexpr uint32_t BRIDGE_INPUT_POLL_MS = 50;

}  // namespace

CSimUhidBridge::CSimUhidBridge(SimDevice sim, int row)
    : m_Sim(std::move(sim)),
      m_Controller(m_Sim.platform->Controller(row)),
      m_ReportMode(static_cast<uint8_t>(m_Controller.Ids().ReportMode)) {}

std::unique_ptr<CSimUhidBridge> CSimUhidBridge::Create(const SimDeviceSetup& setup,
                                                       std::string* error) {
    std::unique_ptr<CSimUhidBridge> bridge(new CSimUhidBridge(CreateSimDevice(setup), setup.row));
    if (!bridge->Start(error)) {
        return nullptr;
    }
    return bridge;
}

bool CSimUhidBridge::Start(std::string* error) {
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
    const SupportedDevice& ids = m_Controller.Ids();
    char name[64];
    std::snprintf(name, sizeof name, "Tolvex simulated controller (row %d)", m_Controller.Row());
    m_Uhid = CUhidDevice::Create({name, ids.VendorID, ids.ProductID},
                                 UhidReportDescriptor(m_ReportMode), error);
    if (!m_Uhid) {
        return false;
    }
    m_InputThread = std::thread([this] { ForwardInput(); });
    return true;
}

CSimUhidBridge::~CSimUhidBridge() {
    m_Stop = true;
    if (m_InputThread.joinable()) {
        m_InputThread.join();
    }
    if (m_Uhid) {
        m_Uhid->Destroy();
    }
}

bool CSimUhidBridge::Run(int stopFd) {
    for (;;) {
        pollfd fds[2] = {{m_Uhid->EventFd(), POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::fprintf(stderr, "tolvex-sim-uhid: poll: %s\n", std::strerror(errno));
            return false;
        }
        if (fds[1].revents != 0) {
            return true;
        }
        if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            std::fprintf(stderr, "tolvex-sim-uhid: /dev/uhid failed\n");
            return false;
        }
        uhid_event event;
        while (m_Uhid->ReadEvent(event)) {
            TakeEvent(event);
        }
    }
}

void CSimUhidBridge::TakeEvent(const uhid_event& event) {
    switch (event.type) {
        case UHID_OUTPUT: {
            const uint16_t size = std::min<uint16_t>(event.u.output.size, UHID_DATA_MAX);
            const std::vector<uint8_t> report =
                SimOutputOfUhid(std::span(event.u.output.data, size));
            ++m_OutputReports;
            m_Write->WriteReport(report.data(), report.size());
            // The controller drops off while taking the report (unplug-after, unplug-at); the
            // host must see that now, not after its next write.
            if (!m_Controller.IsPlugged()) {
                Remove("the simulated controller dropped off the bus");
            }
            break;
        }
        case UHID_GET_REPORT:
        case UHID_SET_REPORT:
            m_Uhid->RefuseRequest(event);
            break;
        default:
            // START, STOP, OPEN and CLOSE need nothing: the controller is plugged in for the whole
            // life of the device, and hidraw drops input while no host has the node open.
            break;
    }
}

void CSimUhidBridge::ForwardInput() {
    uint8_t buffer[HID_RX_LOCAL_SIZE];
    while (!m_Stop) {
        const HidReadResult result =
            m_Read->ReadReport(buffer, sizeof buffer, sizeof buffer, BRIDGE_INPUT_POLL_MS);
        switch (result.status) {
            case HidReadStatus::Report: {
                const std::vector<uint8_t> report =
                    UhidInputOfSim(m_ReportMode, std::span(buffer, result.length));
                if (m_Uhid->SendInput(report)) {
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
                std::fprintf(stderr, "tolvex-sim-uhid: reading the simulated controller failed\n");
                Remove("reading the simulated controller failed");
                return;
        }
    }
}

void CSimUhidBridge::Remove(const char* why) {
    if (m_Uhid->Destroy()) {
        // Wall-clock time, so a script can tell how long the host took to notice.
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        std::fprintf(stderr, "tolvex-sim-uhid: device destroyed at %lld ms: %s\n",
                     static_cast<long long>(
                         std::chrono::duration_cast<std::chrono::milliseconds>(now).count()),
                     why);
    }
}

bool CSimUhidBridge::HoldsImage(std::span<const uint8_t> image, std::string* description) const {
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
