// Arrival and removal notifications of the simulated controllers.
//
// Every watch opened on a hub gets its own copy of every event broadcast while it exists, in
// broadcast order. A watch has a pipe whose read end is readable exactly while events are
// pending, so an event loop can wait on it as on a system notification descriptor.
//
// Threads: Broadcast and Open may be called from any thread. A watch itself may be used from
// any thread, and outlives its hub safely. Broadcast takes the hub's lock and then each watch's
// lock and calls nothing outside this file but a watch's wake-up function, which only posts or
// signals (IHidWatch::SetNotifyCallback), so it may be called with a controller's lock held.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "device/hid_platform.h"

class CSimWatchInbox;

class CSimWatchHub {
public:
    CSimWatchHub() = default;
    CSimWatchHub(const CSimWatchHub&) = delete;
    CSimWatchHub& operator=(const CSimWatchHub&) = delete;

    // A new watch, or null with HidError::Io in *error when no pipe could be made. The caller
    // owns it; destroying it closes both ends of its pipe.
    std::unique_ptr<IHidWatch> Open(HidError* error);
    // Delivers `event` (DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE) to every open watch.
    void Broadcast(uint32_t event);

private:
    std::mutex m_Lock;
    // Weak, so a watch its owner destroyed drops out at the next broadcast.
    std::vector<std::weak_ptr<CSimWatchInbox>> m_Inboxes;
};
