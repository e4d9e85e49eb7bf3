// CHid, the device link: the one object through which the program talks to the controller.
//
// It owns a write channel and a read channel on the controller's HID interface, the path they
// are opened from, the read bound, and the registration for arrival and removal notifications.
// It moves single reports in the envelope of the connected row's report mode; what the payload
// means is the protocols' business.
//
// Threads: the UI thread (searches, OpenHid), at most one query thread (the start-up and arrival
// queries, the type-80 frame; the UI thread waits in a modal loop meanwhile) and at most one
// update worker (reads, writes, a search as it ends) use one CHid; a query and a worker never
// run at once. The channels are shared pointers handed out
// under a short lock, so a channel replaced by OpenHid stays alive until a read still pending on
// it has ended, and the next ReadHid uses the new one. Writes are serialised, since every write
// stages its report in the one buffer m_TxReport; each is bounded in time (CBoundedWriteChannel,
// above the system's own bound where it has one), and its wait ends at once when the controller
// is removed or the owner's abandon check says so (the user stopped).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/bounded_write_channel.h"
#include "device/device_change.h"
#include "device/hid_platform.h"
#include "device/report_link.h"
#include "device/supported_devices.h"
#include "device/report_envelope.h"

// Results of ReadHid: 0 means a report was received; callers test for zero only.
inline constexpr uint32_t HID_READ_OK = 0;
inline constexpr uint32_t HID_READ_TIMEOUT = 258;        // no report within m_ReadTimeout ms
inline constexpr uint32_t HID_READ_NO_CHANNEL = 128;     // no read channel open; returned at once
inline constexpr uint32_t HID_READ_FAILED = 0x1F;        // the wait or the read failed
inline constexpr uint32_t HID_READ_DEVICE_GONE = 0x48F;  // the controller was removed

inline constexpr int HID_WRITE_ERROR_NO_CHANNEL = 6;    // ERROR_INVALID_HANDLE
inline constexpr int HID_WRITE_ERROR_REFUSED = 31;      // ERROR_GEN_FAILURE
// The controller took no report within the write bound: a stalled controller, not a refusal. The
// report may still reach it.
inline constexpr int HID_WRITE_ERROR_TIMED_OUT = 1460;  // ERROR_TIMEOUT
// An earlier report the controller had not taken was still out when the bound passed: this one
// was never sent, and nothing will answer it.
inline constexpr int HID_WRITE_ERROR_NOT_SENT = 170;    // ERROR_BUSY
// The wait for the write ended because the controller was removed or the owner said to stop; the
// report may still reach the controller.
inline constexpr int HID_WRITE_ERROR_ABANDONED = 995;  // ERROR_OPERATION_ABORTED

// The code a trace sink is told for a write that failed because the controller was removed,
// whatever error the write itself returned: the number ReadHid gives a read that ends so.
inline constexpr uint32_t HID_WRITE_TRACE_DEVICE_GONE = HID_READ_DEVICE_GONE;
// A write that took this long or longer is told to the trace sink (OnWriteTaken).
inline constexpr uint32_t HID_TRACE_SLOW_WRITE_MS = 20;

// Read bounds, in milliseconds.
inline constexpr uint32_t HID_READ_TIMEOUT_AT_START = 10;  // no read waits before the first OpenHid
inline constexpr uint32_t HID_READ_TIMEOUT_OPEN = 200;     // set by every OpenHid
inline constexpr uint32_t HID_READ_TIMEOUT_TRANSFER = 10;  // set when the user confirms an image

