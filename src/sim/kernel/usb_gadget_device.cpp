/*
 * Builds a USB HID gadget out of configfs directories and attributes, binds it to a USB device
 * controller and then exchanges reports through the gadget's /dev/hidg node. Create runs Build,
 * Bind and OpenNode in that order, and the destructor undoes whatever part of it was reached. Two
 * locks are in use: m_WriteLock lets one input report wait for the host at a time, while m_Lock
 * guards m_Removed and the unbind, so a removal can go ahead while a report is still waiting.
 */
#include "sim/kernel/usb_gadget_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "sim/kernel/kernel_report_layout.h"

namespace {

constexpr const char* kGadgetRoot = "/sys/kernel/config/usb_gadget";
constexpr const char* kUdcClass = "/sys/class/udc";
// How long the gadget's node may take to appear after the bind, in ms; devtmpfs makes it during
// the bind itself, so this only covers a slow machine.
constexpr int kNodeWaitMs = 2000;
// How long one wait for the host to collect an input report lasts before `giveUp` is looked at.
constexpr int kInputPollMs = 50;

std::string Errno() {
    return std::strerror(errno);
}

// One write() per attribute: configfs takes a report descriptor only whole.
bool WriteAttribute(const std::string& path, std::span<const uint8_t> bytes, std::string* error) {
    // Opened without O_CREAT: configfs makes the attribute files itself along with their
    // directory, so a missing one is an error.
    CUniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd.Valid() ||
        ::write(fd.Get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        *error = "Cannot write " + path + ": " + Errno();
        return false;
    }
    return true;
}

bool WriteText(const std::string& path, const std::string& text, std::string* error) {
    return WriteAttribute(
        path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), error);
}

// Pads to four digits: 0x1a becomes "0x001a", which with its NUL takes seven of the eight bytes.
std::string Hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

// The gadget directory of this process: configfs names must be unique among every gadget present.
std::string NewGadgetDir() {
    // In process 1234 the first gadget is tolvex-1234-0 and the next tolvex-1234-1. The counter is
    // atomic, so two threads cannot draw the same name.
    static std::atomic<unsigned> s_Count{0};
    return std::string(kGadgetRoot) + "/tolvex-" + std::to_string(::getpid()) + "-" +
           std::to_string(s_Count++);
}

}  // namespace

std::unique_ptr<CUsbGadgetDevice> CUsbGadgetDevice::Create(const KernelHidIdentity& identity,
                                                           std::string* error) {
    // Checked before a directory is made, so an unknown report mode leaves nothing in configfs.
    if (KernelReportDescriptor(identity.reportMode).empty()) {
        *error = "No report layout for report mode " + std::to_string(identity.reportMode) + ".";
        return nullptr;
    }
    std::unique_ptr<CUsbGadgetDevice> device(
        new CUsbGadgetDevice(NewGadgetDir(), identity.reportMode));
    // The order matters: Bind writes into the directory that Build makes, and the node is looked
    // for after the bind. The chain stops at the first step that fails, so *error keeps that
    // step's sentence.
    if (!device->Build(identity, error) || !device->Bind(error) || !device->OpenNode(error)) {
        return nullptr;  // the destructor takes down what was built
    }
    return device;
}

bool CUsbGadgetDevice::Build(const KernelHidIdentity& identity, std::string* error) {
    if (::access(kGadgetRoot, F_OK) != 0) {
        *error = std::string("No ") + kGadgetRoot +
                 " (configfs mounted on /sys/kernel/config? libcomposite loaded?)";
        return false;
    }
    const std::string& g = m_GadgetDir;
    // Parents come before children, because mkdir makes one level at a time. Making
    // functions/hid.usb0 is what asks the kernel for the HID function, hence the module hint on
    // ENOENT.
    for (const std::string& dir : {g, g + "/strings/0x409", g + "/configs/c.1",
                                   g + "/configs/c.1/strings/0x409", g + "/functions/hid.usb0"}) {
        if (::mkdir(dir.c_str(), 0755) != 0) {
            *error = "Cannot make " + dir + ": " + Errno() +
                     (errno == ENOENT ? " (is the usb_f_hid module loaded?)" : "");
            return false;
        }
    }
    const std::vector<uint8_t> descriptor = KernelReportDescriptor(identity.reportMode);
    const std::string f = g + "/functions/hid.usb0";
    // The attributes are written before the function is linked below, because f_hid answers EBUSY
    // to changes once a configuration uses it. The chain ends at the first write that fails, and
    // *error names its path.
    if (!WriteText(g + "/idVendor", Hex4(identity.vendorId), error) ||
        !WriteText(g + "/idProduct", Hex4(identity.productId), error) ||
        !WriteText(g + "/bcdDevice", "0x0100", error) ||
        !WriteText(g + "/bcdUSB", "0x0200", error) ||
        !WriteText(g + "/strings/0x409/manufacturer", "Tolvex", error) ||
        !WriteText(g + "/strings/0x409/product", identity.name, error) ||
        !WriteText(g + "/strings/0x409/serialnumber", "SIM0001", error) ||
        !WriteText(g + "/configs/c.1/strings/0x409/configuration", "c1", error) ||
        !WriteText(g + "/configs/c.1/MaxPower", "100", error) ||
        !WriteText(f + "/protocol", "0", error) || !WriteText(f + "/subclass", "0", error) ||
        !WriteText(f + "/report_length", std::to_string(KERNEL_WIRE_REPORT_LENGTH), error) ||
        !WriteAttribute(f + "/report_desc", descriptor, error)) {
        return false;
    }
    if (::symlink(f.c_str(), (g + "/configs/c.1/hid.usb0").c_str()) != 0) {
        *error = "Cannot put the HID function into the configuration: " + Errno();
        return false;
    }
    return true;
}

