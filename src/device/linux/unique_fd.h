// Sole ownership of one file descriptor, closed when the owner goes away.
#pragma once

#include <unistd.h>

#include <utility>

class CUniqueFd {
public:
    CUniqueFd() = default;
    // Takes over `fd`; -1 means nothing is held.
    explicit CUniqueFd(int fd) : m_Fd(fd) {}
    ~CUniqueFd() { Reset(); }

    CUniqueFd(const CUniqueFd&) = delete;
    CUniqueFd& operator=(const CUniqueFd&) = delete;
    CUniqueFd(CUniqueFd&& other) noexcept : m_Fd(std::exchange(other.m_Fd, -1)) {}
    CUniqueFd& operator=(CUniqueFd&& other) noexcept {
        if (this != &other) {
            Reset(std::exchange(other.m_Fd, -1));
        }
        return *this;
    }

    // The descriptor, still owned here; -1 when none is held.
    int Get() const { return m_Fd; }
    bool Valid() const { return m_Fd >= 0; }
    // Closes what is held and takes over `fd`. The result of close() is not looked at: Linux
    // releases the descriptor even when close() reports an error, so a retry could close a
    // descriptor another thread has just been given.
    void Reset(int fd = -1) {
        if (m_Fd >= 0) {
            ::close(m_Fd);
        }
        m_Fd = fd;
    }

private:
    int m_Fd = -1;
};
