// Arrival and removal of hidraw interfaces, from a libudev monitor.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "device/hid_platform.h"

struct udev;
struct udev_monitor;

class CUdevWatch : public IHidWatch {
public:
    // A monitor on subsystem "hidraw". It listens to the udev daemon's events when one runs
    // (/run/udev/control exists): those come after the daemon has set the node's permissions, so
    // an open on arrival can succeed. Without a daemon (minimal systems, containers) the kernel's
    // own events are the only ones sent, and devtmpfs has the node ready when they arrive.
    // Null on failure, with Io (or Unsupported when the system refuses the netlink socket) in
    // *error when error is not null.
    static std::unique_ptr<CUdevWatch> Create(HidError* error);

    ~CUdevWatch() override;
    CUdevWatch(const CUdevWatch&) = delete;
    CUdevWatch& operator=(const CUdevWatch&) = delete;

    // The monitor's socket, non-blocking, owned by the watch; readable while events are pending.
    int NotifyFd() const override;
    // Every event received so far: "add" as DBT_DEVICEARRIVAL, "remove" as
    // DBT_DEVICEREMOVECOMPLETE, others dropped. Never blocks.
    std::vector<uint32_t> TakeEvents() override;

private:
    CUdevWatch(udev* context, udev_monitor* monitor, int fd)
        : m_Udev(context), m_Monitor(monitor), m_Fd(fd) {}

    udev* m_Udev;
    udev_monitor* m_Monitor;
    int m_Fd;  // belongs to m_Monitor
};
