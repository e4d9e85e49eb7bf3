/*
 * Presents the simulated controller to the host as a HID device on /dev/uhid, exchanging whole
 * uhid_event structs with the kernel. Creation opens the node and sends the report descriptor in
 * UHID_CREATE2; after that, output reports are read back as UHID_OUTPUT events and input reports
 * go in as UHID_INPUT2. Reads take no lock. Writes are made with m_Lock held, the same lock that
 * guards m_Removed, so no event follows the UHID_DESTROY that ends the device.
 */
#include "sim/kernel/uhid_device.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sim/kernel/kernel_report_layout.h"

std::unique_ptr<CUhidDevice> CUhidDevice::Create(const KernelHidIdentity& identity,
                                                 std::string* error) {
    const std::vector<uint8_t> reportDescriptor = KernelReportDescriptor(identity.reportMode);
    CUniqueFd fd(::open("/dev/uhid", O_RDWR | O_CLOEXEC | O_NONBLOCK));
    if (!fd.Valid()) {
        *error = std::string("Cannot open /dev/uhid: ") + std::strerror(errno) +
                 " (is the uhid module loaded?)";
        return nullptr;
    }
    // rd_data holds HID_MAX_DESCRIPTOR_SIZE bytes, so this bound keeps the memcpy below inside the
    // event and rd_size within 16 bits.
    if (reportDescriptor.empty() || reportDescriptor.size() > HID_MAX_DESCRIPTOR_SIZE) {
        *error = "The report descriptor is empty or too long for UHID.";
        return nullptr;
    }
    auto device = std::make_unique<CUhidDevice>(std::move(fd), identity.reportMode);
    uhid_event event{};
    event.type = UHID_CREATE2;
    uhid_create2_req& create = event.u.create2;
    // The event starts zeroed and one byte is held back, so a name cut to fit still ends in a NUL.
    const size_t nameLength = std::min(identity.name.size(), sizeof create.name - 1);
    std::memcpy(create.name, identity.name.data(), nameLength);
    std::memcpy(create.phys, "tolvex-sim-kernel", sizeof "tolvex-sim-kernel");
    create.rd_size = static_cast<uint16_t>(reportDescriptor.size());
    // USB, so that the host's listing sees the bus a real controller sits on.
    create.bus = BUS_USB;
    create.vendor = identity.vendorId;
    create.product = identity.productId;
    create.version = 0x0100;
    std::memcpy(create.rd_data, reportDescriptor.data(), reportDescriptor.size());
    // WriteEventLocked expects the lock. It is declared after device, so on the failure path it is
    // released before the destructor's Remove takes it again.
    std::lock_guard lock(device->m_Lock);
    if (!device->WriteEventLocked(event)) {
        *error = std::string("UHID_CREATE2 failed: ") + std::strerror(errno);
        // The kernel made no device, so this keeps the destructor from sending UHID_DESTROY for
        // one.
        device->m_Removed = true;
        return nullptr;
    }
    return device;
}

KernelOutputStatus CUhidDevice::TakeOutput(std::vector<uint8_t>& report) {
    // Requests are answered on the way. The loop ends with one output report, with an empty queue
    // on the non-blocking fd, or with a read error.
    for (;;) {
        uhid_event event{};
        // The kernel hands over one event per read(), whatever the size asked for.
        if (::read(m_Fd.Get(), &event, sizeof event) <= 0) {
            return errno == EAGAIN || errno == EINTR ? KernelOutputStatus::None
                                                     : KernelOutputStatus::Failed;
        }
        switch (event.type) {
            case UHID_OUTPUT: {
                // Clamped to the size of the array, so the span cannot reach past data.
                const uint16_t size = std::min<uint16_t>(event.u.output.size, UHID_DATA_MAX);
                report = SimOutputOfUhid(std::span(event.u.output.data, size));
                return KernelOutputStatus::Report;
            }
            case UHID_GET_REPORT:
            case UHID_SET_REPORT:
                RefuseRequest(event);
                break;
            default:
                // START, STOP, OPEN and CLOSE need nothing: the controller is plugged in for the
                // whole life of the device, and hidraw drops input while no host has the node
                // open.
                break;
        }
    }
}

bool CUhidDevice::SendInput(std::span<const uint8_t> simReport, const std::atomic<bool>&) {
    const std::vector<uint8_t> report = WireInputOfSim(m_ReportMode, simReport);
    uhid_event event{};
    event.type = UHID_INPUT2;
    if (report.size() > sizeof event.u.input2.data) {
        return false;
    }
    event.u.input2.size = static_cast<uint16_t>(report.size());
    std::memcpy(event.u.input2.data, report.data(), report.size());
    std::lock_guard lock(m_Lock);
    // The flag is tested under the lock that covers the write, so a removal on another thread
    // comes either wholly before it, and the report is dropped with false, or wholly after.
    return !m_Removed && WriteEventLocked(event);
}

void CUhidDevice::RefuseRequest(const uhid_event& request) {
    uhid_event reply{};
    if (request.type == UHID_GET_REPORT) {
        reply.type = UHID_GET_REPORT_REPLY;
        // The kernel pairs an answer with its waiting request by this id.
        reply.u.get_report_reply.id = request.u.get_report.id;
        reply.u.get_report_reply.err = EIO;
    } else if (request.type == UHID_SET_REPORT) {
        reply.type = UHID_SET_REPORT_REPLY;
        reply.u.set_report_reply.id = request.u.set_report.id;
        reply.u.set_report_reply.err = EIO;
    } else {
        return;
    }
    std::lock_guard lock(m_Lock);
    if (!m_Removed) {
        WriteEventLocked(reply);
    }
}

// The first call returns true and later ones false, so the bridge logs a removal once although
// both of its threads may ask for it.
bool CUhidDevice::Remove() {
    std::lock_guard lock(m_Lock);
    if (m_Removed) {
        return false;
    }
    m_Removed = true;
    uhid_event event{};
    event.type = UHID_DESTROY;
    // Closing /dev/uhid would destroy the device as well; the explicit event makes the removal
    // happen now, not whenever the last reference to the file goes.
    WriteEventLocked(event);
    return true;
}

bool CUhidDevice::Removed() const {
    std::lock_guard lock(m_Lock);
    return m_Removed;
}

// The kernel takes one event per write(), so a short count is a failure and is not resumed.
bool CUhidDevice::WriteEventLocked(const uhid_event& event) {
    return ::write(m_Fd.Get(), &event, sizeof event) == static_cast<ssize_t>(sizeof event);
}
