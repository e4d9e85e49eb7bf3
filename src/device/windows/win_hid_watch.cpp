/*
 * Runs a hidden window on a thread of its own and collects the arrivals and removals of HID
 * interfaces that Windows reports to it. The window procedure queues each event under m_Lock, then
 * calls the owner's callback under m_WakeLock; the owner fetches the queue with TakeEvents. Create
 * waits until the thread has registered or failed, and the destructor closes the window's loop and
 * joins the thread.
 */
#include "device/windows/win_hid_watch.h"

#include <dbt.h>

#include <utility>

#include "device/windows/hid_api.h"
#include "device/windows/win_hid_open.h"

namespace {

// Asks the thread to wake the owner, from SetNotifyCallback on another thread, so the callback
// always runs on the watch's thread.
constexpr UINT WINHID_WATCH_WAKE = WM_APP + 1;

}  // namespace

std::optional<uint32_t> HidWatchEventOf(WPARAM change, LPARAM data) {
    if (change != DBT_DEVICEARRIVAL && change != DBT_DEVICEREMOVECOMPLETE) {
        return std::nullopt;
    }
    // The change code is checked first because data points to a broadcast header only for some
    // codes. An arrival of another device type, such as a volume, is dropped by the type check.
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(change);
}

std::unique_ptr<CWinHidWatch> CWinHidWatch::Create(HidError* error) {
    std::unique_ptr<CWinHidWatch> watch(new CWinHidWatch());
    std::promise<bool> started;
    std::future<bool> result = started.get_future();
    // The promise moves to the thread: it is still in use there after the value is set.
    watch->m_Thread = std::thread(
        [self = watch.get(), promise = std::move(started)]() mutable { self->Run(promise); });
    // Blocks until Run reports. On false the thread is about to return, so the join is short, and
    // it has to come before the watch that Run uses is destroyed.
    if (!result.get()) {
        watch->m_Thread.join();
        SetHidError(error, HidError::Io);
        return nullptr;
    }
    return watch;
}

CWinHidWatch::~CWinHidWatch() {
    // The window is asked to close rather than destroyed here, because Windows lets only the
    // thread that created a window destroy it.
    if (m_Window != nullptr) {
        ::PostMessageW(m_Window, WM_CLOSE, 0, 0);
    }
    if (m_Thread.joinable()) {
        m_Thread.join();
    }
}

void CWinHidWatch::Run(std::promise<bool>& started) {
    const HINSTANCE module = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &CWinHidWatch::WindowProc;
    windowClass.hInstance = module;
    windowClass.lpszClassName = WINHID_WATCH_CLASS;
    // Every watch of the process registers the class; all but the first find it there.
    if (::RegisterClassExW(&windowClass) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        started.set_value(false);
        return;
    }
    // Message-only: never shown, never sent broadcasts, but given the notifications it registers
    // for.
    const HWND window = ::CreateWindowExW(0, WINHID_WATCH_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                          nullptr, module, this);
    if (window == nullptr) {
        started.set_value(false);
        return;
    }
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    HidD_GetHidGuid(&filter.dbcc_classguid);
    const HDEVNOTIFY registration =
        ::RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (registration == nullptr) {
        ::DestroyWindow(window);
        started.set_value(false);
        return;
    }
    // Stored before the promise is set, so that once Create's get() returns, other threads can
    // read m_Window without a lock.
    m_Window = window;
    started.set_value(true);

    MSG message;
    // GetMessageW returns 0 for WM_QUIT and -1 on an error; both end the loop and lead to the
    // cleanup below, on the thread that owns the window.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::DispatchMessageW(&message);
    }
    ::UnregisterDeviceNotification(registration);
    ::DestroyWindow(window);
}

LRESULT CALLBACK CWinHidWatch::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Ties the window to its watch, taken from the last argument of CreateWindowExW. Messages that
    // arrive earlier find a null pointer, hence the null checks below. The message still goes on
    // to DefWindowProcW, whose result lets the creation continue.
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* watch = reinterpret_cast<CWinHidWatch*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case WM_DEVICECHANGE:
            if (const std::optional<uint32_t> event = HidWatchEventOf(wParam, lParam);
                event && watch != nullptr) {
                {
                    // The lock is released before Wake, so a callback may call TakeEvents straight
                    // away.
                    std::lock_guard lock(watch->m_Lock);
                    watch->m_Events.push_back(*event);
                }
                watch->Wake();
            }
            return TRUE;
        case WINHID_WATCH_WAKE:
            if (watch != nullptr) {
                watch->Wake();
            }
            return 0;
        case WM_CLOSE:
            // The window is destroyed by the thread once the registration on it has ended.
            ::PostQuitMessage(0);
            return 0;
        default:
            return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

// The callback runs with m_WakeLock held, so another thread that replaces or clears it waits until
// a running call has returned.
void CWinHidWatch::Wake() {
    std::lock_guard waking(m_WakeLock);
    if (m_Wake) {
        m_Wake();
    }
}

std::vector<uint32_t> CWinHidWatch::TakeEvents() {
    std::lock_guard lock(m_Lock);
    // Takes the whole queue and leaves an empty one under a single lock, so no event is lost or
    // handed out twice; the order of arrival is kept.
    return std::exchange(m_Events, {});
}

void CWinHidWatch::SetNotifyCallback(std::function<void()> wake) {
    {
        std::lock_guard waking(m_WakeLock);
        m_Wake = std::move(wake);
        if (!m_Wake) {
            return;
        }
    }
    bool pending = false;
    {
        // Looked at only after the callback is in place: an event that came earlier found nobody
        // to wake and is seen here, and a later one wakes the callback itself. One falling in
        // between may cause two wakes, so a callback can find the queue already empty.
        std::lock_guard lock(m_Lock);
        pending = !m_Events.empty();
    }
    if (pending) {
        ::PostMessageW(m_Window, WINHID_WATCH_WAKE, 0, 0);
    }
}
