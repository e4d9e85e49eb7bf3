// The write channel and the read channel on a hidraw interface: one descriptor each, so that a
// read waiting on one thread never holds up a write from another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "device/hid_platform.h"
#include "device/linux/unique_fd.h"

class CHidrawWriteChannel : public IHidWriteChannel {
public:
    // Opens `path` O_WRONLY, blocking. Null on failure, with the cause in *error when error is not
    // null (see HidErrorFromOpenErrno).
    static std::unique_ptr<CHidrawWriteChannel> Open(const std::string& path, HidError* error);

    // Takes over `fd`, which stays in whatever blocking mode it has.
    explicit CHidrawWriteChannel(CUniqueFd fd) : m_Fd(std::move(fd)) {}
    CHidrawWriteChannel(const CHidrawWriteChannel&) = delete;
    CHidrawWriteChannel& operator=(const CHidrawWriteChannel&) = delete;

    // One write() of the whole report, as it stands: hidraw takes byte 0 as the report ID and
    // drops an ID of 0 itself for a device that does not number its reports. Blocks until the
    // driver has sent or refused the report. True only when write() took all `length` bytes.
    // A removed interface fails with ENODEV; hidraw raises no SIGPIPE.
    bool WriteReport(const uint8_t* report, size_t length) override;

    // flock(LOCK_EX | LOCK_NB) on this descriptor: the lock belongs to the node's inode, so it
    // excludes every other descriptor of the node, in this process or another, that asks for it.
    // Advisory: a program that never asks is not kept out.
    HidError TryLockExclusive() override;
    void UnlockExclusive() override;

private:
    CUniqueFd m_Fd;
};

class CHidrawReadChannel : public IHidReadChannel {
public:
    // Opens `path` O_RDONLY | O_NONBLOCK and reads its report descriptor to learn whether the
    // device numbers its reports. Null on failure, with the cause in *error when error is not
    // null: the open's errno as HidErrorFromOpenErrno maps it, or Io when the descriptor cannot be
    // read or parsed (guessing would shift every payload byte of one of the two kinds of device).
    static std::unique_ptr<CHidrawReadChannel> Open(const std::string& path, HidError* error);

    // Takes over `fd` and makes it non-blocking, so that no read can outlast its bound.
    // `numberedReports`: the device's input reports start with their report ID.
    CHidrawReadChannel(CUniqueFd fd, bool numberedReports);
    CHidrawReadChannel(const CHidrawReadChannel&) = delete;
    CHidrawReadChannel& operator=(const CHidrawReadChannel&) = delete;

    // Waits at most timeoutMs milliseconds (0: looks once) for one input report and stores at
    // most min(requestLength, capacity) bytes of it, report ID first; the rest of the report is
    // dropped, as is the whole report when that minimum is 0. A device without numbered reports
    // gets ID 0 put in front, since hidraw hands its reports over bare.
    //
    // Report: one report was consumed; length counts the bytes stored.
    // Timeout: the bound passed with nothing readable; the buffer is untouched.
    // Gone: the interface was removed (hang-up or error on the descriptor, read() failing with
    //       ENODEV, EIO or ENXIO, or the end of file). Reports that arrived before the removal
    //       are handed out first.
    // Failed: any other error of poll() or read(); the buffer is untouched.
    HidReadResult ReadReport(uint8_t* buffer, size_t capacity, size_t requestLength,
                             uint32_t timeoutMs) override;
    // A poll() that does not wait: hidraw raises POLLHUP and POLLERR on a removed node's
    // descriptors, while queued reports stay queued.
    bool IsGone() override;

private:
    enum class ReadOutcome { Stored, Nothing, Gone, Failed };
    ReadOutcome ReadOne(uint8_t* buffer, size_t limit, size_t& stored);

    CUniqueFd m_Fd;
    const bool m_NumberedReports;
};
