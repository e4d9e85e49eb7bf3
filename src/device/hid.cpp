#include "device/hid.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "base/debug_log.h"
#include "device/supported_devices.h"

CHid::CHid(std::shared_ptr<IHidPlatform> platform) : m_Platform(std::move(platform)) {}

CHid::~CHid() {
    std::lock_guard lock(m_ChannelLock);
    m_hDevNotify.reset();
    m_hWrite.reset();
    m_hRead.reset();
    m_DevicePath.clear();
}

int CHid::FindDevice() {
    std::string path;
    const int row = SearchRows(&path);
    if (row == 0) {
        return 0;
    }
    // Told after the search's lock is let go, as every trace call is made with no lock of ours.
    if (IHidTraceSink* trace = m_Trace.load()) {
        trace->OnControllerFound(path, row, g_SupportedDevices[static_cast<size_t>(row - 1)]);
    }
    return 1;
}

int CHid::SearchRows(std::string* path) {
    std::lock_guard search(m_SearchLock);
    // One listing serves every row: a listing reads a file per interface and costs about as much
    // as all the rows' matching together, and a search runs on the UI thread at every
    // notification. Each row still opens the interfaces it could match.
    const std::vector<HidInterfaceInfo> interfaces = m_Platform->EnumerateInterfaces();
    for (size_t index = 0; index < g_SupportedDevices.size(); ++index) {
        const SupportedDevice& row = g_SupportedDevices[index];
        std::unique_ptr<IHidDeviceHandle> device;
        const int matched = MatchListed(interfaces, device, row.VendorID, row.ProductID);
        // The registration is tried once, right after row 1 whatever it gave; a failure is not
        // retried, so a later search never registers a second time.
        if (!m_bNotifyRegistered.load()) {
            RegisterHidNotify();
            m_bNotifyRegistered = 1;
        }
        if (matched) {
            m_ReportMode = static_cast<uint8_t>(row.ReportMode);
            m_ConnectedDevice.Store(row);
            m_bDeviceFound = 1;
            device.reset();  // the search keeps no handle on the controller
            *path = DevicePath();
            return static_cast<int>(index) + 1;
        }
    }
    m_ConnectedDevice.Store(SupportedDevice{0, 0, 0});
    m_bDeviceFound = 0;
    return 0;
}

int CHid::MatchDevice(std::unique_ptr<IHidDeviceHandle>& phDevice, uint16_t vendorId,
                      uint16_t productId) {
    return MatchListed(m_Platform->EnumerateInterfaces(), phDevice, vendorId, productId);
}

int CHid::MatchListed(const std::vector<HidInterfaceInfo>& interfaces,
                      std::unique_ptr<IHidDeviceHandle>& phDevice, uint16_t vendorId,
                      uint16_t productId) {
    for (const HidInterfaceInfo& info : interfaces) {
        // Where the system lists an interface's IDs, one that cannot match is not opened: an
        // open can wake a sleeping USB device and cost tens of milliseconds, and a search runs
        // on the UI thread for every notification. The attributes read after the open decide.
        if (info.idsKnown && (info.vendorId != vendorId || info.productId != productId)) {
            continue;
        }
        // Interfaces this user cannot open for reading and writing (keyboards and mice the system
        // holds, nodes without an access rule) are passed over silently.
        std::unique_ptr<IHidDeviceHandle> device = m_Platform->OpenDevice(info.path, nullptr);
        if (!device) {
            continue;
        }
        uint16_t foundVendor = 0;
        uint16_t foundProduct = 0;
        if (!device->GetAttributes(foundVendor, foundProduct)) {
            continue;
        }
        if (foundVendor != vendorId || foundProduct != productId) {
            continue;
        }
        {
            std::lock_guard lock(m_ChannelLock);
            m_DevicePath = info.path;
        }
        DebugLog("m_DevicePath:%s\n", info.path.c_str());
        const SupportedDevice& row3 = g_SupportedDevices[SUPPORTED_ROW_3];
        m_bBlockProtocol = (foundVendor == row3.VendorID && foundProduct == row3.ProductID) ? 1 : 0;
        phDevice = std::move(device);
        return 1;
    }
    return 0;
}

int CHid::OpenHid() {
    std::lock_guard open(m_OpenLock);
    std::string path;
    {
        std::lock_guard lock(m_ChannelLock);
        // A read still pending on the old channel holds its own reference; the channel is closed
        // when that read has ended.
        m_hWrite.reset();
        m_hRead.reset();
        path = m_DevicePath;
    }
    HidError error = HidError::None;
    std::unique_ptr<IHidWriteChannel> opened = m_Platform->OpenWriteChannel(path, &error);
    if (!opened) {
        std::lock_guard lock(m_ChannelLock);
        m_LastOpenError = error == HidError::None ? HidError::Io : error;
        return 0;
    }
    // Every platform's channel gets the bound: where the system has no limit of its own, a
    // controller that stops taking reports must not hold a query or an update step for ever.
    auto write = std::make_shared<CBoundedWriteChannel>(std::move(opened), m_WriteBoundMs.load());
    {
        std::lock_guard lock(m_ChannelLock);
        m_hWrite = std::move(write);
    }
    std::shared_ptr<IHidReadChannel> read = m_Platform->OpenReadChannel(path, &error);
    if (!read) {
        std::lock_guard lock(m_ChannelLock);
        m_LastOpenError = error == HidError::None ? HidError::Io : error;
        return 0;
    }
    {
        std::lock_guard lock(m_ChannelLock);
        m_hRead = std::move(read);
        ++m_Opening;
        m_LastOpenError = HidError::None;
    }
    SetReadTimeout(HID_READ_TIMEOUT_OPEN);
    return 1;
}

