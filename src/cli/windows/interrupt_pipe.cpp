#include "cli/interrupt_pipe.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace {

// Closing the console window ends the process as soon as the handler returns, and Windows waits
// about 5 s for it: holding the handler this long lets the stop that the byte starts finish, the
// controller's current step included, before the system ends the process anyway.
constexpr DWORD kCloseGraceMs = 4500;

std::atomic<HANDLE> g_InterruptWrite{nullptr};

// Set while no pipe exists: a held close may end. Never closed, since a handler may be waiting
// on it when the pipe goes away.
HANDLE ReleasedEvent() {
    static const HANDLE released = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    return released;
}

BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;  // logoff and shutdown reach services only; the next handler decides
    }
    const HANDLE pipe = g_InterruptWrite.load();
    if (pipe == nullptr) {
        return FALSE;
    }
    const char byte = 1;
    DWORD written = 0;
    WriteFile(pipe, &byte, 1, &written, nullptr);
    if (event == CTRL_CLOSE_EVENT) {
        WaitForSingleObject(ReleasedEvent(), kCloseGraceMs);
    }
    return TRUE;
}

}  // namespace

CInterruptPipe::CInterruptPipe() {
    int fds[2];
    // Binary: the count is of bytes. Not inherited: a child must not hold the pipe open.
    if (_pipe(fds, 256, _O_BINARY | _O_NOINHERIT) != 0) {
        throw std::system_error(errno, std::generic_category(), "interrupt pipe");
    }
    m_Read = fds[0];
    m_Write = fds[1];
    HANDLE expected = nullptr;
    const HANDLE write = reinterpret_cast<HANDLE>(_get_osfhandle(m_Write));
    if (!g_InterruptWrite.compare_exchange_strong(expected, write)) {
        _close(m_Read);
        _close(m_Write);
        throw std::logic_error("only one CInterruptPipe may exist at a time");
    }
    ResetEvent(ReleasedEvent());
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

CInterruptPipe::~CInterruptPipe() {
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    g_InterruptWrite = nullptr;
    SetEvent(ReleasedEvent());
    _close(m_Read);
    _close(m_Write);
}

int CInterruptPipe::Take() {
    // An anonymous pipe cannot be made non-blocking: read only what is there.
    const HANDLE read = reinterpret_cast<HANDLE>(_get_osfhandle(m_Read));
    int count = 0;
    DWORD available = 0;
    while (PeekNamedPipe(read, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        char bytes[16];
        const DWORD want = available < sizeof bytes ? available : sizeof bytes;
        const int got = _read(m_Read, bytes, want);
        if (got <= 0) {
            break;
        }
        count += got;
    }
    return count;
}

struct CInterruptsHeld::Previous {};

CInterruptsHeld::CInterruptsHeld() = default;

CInterruptsHeld::~CInterruptsHeld() = default;
