#include "cli/fd_wait.h"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <system_error>

namespace {

// How often pipes are looked at while nothing else ends the wait. A Ctrl-C comes through a pipe
// (cli/windows/interrupt_pipe.cpp), so this is also how late a stop can be seen at most.
constexpr DWORD kPipeLookMs = 10;

enum class Readiness { Never, Ready, Waitable, Look };

// What the descriptor's handle holds now. `Waitable`: not yet, and the handle is signalled when
// it may; `Look`: not yet, and only looking again tells.
Readiness ReadinessOf(int fd, HANDLE* handle) {
    if (fd < 0) {
        return Readiness::Never;
    }
    *handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (*handle == INVALID_HANDLE_VALUE) {
        return Readiness::Never;
    }
    switch (GetFileType(*handle)) {
        case FILE_TYPE_PIPE: {
            DWORD available = 0;
            // A pipe whose writer went away fails here: its end is readable, as poll says.
            if (!PeekNamedPipe(*handle, nullptr, 0, nullptr, &available, nullptr)) {
                return Readiness::Ready;
            }
            return available > 0 ? Readiness::Ready : Readiness::Look;
        }
        case FILE_TYPE_CHAR: {
            DWORD mode = 0;
            DWORD events = 0;
            // NUL and other devices that are no console read at once, as /dev/null does.
            if (!GetConsoleMode(*handle, &mode) ||
                !GetNumberOfConsoleInputEvents(*handle, &events)) {
                return Readiness::Ready;
            }
            // Any input event counts (a key, but also a click or a change of focus): the read
            // that follows then waits for the line, as a terminal in canonical mode does.
            return events > 0 ? Readiness::Ready : Readiness::Waitable;
        }
        default:
            return Readiness::Ready;  // a file reads at once, to its end
    }
}

}  // namespace

// An auto-reset event: one wait takes every wake-up given before it.
struct CFdWait::System {
    HANDLE event = nullptr;
};

CFdWait::CFdWait() : m_System(std::make_unique<System>()) {
    m_System->event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (m_System->event == nullptr) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "wake-up event");
    }
}

CFdWait::~CFdWait() {
    CloseHandle(m_System->event);
}

void CFdWait::Wake() {
    SetEvent(m_System->event);
}

std::vector<int> CFdWait::Wait(const std::vector<int>& fds, int timeoutMs, bool* woken) {
    *woken = false;
    std::vector<int> readable;
    std::vector<HANDLE> handles{m_System->event};
    bool look = false;
    for (const int fd : fds) {
        HANDLE handle = INVALID_HANDLE_VALUE;
        switch (ReadinessOf(fd, &handle)) {
            case Readiness::Ready:
                readable.push_back(fd);
                break;
            case Readiness::Waitable:
                handles.push_back(handle);
                break;
            case Readiness::Look:
                look = true;
                break;
            case Readiness::Never:
                break;
        }
    }
    // Something ready already: only a wake-up given meanwhile is taken along, without waiting.
    DWORD bound = readable.empty() ? (timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs)) : 0;
    if (look) {
        bound = std::min(bound, kPipeLookMs);
    }
    const DWORD count = static_cast<DWORD>(std::min<size_t>(handles.size(), MAXIMUM_WAIT_OBJECTS));
    const DWORD result = WaitForMultipleObjects(count, handles.data(), FALSE, bound);
    if (result == WAIT_FAILED) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "WaitForMultipleObjects");
    }
    // Only the first signalled handle is named; the wake-up comes first and is asked again.
    *woken = result == WAIT_OBJECT_0 || WaitForSingleObject(m_System->event, 0) == WAIT_OBJECT_0;
    if (!readable.empty()) {
        return readable;
    }
    for (const int fd : fds) {
        HANDLE handle = INVALID_HANDLE_VALUE;
        if (ReadinessOf(fd, &handle) == Readiness::Ready) {
            readable.push_back(fd);
        }
    }
    return readable;
}