bool CUsbGadgetDevice::Bind(std::string* error) {
    std::vector<std::string> udcs;
    std::error_code ec;
    // With ec, a missing class directory gives an empty range instead of an exception and ends in
    // the error below.
    for (const auto& entry : std::filesystem::directory_iterator(kUdcClass, ec)) {
        udcs.push_back(entry.path().filename());
    }
    // The iterator's order is unspecified; sorting makes the order of the attempts repeatable.
    std::sort(udcs.begin(), udcs.end());
    if (udcs.empty()) {
        *error = std::string("No USB device controller in ") + kUdcClass +
                 " (is the dummy_hcd module loaded?)";
        return false;
    }
    // A controller that another gadget holds refuses the bind (EBUSY): take the first free one.
    std::string lastError;
    for (const std::string& udc : udcs) {
        if (WriteText(m_GadgetDir + "/UDC", udc, &lastError)) {
            // Set once the bind has succeeded: Remove takes an empty name to mean that the gadget
            // was never bound.
            m_Udc = udc;
            return true;
        }
    }
    *error = "No free USB device controller: " + lastError;
    return false;
}

bool CUsbGadgetDevice::OpenNode(std::string* error) {
    // The function's "dev" attribute is MAJOR:MINOR of its character device, /dev/hidgMINOR.
    std::ifstream devFile(m_GadgetDir + "/functions/hid.usb0/dev");
    std::string dev;
    devFile >> dev;
    // For "240:3" the node is /dev/hidg3. If the attribute cannot be read, dev stays empty and the
    // search fails here as well.
    const size_t colon = dev.find(':');
    if (colon == std::string::npos) {
        *error = "Cannot tell the gadget's /dev/hidg node from \"" + dev + "\"";
        return false;
    }
    const std::string node = "/dev/hidg" + dev.substr(colon + 1);
    // Tries again every 10 ms until kNodeWaitMs is used up. ENOENT alone is waited out; another
    // error ends the wait at once.
    for (int waited = 0; !m_Fd.Valid(); waited += 10) {
        // Non-blocking, so that TakeOutput can report an empty queue and SendInput comes back to
        // look at giveUp.
        m_Fd.Reset(::open(node.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK));
        if (!m_Fd.Valid()) {
            if (errno != ENOENT || waited >= kNodeWaitMs) {
                *error = "Cannot open " + node + ": " + Errno();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return true;
}

CUsbGadgetDevice::~CUsbGadgetDevice() {
    // Unbinds first, so the host sees the disconnect before the node is closed and the directories
    // go.
    Remove();
    TakeDown();
}

// Also runs on a half-built gadget, where some of these paths do not exist, so the results are
// ignored. The link goes first and children go before parents, since configfs refuses to remove a
// function that is still linked or a directory that still has made entries in it.
void CUsbGadgetDevice::TakeDown() {
    m_Fd.Reset();
    const std::string& g = m_GadgetDir;
    ::unlink((g + "/configs/c.1/hid.usb0").c_str());
    for (const std::string& dir : {g + "/configs/c.1/strings/0x409", g + "/configs/c.1",
                                   g + "/functions/hid.usb0", g + "/strings/0x409", g}) {
        ::rmdir(dir.c_str());
    }
}

KernelOutputStatus CUsbGadgetDevice::TakeOutput(std::vector<uint8_t>& report) {
    uint8_t buffer[1024];
    // f_hid hands over one report per read().
    const ssize_t got = ::read(m_Fd.Get(), buffer, sizeof buffer);
    if (got < 0) {
        return errno == EAGAIN || errno == EINTR ? KernelOutputStatus::None
                                                 : KernelOutputStatus::Failed;
    }
    report = SimOutputOfUsb(m_ReportMode, std::span(buffer, static_cast<size_t>(got)));
    return KernelOutputStatus::Report;
}

bool CUsbGadgetDevice::SendInput(std::span<const uint8_t> simReport,
                                 const std::atomic<bool>& giveUp) {
    const std::vector<uint8_t> report = WireInputOfSim(m_ReportMode, simReport);
    // Held for the whole wait, which may be long. Remove does not take this lock, so it can still
    // end the wait by setting m_Removed.
    std::lock_guard write(m_WriteLock);
    while (!giveUp && !Removed()) {
        const ssize_t written = ::write(m_Fd.Get(), report.data(), report.size());
        if (written == static_cast<ssize_t>(report.size())) {
            return true;
        }
        // A short write is not continued, as the rest would go out as a report of its own.
        if (written >= 0 || (errno != EAGAIN && errno != EINTR)) {
            return false;
        }
        // Waits for room, but for kInputPollMs at most, so that giveUp and a removal are noticed.
        // The poll result is not needed: the next write tells.
        pollfd fd{m_Fd.Get(), POLLOUT, 0};
        ::poll(&fd, 1, kInputPollMs);
    }
    return false;
}

bool CUsbGadgetDevice::Remove() {
    std::lock_guard lock(m_Lock);
    // A gadget that was never bound also gives false, as when Create fails in Build.
    if (m_Removed || m_Udc.empty()) {
        return false;
    }
    m_Removed = true;
    std::string error;
    // The kernel strips the newline, and an empty name unbinds the gadget. m_Lock is held
    // meanwhile, so Removed on another thread waits until the unbind is over.
    WriteText(m_GadgetDir + "/UDC", "\n", &error);
    return true;
}

bool CUsbGadgetDevice::Removed() const {
    std::lock_guard lock(m_Lock);
    return m_Removed;
}
