// Sole ownership of one Windows kernel handle, closed when the owner goes away.
#pragma once

#include <windows.h>

#include <utility>

class CUniqueHandle {
public:
    CUniqueHandle() = default;
    // Takes over `handle`; null and INVALID_HANDLE_VALUE both mean nothing is held (CreateFileW
    // fails with the one, CreateEventW and CreateMutexW with the other).
    explicit CUniqueHandle(HANDLE handle) : m_Handle(handle) {}
    ~CUniqueHandle() { Reset(); }

    CUniqueHandle(const CUniqueHandle&) = delete;
    CUniqueHandle& operator=(const CUniqueHandle&) = delete;
    CUniqueHandle(CUniqueHandle&& other) noexcept
        : m_Handle(std::exchange(other.m_Handle, nullptr)) {}
    CUniqueHandle& operator=(CUniqueHandle&& other) noexcept {
        if (this != &other) {
            Reset(std::exchange(other.m_Handle, nullptr));
        }
        return *this;
    }

    // The handle, still owned here.
    HANDLE Get() const { return m_Handle; }
    bool Valid() const { return m_Handle != nullptr && m_Handle != INVALID_HANDLE_VALUE; }
    void Reset(HANDLE handle = nullptr) {
        if (Valid()) {
            ::CloseHandle(m_Handle);
        }
        m_Handle = handle;
    }

private:
    HANDLE m_Handle = nullptr;
};
