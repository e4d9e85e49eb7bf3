#include "device/linux/hidraw_channels.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>

#include "device/linux/hidraw_open.h"
#include "device/linux/report_descriptor.h"

std::unique_ptr<CHidrawWriteChannel> CHidrawWriteChannel::Open(const std::string& path,
                                                               HidError* error) {
    CUniqueFd fd = OpenHidrawNode(path, O_WRONLY, error);
    if (!fd.Valid()) {
        return nullptr;
    }
    return std::make_unique<CHidrawWriteChannel>(std::move(fd));
}

bool CHidrawWriteChannel::WriteReport(const uint8_t* report, size_t length) {
    ssize_t written = -1;
    do {
        written = ::write(m_Fd.Get(), report, length);
    } while (written < 0 && errno == EINTR);
    // hidraw sends a report whole or not at all; a short count would mean a truncated report
    // reached the device, which is no success either.
    return written >= 0 && static_cast<size_t>(written) == length;
}

HidError CHidrawWriteChannel::TryLockExclusive() {
    int result = -1;
    do {
        result = ::flock(m_Fd.Get(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        return HidError::None;
    }
    if (errno == EWOULDBLOCK) {
        return HidError::InUse;
    }
    return errno == ENODEV ? HidError::Gone : HidError::Io;
}

void CHidrawWriteChannel::UnlockExclusive() { ::flock(m_Fd.Get(), LOCK_UN); }

std::unique_ptr<CHidrawReadChannel> CHidrawReadChannel::Open(const std::string& path,
                                                             HidError* error) {
    CUniqueFd fd = OpenHidrawNode(path, O_RDONLY | O_NONBLOCK, error);
    if (!fd.Valid()) {
        return nullptr;
    }
    const std::optional<bool> numbered = QueryUsesReportIds(fd.Get());
    if (!numbered) {
        SetHidError(error, HidError::Io);
        return nullptr;
    }
    return std::make_unique<CHidrawReadChannel>(std::move(fd), *numbered);
}

CHidrawReadChannel::CHidrawReadChannel(CUniqueFd fd, bool numberedReports)
    : m_Fd(std::move(fd)), m_NumberedReports(numberedReports) {
    const int flags = ::fcntl(m_Fd.Get(), F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0) {
        ::fcntl(m_Fd.Get(), F_SETFL, flags | O_NONBLOCK);
    }
}

HidReadResult CHidrawReadChannel::ReadReport(uint8_t* buffer, size_t capacity, size_t requestLength,
                                             uint32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const size_t limit = std::min(requestLength, capacity);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);

    for (;;) {
        // ppoll takes the remaining time to the nanosecond: a millisecond poll() would either
        // round up past the deadline or round down to a busy loop in its last millisecond.
        const auto remaining = std::max(Clock::duration::zero(), deadline - Clock::now());
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(remaining);
        timespec wait{};
        wait.tv_sec = static_cast<time_t>(seconds.count());
        wait.tv_nsec = static_cast<long>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(remaining - seconds).count());
        pollfd watched{m_Fd.Get(), POLLIN, 0};
        const int ready = ::ppoll(&watched, 1, &wait, nullptr);
        if (ready < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;  // looks again with what is left, at least once more
            }
            return {HidReadStatus::Failed, 0};
        }
        if (ready > 0) {
            // A report that came in before the removal is still handed out: the last thing a
            // controller says before it leaves (e.g. that it is restarting) is worth having. hidraw
            // keeps answering POLLIN until its queue is empty, then read() fails with EIO.
            if ((watched.revents & POLLIN) != 0) {
                size_t stored = 0;
                switch (ReadOne(buffer, limit, stored)) {
                    case ReadOutcome::Stored:
                        return {HidReadStatus::Report, stored};
                    case ReadOutcome::Gone:
                        return {HidReadStatus::Gone, 0};
                    case ReadOutcome::Failed:
                        return {HidReadStatus::Failed, 0};
                    case ReadOutcome::Nothing:
                        break;  // taken by another reader of the node, or a spurious wake-up
                }
            } else if ((watched.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                return {HidReadStatus::Gone, 0};
            }
        }
        if (Clock::now() >= deadline) {
            return {HidReadStatus::Timeout, 0};
        }
    }
}

bool CHidrawReadChannel::IsGone() {
    pollfd watched{m_Fd.Get(), POLLIN, 0};
    int ready = -1;
    do {
        ready = ::poll(&watched, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (watched.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

CHidrawReadChannel::ReadOutcome CHidrawReadChannel::ReadOne(uint8_t* buffer, size_t limit,
                                                            size_t& stored) {
    // An unnumbered report goes in behind a 0 ID byte, so the caller sees one layout for both
    // kinds of device.
    const size_t idRoom = m_NumberedReports ? 0 : 1;
    uint8_t* destination = buffer + (limit > 0 ? idRoom : 0);
    size_t wanted = limit > idRoom ? limit - idRoom : 0;
    // hidraw treats a read() that copied 0 bytes as no read at all and goes on to the next report,
    // emptying the whole queue; a report that must be consumed without being stored is therefore
    // read into a spare byte.
    uint8_t spare = 0;
    const bool keep = wanted > 0;
    if (!keep) {
        destination = &spare;
        wanted = 1;
    }

    ssize_t got = -1;
    do {
        got = ::read(m_Fd.Get(), destination, wanted);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        switch (errno) {
            case EAGAIN:
#if EWOULDBLOCK != EAGAIN
            case EWOULDBLOCK:
#endif
                return ReadOutcome::Nothing;
            case ENODEV:
            case EIO:
            case ENXIO:
                return ReadOutcome::Gone;
            default:
                return ReadOutcome::Failed;
        }
    }
    if (got == 0) {
        return ReadOutcome::Gone;  // hidraw never ends a report with 0 bytes; this is end of file
    }
    stored = keep ? static_cast<size_t>(got) : 0;
    if (idRoom != 0 && limit > 0) {
        buffer[0] = 0;
        stored += 1;
    }
    return ReadOutcome::Stored;
}
