// A descriptor that an event loop can wait on (poll, QSocketNotifier), readable exactly while it
// is raised, for a source of events that has no descriptor of its own.
//
// Windows has no such descriptor: its event loops wait on handles. There Fd() is -1, which
// IHidWatch::NotifyFd allows, and Raise and Lower do nothing.
//
// Threads: Raise and Lower must not run at the same time; the owner calls both under its lock.
#pragma once

#include <memory>

class CReadyFd {
public:
    // Null when the system refused a descriptor (too many open).
    static std::unique_ptr<CReadyFd> Open();
    ~CReadyFd();
    CReadyFd(const CReadyFd&) = delete;
    CReadyFd& operator=(const CReadyFd&) = delete;

    // Never blocks to read, and is not inherited by child processes. -1 where there is none.
    int Fd() const { return m_ReadFd; }
    // Makes Fd() readable. Call only while it is lowered.
    void Raise();
    // Makes Fd() quiet again.
    void Lower();

private:
    CReadyFd(int readFd, int writeFd) : m_ReadFd(readFd), m_WriteFd(writeFd) {}

    const int m_ReadFd;
    const int m_WriteFd;
};
