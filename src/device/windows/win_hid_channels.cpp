#include "device/windows/win_hid_channels.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "base/windows/utf16.h"
#include "device/windows/hid_api.h"
#include "device/windows/win_hid_open.h"

std::unique_ptr<CWinHidWriteChannel> CWinHidWriteChannel::Open(const std::string& path,
                                                               HidError* error) {
    CUniqueHandle handle = OpenHidInterface(path, GENERIC_WRITE, 0, error);
    if (!handle.Valid()) {
        return nullptr;
    }
    return std::make_unique<CWinHidWriteChannel>(std::move(handle), path);
}

CWinHidWriteChannel::CWinHidWriteChannel(CUniqueHandle handle, std::string lockKey)
    : m_Handle(std::move(handle)), m_LockName(HidLockName(lockKey)) {}

bool CWinHidWriteChannel::WriteReport(const uint8_t* report, size_t length) {
    if (length > MAXDWORD) {
        return false;
    }
    DWORD written = 0;
    const BOOL done =
        ::WriteFile(m_Handle.Get(), report, static_cast<DWORD>(length), &written, nullptr);
    // The HID driver sends a report whole or not at all; a short count would mean a truncated
    // report reached the device, which is no success either.
    return done && written == length;
}

HidError CWinHidWriteChannel::TryLockExclusive() {
    std::lock_guard guard(m_LockGuard);
    if (m_Lock.Valid()) {
        return HidError::None;
    }
    // Only the object's existence is used, never its ownership: a mutex owned by the thread that
    // took it could not be released by another, and CHid locks and unlocks from either thread.
    CUniqueHandle lock(::CreateMutexW(nullptr, FALSE, m_LockName.c_str()));
    const DWORD error = ::GetLastError();
    if (!lock.Valid()) {
        // Another user's object is there but ours to open it is not: held all the same.
        return error == ERROR_ACCESS_DENIED ? HidError::InUse : HidError::Io;
    }
    if (error == ERROR_ALREADY_EXISTS) {
        return HidError::InUse;
    }
    m_Lock = std::move(lock);
    return HidError::None;
}

void CWinHidWriteChannel::UnlockExclusive() {
    std::lock_guard guard(m_LockGuard);
    m_Lock.Reset();
}

std::wstring HidLockName(const std::string& lockKey) {
    std::wstring wide;
    if (!Utf8ToWide(lockKey, &wide)) {
        // Still one name per key: the bytes themselves, widened one by one.
        wide.assign(lockKey.begin(), lockKey.end());
    }
    if (!wide.empty()) {
        ::CharLowerBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    }
    // FNV-1a over the UTF-16 code units: no cryptography needed, only one name per interface.
    uint64_t hash = 14695981039346656037ull;
    for (wchar_t unit : wide) {
        hash ^= static_cast<uint16_t>(unit);
        hash *= 1099511628211ull;
    }
    wchar_t digits[17] = {};
    std::swprintf(digits, 17, L"%016llx", static_cast<unsigned long long>(hash));
    return L"Global\\TolvexUpdate.HidLock." + std::wstring(digits);
}

std::unique_ptr<CWinHidReadChannel> CWinHidReadChannel::Open(const std::string& path,
                                                             HidError* error) {
    CUniqueHandle handle = OpenHidInterface(path, GENERIC_READ, FILE_FLAG_OVERLAPPED, error);
    if (!handle.Valid()) {
        return nullptr;
    }
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (!HidD_GetPreparsedData(handle.Get(), &preparsed)) {
        SetHidError(error, IsRemovalError(::GetLastError()) ? HidError::Gone : HidError::Io);
        return nullptr;
    }
    HIDP_CAPS caps{};
    const NTSTATUS status = HidP_GetCaps(preparsed, &caps);
    HidD_FreePreparsedData(preparsed);
    // A read shorter than the device's input reports is refused by the driver, so without the
    // length no read could succeed.
    if (status != HIDP_STATUS_SUCCESS || caps.InputReportByteLength == 0) {
        SetHidError(error, HidError::Io);
        return nullptr;
    }
    return std::make_unique<CWinHidReadChannel>(std::move(handle), caps.InputReportByteLength);
}

CWinHidReadChannel::CWinHidReadChannel(CUniqueHandle handle, size_t reportLength)
    : m_Handle(std::move(handle)),
      m_ReadDone(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_Report(std::max<size_t>(reportLength, 1)) {}

HidReadResult CWinHidReadChannel::ReadReport(uint8_t* buffer, size_t capacity, size_t requestLength,
                                             uint32_t timeoutMs) {
    std::lock_guard reading(m_ReadLock);
    if (!m_ReadDone.Valid()) {
        return {HidReadStatus::Failed, 0};
    }
    // A fresh record at offset 0 for every read; ReadFile resets the event as the read starts.
    OVERLAPPED overlapped{};
    overlapped.hEvent = m_ReadDone.Get();
    DWORD got = 0;
    if (!::ReadFile(m_Handle.Get(), m_Report.data(), static_cast<DWORD>(m_Report.size()), nullptr,
                    &overlapped)) {
        const DWORD started = ::GetLastError();
        if (started != ERROR_IO_PENDING) {
            return Ended(started);
        }
        // INFINITE is the one value WaitForSingleObject would take as no bound at all.
        const DWORD bound = std::min<DWORD>(timeoutMs, INFINITE - 1);
        const DWORD waited = ::WaitForSingleObject(m_ReadDone.Get(), bound);
        const bool cancelled = waited != WAIT_OBJECT_0;
        if (cancelled) {
            ::CancelIo(m_Handle.Get());
        }
        // Waits for the end even of a cancelled read: the system writes into m_Report and the
        // record on this stack until then.
        if (!::GetOverlappedResult(m_Handle.Get(), &overlapped, &got, TRUE)) {
            const DWORD ended = ::GetLastError();
            if (cancelled && ended == ERROR_OPERATION_ABORTED) {
                return {waited == WAIT_TIMEOUT ? HidReadStatus::Timeout : HidReadStatus::Failed, 0};
            }
            return Ended(ended);
        }
        // Completed after all, perhaps just as it was cancelled: the report has been taken off
        // the device's queue, so it is handed out rather than dropped.
    } else if (!::GetOverlappedResult(m_Handle.Get(), &overlapped, &got, FALSE)) {
        return Ended(::GetLastError());
    }
    const size_t stored = std::min({requestLength, capacity, static_cast<size_t>(got)});
    if (stored != 0) {
        std::memcpy(buffer, m_Report.data(), stored);
    }
    return {HidReadStatus::Report, stored};
}

HidReadResult CWinHidReadChannel::Ended(DWORD error) {
    // Nothing here cancelled the read, so an abort came from the system, which aborts the reads
    // pending on an interface that is being removed.
    if (IsRemovalError(error) || error == ERROR_OPERATION_ABORTED) {
        m_Gone = true;
        return {HidReadStatus::Gone, 0};
    }
    return {HidReadStatus::Failed, 0};
}

bool CWinHidReadChannel::IsGone() {
    if (m_Gone.load()) {
        return true;
    }
    // The attributes are asked of the driver, not of the input queue, so nothing is read; a
    // handle that is no HID interface fails with an error of another kind and counts as present.
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (HidD_GetAttributes(m_Handle.Get(), &attributes)) {
        return false;
    }
    return IsRemovalError(::GetLastError());
}