uint32_t CHid::ReadHid(uint8_t* pDest, uint8_t count) {
    return ReadHidWithin(pDest, count, m_ReadTimeout.load());
}

uint32_t CHid::ReadHidWithin(uint8_t* pDest, uint8_t count, uint32_t timeoutMs) {
    return ReadWithin(pDest, count, timeoutMs, true);
}

uint32_t CHid::ReadStaleHid(uint8_t* pDest, uint8_t count, uint32_t timeoutMs) {
    return ReadWithin(pDest, count, timeoutMs, false);
}

uint32_t CHid::ReadWithin(uint8_t* pDest, uint8_t count, uint32_t timeoutMs, bool traceTimeout) {
    const uint8_t mode = static_cast<uint8_t>(m_ConnectedDevice.Load().ReportMode);
    m_ReportMode = mode;
    const size_t copyCount = std::min<size_t>(count, HID_MAX_PAYLOAD);
    const size_t requestLength = InputRequestLength(mode, copyCount);

    IHidTraceSink* trace = m_Trace.load();
    uint64_t opening = 0;
    std::shared_ptr<IHidReadChannel> channel = ReadChannel(&opening);
    if (!channel) {
        if (trace) trace->OnReadFailed(HID_READ_NO_CHANNEL);
        return HID_READ_NO_CHANNEL;
    }
    // Zeroed, so that the byte a mode-1 report does not carry (the 64th of 64 asked for) is 0.
    uint8_t local[HID_RX_LOCAL_SIZE] = {};
    if (trace && timeoutMs != 0) trace->OnReadWaiting();
    const HidReadResult result =
        channel->ReadReport(local, sizeof local, requestLength, timeoutMs);
    uint32_t code = HID_READ_FAILED;
    switch (result.status) {
        case HidReadStatus::Report:
            if (copyCount != 0) {
                std::memcpy(pDest, local + 1, copyCount);
            }
            if (trace) trace->OnInputReport(local, std::min(result.length, sizeof local));
            return HID_READ_OK;
        case HidReadStatus::Timeout:
            code = HID_READ_TIMEOUT;
            break;
        case HidReadStatus::Gone:
            code = HID_READ_DEVICE_GONE;
            break;
        case HidReadStatus::Failed:
            break;
    }
    if (trace && (traceTimeout || code != HID_READ_TIMEOUT)) trace->OnReadFailed(code);
    if (code == HID_READ_DEVICE_GONE) NoteRemoved(opening);
    return code;
}

int CHid::WriteHid(const uint8_t* pPayload, uint8_t count) {
    std::lock_guard write(m_WriteLock);
    const uint8_t mode = static_cast<uint8_t>(m_ConnectedDevice.Load().ReportMode);
    m_ReportMode = mode;
    const size_t length = StageOutputReport(mode, pPayload, count, m_TxReport);
    std::shared_ptr<CBoundedWriteChannel> channel = WriteChannel();
    if (!channel) {
        m_LastWriteError = HID_WRITE_ERROR_NO_CHANNEL;
        return 0;
    }
    IHidTraceSink* trace = m_Trace.load();
    std::chrono::steady_clock::time_point began;
    if (trace) {
        trace->OnOutputReport(m_TxReport, length);
        began = std::chrono::steady_clock::now();
    }
    const int written = WriteStaged(*channel, length);
    if (written && trace &&
        std::chrono::steady_clock::now() - began >=
            std::chrono::milliseconds(HID_TRACE_SLOW_WRITE_MS)) {
        // A replay must hold the report as long as the controller did, or the host's waits for
        // the answer start too early and end another way.
        trace->OnWriteTaken(m_TxReport, length);
    }
    if (!written && trace) {
        // Removal is the cause a replay must reproduce, whichever error the system gave the
        // write for it; the controller's state is asked now that the write has returned.
        trace->OnWriteFailed(IsDeviceGone() ? HID_WRITE_TRACE_DEVICE_GONE
                                            : static_cast<uint32_t>(m_LastWriteError.load()),
                             m_TxReport, length);
    }
    return written;
}

