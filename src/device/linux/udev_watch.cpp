#include "device/linux/udev_watch.h"

#include <fcntl.h>
#include <libudev.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "device/device_change.h"
#include "device/linux/hidraw_open.h"

namespace {

constexpr const char* kUdevControl = "/run/udev/control";

std::optional<uint32_t> EventForAction(const char* action) {
    if (action == nullptr) {
        return std::nullopt;
    }
    if (std::strcmp(action, "add") == 0) {
        return DBT_DEVICEARRIVAL;
    }
    if (std::strcmp(action, "remove") == 0) {
        return DBT_DEVICEREMOVECOMPLETE;
    }
    return std::nullopt;
}

// A netlink socket refused by policy (seccomp, a sandbox without netlink) is a limit of this
// system rather than a fault.
HidError ErrorForMonitorErrno(int err) {
    switch (err) {
        case EPERM:
        case EACCES:
        case EAFNOSUPPORT:
        case EPROTONOSUPPORT:
        case ENOSYS:
            return HidError::Unsupported;
        default:
            return HidError::Io;
    }
}

}  // namespace

std::unique_ptr<CUdevWatch> CUdevWatch::Create(HidError* error) {
    udev* context = udev_new();
    if (context == nullptr) {
        SetHidError(error, HidError::Io);
        return nullptr;
    }
    const char* source = ::access(kUdevControl, F_OK) == 0 ? "udev" : "kernel";
    errno = 0;
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, source);
    if (monitor == nullptr) {
        SetHidError(error, ErrorForMonitorErrno(errno));
        udev_unref(context);
        return nullptr;
    }
    int fd = -1;
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0 || (fd = udev_monitor_get_fd(monitor)) < 0) {
        SetHidError(error, HidError::Io);
        udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    // libudev opens its socket non-blocking already; TakeEvents depends on it, so make sure.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ((flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)) {
        SetHidError(error, HidError::Io);
        udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    return std::unique_ptr<CUdevWatch>(new CUdevWatch(context, monitor, fd));
}

CUdevWatch::~CUdevWatch() {
    udev_monitor_unref(m_Monitor);
    udev_unref(m_Udev);
}

int CUdevWatch::NotifyFd() const {
    return m_Fd;
}

std::vector<uint32_t> CUdevWatch::TakeEvents() {
    std::vector<uint32_t> events;
    // Null once the socket has nothing left (EAGAIN) or on an error; either way the caller is
    // called again when the descriptor next becomes readable.
    while (udev_device* device = udev_monitor_receive_device(m_Monitor)) {
        if (const auto event = EventForAction(udev_device_get_action(device))) {
            events.push_back(*event);
        }
        udev_device_unref(device);
    }
    return events;
}