// Sees every report the device link moves and every controller its searches find, for a session
// transcript. Called on the thread that reads, writes or searches, with no lock of CHid's held;
// an implementation serialises its own output.
class IHidTraceSink {
public:
    virtual ~IHidTraceSink() = default;
    // The whole output report as handed to the write channel (report ID first).
    virtual void OnOutputReport(const uint8_t* report, size_t length) = 0;
    // The whole input report as read, after the platform's normalisation (report ID first).
    virtual void OnInputReport(const uint8_t* report, size_t length) = 0;
    // A read that brought no report, with ReadHid's code.
    virtual void OnReadFailed(uint32_t code) = 0;
    // A write handed to the write channel (told to OnOutputReport before) that did not get
    // through, as it returned: HID_WRITE_TRACE_DEVICE_GONE when the controller was removed,
    // otherwise LastWriteError's code. A write with no channel open reaches neither call.
    virtual void OnWriteFailed(uint32_t /*code*/, const uint8_t* /*report*/, size_t /*length*/) {}
    // A write handed to the write channel (told to OnOutputReport before) that went through only
    // after HID_TRACE_SLOW_WRITE_MS or longer, as it returned: the controller took no report for
    // that long (one busy erasing its flash). Faster writes are told nothing of: how long they
    // took changes nothing a host does, and the fast path stays as it was.
    virtual void OnWriteTaken(const uint8_t* /*report*/, size_t /*length*/) {}
    // A read that may wait (its bound is not 0) is about to start: the caller's step is over and
    // it blocks until the controller answers, so a sink that holds lines back writes them now.
    virtual void OnReadWaiting() {}
    // A search found a controller at `path`: table row `row` (1, 2 or 3) with that row's IDs and
    // report mode. Told at every search that finds one, on the searching thread.
    virtual void OnControllerFound(const std::string& /*path*/, int /*row*/,
                                   const SupportedDevice& /*device*/) {}
    // The link learnt that the controller it has open is gone: a read came back for it, or a
    // look at the removal state (IsDeviceGone, a failed write) found it. Told once per opening,
    // on the thread that learnt it, after that read's OnReadFailed and before that write's
    // OnWriteFailed. A host that learns of a removal only by looking leaves no other trace of it.
    virtual void OnControllerRemoved() {}
};

class CHid : public IReportLink {
public:
    // The platform is shared with whoever else lists devices (the command line's `list`).
    explicit CHid(std::shared_ptr<IHidPlatform> platform);
    ~CHid() override;
    CHid(const CHid&) = delete;
    CHid& operator=(const CHid&) = delete;

    // Searches the supported-device table in row order over one listing of the interfaces; 1 when
    // a controller was found, which the trace sink is told (OnControllerFound). The first
    // call registers m_hNotifyWnd for device notifications (once in the life of the CHid).
    int FindDevice();
    // 1 when a present interface reports these IDs; phDevice then holds it, open, for the caller.
    int MatchDevice(std::unique_ptr<IHidDeviceHandle>& phDevice, uint16_t vendorId,
                    uint16_t productId);
    // Replaces both channels with new ones on m_DevicePath; 1 when both are open. A failed read
    // channel leaves the write channel open (half open).
    int OpenHid();
    // One input report: copies `count` bytes that follow its report ID into pDest and returns 0,
    // or returns a non-zero code and leaves pDest unchanged. Waits at most m_ReadTimeout ms.
    uint32_t ReadHid(uint8_t* pDest, uint8_t count) override;
    // The same with its own bound instead of m_ReadTimeout (0: takes only what has already
    // arrived).
    uint32_t ReadHidWithin(uint8_t* pDest, uint8_t count, uint32_t timeoutMs) override;
    // The same for input the caller only clears away (a drain of stale reports before a request,
    // replies still owed by an earlier one): finding nothing there is no failed read, and the
    // trace sink is not told of it. A report taken, or any other failure, is traced as usual.
    uint32_t ReadStaleHid(uint8_t* pDest, uint8_t count, uint32_t timeoutMs) override;
    // One output report with `count` payload bytes (at most 64); non-zero when written. Returns
    // within the write bound whatever the controller does, and at once when the controller is
    // removed or the abandon check says to stop waiting.
    int WriteHid(const uint8_t* pPayload, uint8_t count) override;
    // How long a write may wait, in ms, for the channels the next OpenHid opens
    // (HID_WRITE_BOUND_MS by default; tests shorten it along with a simulated system timeout).
    void SetWriteBoundMs(uint32_t milliseconds) { m_WriteBoundMs = milliseconds; }
    // Asked while a write waits (see WriteAbandonCheck); set it before the channels are used by
    // another thread. Empty: only a removal ends the wait early.
    void SetWriteAbandonCheck(WriteAbandonCheck check) { m_WriteAbandon = std::move(check); }
    void SetReadTimeout(uint32_t milliseconds) override;
    // 1 when the platform gave a registration for m_hNotifyWnd.
    int RegisterHidNotify();

    // Holds the controller for this program through the open write channel (see
    // IHidWriteChannel::TryLockExclusive): None when held or when the platform has no such lock,
    // InUse when another program holds it, NotFound without an open channel.
    HidError LockExclusive();
    void UnlockExclusive();
    // True once the read channel reports its controller removed; reads nothing, never waits.
    bool IsDeviceGone() const override;

    // The registration's descriptor for an event loop (-1 when none), and the delivery of what is
    // pending on it to m_hNotifyWnd. Deliver on the thread that owns the window.
    int DeviceNotifyFd() const;
    void DispatchDeviceNotifications();
    // Where the registration has no descriptor (Windows), how the window learns that there is
    // something to deliver: handed to the registration now, or when the first FindDevice makes
    // it (see IHidWatch::SetNotifyCallback: it only wakes the window, which then calls
    // DispatchDeviceNotifications). Set it on the UI thread; an empty function takes it back.
    void SetDeviceNotifyCallback(std::function<void()> wake);

