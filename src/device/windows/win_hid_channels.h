// The write channel and the read channel on a Windows HID interface: one handle each, so that a
// read waiting on one thread never holds up a write from another.
//
// Both take a handle that is already open, so the same code runs on a HID interface and on any
// other handle that moves whole messages (a named pipe stands in for the interface in the tests).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/hid_platform.h"
#include "device/windows/unique_handle.h"

class CWinHidWriteChannel : public IHidWriteChannel {
public:
    // Opens `path` for writing, synchronous (see OpenHidInterface). Null on failure, with the
    // cause in *error when error is not null.
    static std::unique_ptr<CWinHidWriteChannel> Open(const std::string& path, HidError* error);

    // Takes over `handle`, which must be synchronous (opened without FILE_FLAG_OVERLAPPED).
    // `lockKey` names what TryLockExclusive locks: the interface's path, so that every channel on
    // one interface, in any process, asks for the same lock.
    CWinHidWriteChannel(CUniqueHandle handle, std::string lockKey);
    CWinHidWriteChannel(const CWinHidWriteChannel&) = delete;
    CWinHidWriteChannel& operator=(const CWinHidWriteChannel&) = delete;

    // One WriteFile of the whole report as it stands: Windows wants byte 0 to be the report ID,
    // 0 for a device that does not number its reports, exactly as the interface hands it over.
    // Blocks until the driver has sent or refused the report. True only when all `length` bytes
    // were taken.
    bool WriteReport(const uint8_t* report, size_t length) override;

    // A named kernel object in the Global namespace, keyed on the lower-cased path: the first
    // channel to create it holds the lock, any other creator (this process or another, this user
    // or another) is told it exists and gets InUse. The object lives as long as its handle, so
    // the lock goes with the channel or its process, as flock's does on Linux. Advisory in the
    // same way: a program that never asks is not kept out.
    //
    // Not a share mode of 0, which Windows would enforce on every program: the device link keeps
    // a write and a read channel open on the interface, and a search opens it again during an
    // update, so an exclusive open would shut the program out of its own controller.
    HidError TryLockExclusive() override;
    void UnlockExclusive() override;

private:
    CUniqueHandle m_Handle;
    const std::wstring m_LockName;
    std::mutex m_LockGuard;  // guards m_Lock: the lock calls come from any thread
    CUniqueHandle m_Lock;    // the lock object while held
};

// The name of the lock object for `lockKey` (an interface path, UTF-8): a hash of its lower-cased
// UTF-16 form, since paths differ in case from one listing to the next, may exceed the name
// length an object may have, and hold backslashes, which object names must not.
std::wstring HidLockName(const std::string& lockKey);

class CWinHidReadChannel : public IHidReadChannel {
public:
    // Opens `path` for reading, overlapped, and asks the HID library for the length of the
    // device's input reports, which every read must ask for in full. Null on failure, with the
    // cause in *error when error is not null: the open's (see OpenHidInterface), or Io when the
    // length cannot be had.
    static std::unique_ptr<CWinHidReadChannel> Open(const std::string& path, HidError* error);

    // Takes over `handle`, opened with FILE_FLAG_OVERLAPPED. Each read asks for `reportLength`
    // bytes, the longest input report (report ID included).
    CWinHidReadChannel(CUniqueHandle handle, size_t reportLength);
    CWinHidReadChannel(const CWinHidReadChannel&) = delete;
    CWinHidReadChannel& operator=(const CWinHidReadChannel&) = delete;

    // Starts one overlapped read into a buffer of the channel's own and waits for it at most
    // timeoutMs milliseconds (0: takes only what has already arrived). Of the report, at most
    // min(requestLength, capacity) bytes are stored, report ID first (Windows always puts it in);
    // the rest is dropped.
    //
    // Report: one report was consumed; length counts the bytes stored. A report that completes
    //         while the read is being cancelled is handed out too, not lost.
    // Timeout: the bound passed; the read was cancelled and has ended, so nothing writes into any
    //          buffer any more and the next report is left for the next read. `buffer` untouched.
    // Gone: the interface was removed (IsRemovalError, or a read the system aborted that this
    //       channel did not cancel). From then on IsGone is true.
    // Failed: any other error; the buffer is untouched.
    //
    // Reads on one channel are serialised: a second one waits for the first.
    HidReadResult ReadReport(uint8_t* buffer, size_t capacity, size_t requestLength,
                             uint32_t timeoutMs) override;

    // True once a read ended Gone, or when the interface refuses a request for its attributes as
    // a removed one does. Reads nothing and never waits for a read in progress.
    bool IsGone() override;

private:
    HidReadResult Ended(DWORD error);

    CUniqueHandle m_Handle;
    CUniqueHandle m_ReadDone;  // manual-reset event of the read in progress
    std::mutex m_ReadLock;     // one read at a time: they share m_Report and m_ReadDone
    std::vector<uint8_t> m_Report;
    std::atomic<bool> m_Gone{false};
};
