// The narrow interface between the portable device link (CHid) and a platform's HID stack.
//
// A platform provides a handful of primitives: list the present HID interfaces, open one for its
// attributes, open a write channel and a read channel, write one report, read one report with a
// bound, and watch for interfaces arriving and leaving. Every check of open state, length and
// report mode is CHid's; a backend only moves bytes.
//
// Report buffers: byte 0 is the report ID (0 when the device uses none), the payload follows.
// A backend whose system hands reports over in another form converts at its edge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Why a platform call failed; carried next to a failed result so the cause is never only in a log.
enum class HidError {
    None,
    NotFound,      // the path does not name a present interface
    AccessDenied,  // present, but this user may not open it (on Linux: no udev rule yet)
    Gone,          // the interface was removed
    Io,            // any other failure of the system
    Unsupported,   // the platform cannot do this
    InUse,         // another holder (this program or another one) has the interface locked
};

const char* HidErrorName(HidError error);

struct HidInterfaceInfo {
    std::string path;          // what OpenDevice and the channels take
    uint16_t vendorId = 0;     // as the system lists them; valid when idsKnown
    uint16_t productId = 0;
    bool idsKnown = false;
};

// An interface opened for reading and writing, only to read its attributes; closed on destruction.
class IHidDeviceHandle {
public:
    virtual ~IHidDeviceHandle() = default;
    virtual bool GetAttributes(uint16_t& vendorId, uint16_t& productId) = 0;
};

// Writes whole output reports. A write blocks until the system has taken or refused the report.
class IHidWriteChannel {
public:
    virtual ~IHidWriteChannel() = default;
    // `report` starts with the report ID; `length` counts it. True when the whole report went out.
    virtual bool WriteReport(const uint8_t* report, size_t length) = 0;

    // An advisory lock on the interface that excludes every other holder, in this process or
    // another, taken without waiting: hidraw hands each open file a copy of every input report, so
    // two programs talking to one controller at once would take each other's replies. None when
    // taken (or already held through this channel), InUse when someone else holds it, Unsupported
    // where the platform has no such lock. Released by UnlockExclusive or when the channel goes.
    // Pure, like IsGone below: a wrapper that forgot to pass them on would quietly drop the guard.
    virtual HidError TryLockExclusive() = 0;
    virtual void UnlockExclusive() = 0;
};

enum class HidReadStatus {
    Report,   // one input report was read
    Timeout,  // nothing arrived within the bound; nothing is left pending
    Gone,     // the interface was removed
    Failed,   // any other failure
};

struct HidReadResult {
    HidReadStatus status = HidReadStatus::Failed;
    size_t length = 0;  // bytes stored, report ID included (Report only)
};

// Reads one input report at a time, each bounded in time. ReadReport returns only once nothing is
// pending on the channel any more, so the caller's buffer is free again when it returns.
class IHidReadChannel {
public:
    virtual ~IHidReadChannel() = default;
    // Stores at most min(requestLength, capacity) bytes, report ID first. timeoutMs is in
    // milliseconds; 0 means look once without waiting.
    virtual HidReadResult ReadReport(uint8_t* buffer, size_t capacity, size_t requestLength,
                                     uint32_t timeoutMs) = 0;
    // True once the interface has been removed. Never waits and never consumes input, so a
    // worker can look during a pause without taking a reply that is due to be read.
    virtual bool IsGone() = 0;
};

// A registration for arrival and removal of HID interfaces. Events queue up until taken.
class IHidWatch {
public:
    virtual ~IHidWatch() = default;
    // A file descriptor that becomes readable while events are pending, for an event loop
    // (QSocketNotifier, poll); -1 where the platform has none.
    virtual int NotifyFd() const = 0;
    // The pending events (DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE), oldest first; never blocks.
    virtual std::vector<uint32_t> TakeEvents() = 0;
    // Where there is no descriptor (Windows: its event loops wait on handles and window
    // messages), `wake` is how the owner learns of events: called each time events have been
    // queued, on whichever thread queued them (the system's watch has a thread of its own), and
    // once more, by this call or soon after it, when some are pending already. It only wakes the
    // owner (posts a message, sets an event), which then calls TakeEvents on its own thread; it
    // may be called with the watch's locks held, so it must not call into the watch. An empty
    // function stops the calls: when SetNotifyCallback returns, no call of the function it
    // replaced is under way. Watches that have a descriptor may ignore it.
    virtual void SetNotifyCallback(std::function<void()> wake) { (void)wake; }
};

class IHidPlatform {
public:
    virtual ~IHidPlatform() = default;
    // The present HID interfaces, in the platform's order; a fresh list at every call.
    virtual std::vector<HidInterfaceInfo> EnumerateInterfaces() = 0;
    // Opens the interface for reading and writing, as the attribute query needs. Null on failure,
    // with the cause in *error when error is not null.
    virtual std::unique_ptr<IHidDeviceHandle> OpenDevice(const std::string& path, HidError* error) = 0;
    virtual std::unique_ptr<IHidWriteChannel> OpenWriteChannel(const std::string& path,
                                                               HidError* error) = 0;
    virtual std::unique_ptr<IHidReadChannel> OpenReadChannel(const std::string& path,
                                                             HidError* error) = 0;
    virtual std::unique_ptr<IHidWatch> WatchInterfaces(HidError* error) = 0;
};