    std::string DevicePath() const;
    // Why the last OpenHid failed (HidError::None after a success).
    HidError LastOpenError() const;
    // The system error number of the last WriteHid, in the numbering of the platform the program
    // came from: 0 after a success, 6 when no write channel was open, 31 when the report was
    // refused, 1460 when the controller took no report in time, 995 when the wait was abandoned.
    // The update worker logs it when a report cannot be written.
    int LastWriteError() const override { return m_LastWriteError.load(); }
    IHidPlatform& Platform() { return *m_Platform; }
    // Not owned; must outlive its use. Set it before the channels are used by another thread.
    void SetTraceSink(IHidTraceSink* sink) { m_Trace = sink; }

    // What the last search found (g_ConnectedDevice, g_ReportMode, g_bBlockProtocol); each link
    // keeps its own.
    CConnectedDevice m_ConnectedDevice;         // all zero when the last search matched nothing
    std::atomic<uint8_t> m_ReportMode{0};       // of the last match; kept on a failed search
    std::atomic<int32_t> m_bBlockProtocol{0};   // 1 when the last match was row 3; kept likewise
    IDeviceChangeTarget* m_hNotifyWnd = nullptr;  // not owned; set before the first FindDevice
    std::atomic<int32_t> m_bDeviceFound{0};
    std::atomic<uint32_t> m_ReadTimeout{HID_READ_TIMEOUT_AT_START};  // milliseconds
    std::atomic<int32_t> m_bNotifyRegistered{0};

private:
    // FindDevice's search under m_SearchLock: the row it matched (1 to 3, its interface's path
    // in *path) or 0.
    int SearchRows(std::string* path);
    uint32_t ReadWithin(uint8_t* pDest, uint8_t count, uint32_t timeoutMs, bool traceTimeout);
    // Writes the `length` bytes staged in m_TxReport and sets m_LastWriteError; m_WriteLock held.
    int WriteStaged(CBoundedWriteChannel& channel, size_t length);
    // MatchDevice on a listing already taken, so that one search lists the interfaces once.
    int MatchListed(const std::vector<HidInterfaceInfo>& interfaces,
                    std::unique_ptr<IHidDeviceHandle>& phDevice, uint16_t vendorId,
                    uint16_t productId);
    std::shared_ptr<IHidReadChannel> ReadChannel() const;
    std::shared_ptr<CBoundedWriteChannel> WriteChannel() const;
    // The read channel and the opening it belongs to (m_Opening), taken together.
    std::shared_ptr<IHidReadChannel> ReadChannel(uint64_t* opening) const;
    // Tells the trace sink the controller of `opening` is gone, unless it was told already.
    void NoteRemoved(uint64_t opening) const;

    std::shared_ptr<IHidPlatform> m_Platform;

    mutable std::mutex m_ChannelLock;  // guards the five members below
    std::shared_ptr<CBoundedWriteChannel> m_hWrite;
    std::shared_ptr<IHidReadChannel> m_hRead;
    std::string m_DevicePath;
    HidError m_LastOpenError = HidError::None;
    uint64_t m_Opening = 0;  // counts the read channels opened; m_hRead's number
    // The last opening whose removal the trace sink was told of: looks from several threads,
    // and at a channel an OpenHid has since replaced, tell it once and of the right channel.
    mutable std::atomic<uint64_t> m_RemovalTold{0};

    std::mutex m_WriteLock;   // one staging and sending of m_TxReport at a time
    // g_TxReport: the staging buffer of every output report, report ID first, then up to 64
    // payload bytes. Only WriteHid touches it, under m_WriteLock.
    uint8_t m_TxReport[HID_TX_REPORT_SIZE] = {};
    std::mutex m_SearchLock;  // a search on the worker and one on the UI thread do not interleave
    std::mutex m_OpenLock;
    std::shared_ptr<IHidWatch> m_hDevNotify;  // under m_ChannelLock: set once, read by the UI thread
    std::function<void()> m_NotifyWake;       // under m_ChannelLock
    std::atomic<int> m_LastWriteError{0};
    std::atomic<uint32_t> m_WriteBoundMs{HID_WRITE_BOUND_MS};
    WriteAbandonCheck m_WriteAbandon;
    std::atomic<IHidTraceSink*> m_Trace{nullptr};
};