int CHid::WriteStaged(CBoundedWriteChannel& channel, size_t length) {
    // A removed controller ends the wait whoever owns the link; the owner adds its own reasons.
    const WriteAbandonCheck abandon = [this] {
        return IsDeviceGone() || (m_WriteAbandon && m_WriteAbandon());
    };
    switch (channel.Write(m_TxReport, length, abandon)) {
        case BoundedWriteStatus::Written:
            m_LastWriteError = 0;
            return 1;
        case BoundedWriteStatus::Refused:
            m_LastWriteError = HID_WRITE_ERROR_REFUSED;
            return 0;
        case BoundedWriteStatus::Abandoned:
            m_LastWriteError = HID_WRITE_ERROR_ABANDONED;
            return 0;
        case BoundedWriteStatus::TimedOut:
            DebugLog("WriteHid: the controller took no report within %u ms\n",
                     m_WriteBoundMs.load());
            break;
        case BoundedWriteStatus::Stuck:
            DebugLog("WriteHid: an earlier report was still not taken after %u ms\n",
                     m_WriteBoundMs.load());
            m_LastWriteError = HID_WRITE_ERROR_NOT_SENT;
            return 0;
    }
    m_LastWriteError = HID_WRITE_ERROR_TIMED_OUT;
    return 0;
}

void CHid::SetReadTimeout(uint32_t milliseconds) { m_ReadTimeout = milliseconds; }

int CHid::RegisterHidNotify() {
    // Like a window registration, a registration needs a window to deliver to.
    if (m_hNotifyWnd == nullptr) {
        return 0;
    }
    std::shared_ptr<IHidWatch> watch = m_Platform->WatchInterfaces(nullptr);
    const int registered = watch ? 1 : 0;
    std::function<void()> wake;
    {
        std::lock_guard lock(m_ChannelLock);
        m_hDevNotify = watch;
        wake = m_NotifyWake;
    }
    // Outside the lock: handing it over waits for a wake-up that is under way.
    if (watch && wake) {
        watch->SetNotifyCallback(std::move(wake));
    }
    return registered;
}

void CHid::SetDeviceNotifyCallback(std::function<void()> wake) {
    std::shared_ptr<IHidWatch> watch;
    {
        std::lock_guard lock(m_ChannelLock);
        m_NotifyWake = wake;
        watch = m_hDevNotify;
    }
    if (watch) {
        watch->SetNotifyCallback(std::move(wake));
    }
}

int CHid::DeviceNotifyFd() const {
    std::lock_guard lock(m_ChannelLock);
    return m_hDevNotify ? m_hDevNotify->NotifyFd() : -1;
}

void CHid::DispatchDeviceNotifications() {
    std::shared_ptr<IHidWatch> watch;
    {
        std::lock_guard lock(m_ChannelLock);
        watch = m_hDevNotify;
    }
    if (!watch) {
        return;
    }
    // Delivered without a lock held: the window's handler searches and opens the device again.
    for (uint32_t event : watch->TakeEvents()) {
        if (m_hNotifyWnd != nullptr) {
            m_hNotifyWnd->OnDeviceChange(event, 0);
        }
    }
}

HidError CHid::LockExclusive() {
    std::shared_ptr<CBoundedWriteChannel> channel = WriteChannel();
    if (!channel) {
        return HidError::NotFound;
    }
    const HidError error = channel->TryLockExclusive();
    // Without a lock on this platform the program still works as it did; only the guard against
    // a second program is missing.
    return error == HidError::Unsupported ? HidError::None : error;
}

void CHid::UnlockExclusive() {
    if (std::shared_ptr<CBoundedWriteChannel> channel = WriteChannel()) {
        channel->UnlockExclusive();
    }
}

bool CHid::IsDeviceGone() const {
    uint64_t opening = 0;
    std::shared_ptr<IHidReadChannel> channel = ReadChannel(&opening);
    if (!channel || !channel->IsGone()) {
        return false;
    }
    NoteRemoved(opening);
    return true;
}

void CHid::NoteRemoved(uint64_t opening) const {
    uint64_t told = m_RemovalTold.load();
    while (told < opening) {
        if (m_RemovalTold.compare_exchange_weak(told, opening)) {
            if (IHidTraceSink* trace = m_Trace.load()) {
                trace->OnControllerRemoved();
            }
            return;
        }
    }
}

std::string CHid::DevicePath() const {
    std::lock_guard lock(m_ChannelLock);
    return m_DevicePath;
}

HidError CHid::LastOpenError() const {
    std::lock_guard lock(m_ChannelLock);
    return m_LastOpenError;
}

std::shared_ptr<IHidReadChannel> CHid::ReadChannel() const {
    std::lock_guard lock(m_ChannelLock);
    return m_hRead;
}

std::shared_ptr<IHidReadChannel> CHid::ReadChannel(uint64_t* opening) const {
    std::lock_guard lock(m_ChannelLock);
    *opening = m_Opening;
    return m_hRead;
}

std::shared_ptr<CBoundedWriteChannel> CHid::WriteChannel() const {
    std::lock_guard lock(m_ChannelLock);
    return m_hWrite;
}
