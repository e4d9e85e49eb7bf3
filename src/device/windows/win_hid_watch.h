// Arrival and removal of HID interfaces, from the system's device notifications.
//
// Windows sends them to a window, so the watch keeps a hidden message-only window on a thread of
// its own: a front end (the dialog, the command line's event loop) needs to hand over nothing and
// learns of events through SetNotifyCallback.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "device/hid_platform.h"

// The class of the watch's window, so that it can be found among the message-only windows
// (FindWindowExW with HWND_MESSAGE).
inline constexpr wchar_t WINHID_WATCH_CLASS[] = L"TolvexUpdate.HidWatch";

// The event a WM_DEVICECHANGE stands for: DBT_DEVICEARRIVAL and DBT_DEVICEREMOVECOMPLETE of a
// device interface, as the registration's filter lets through; nothing for any other change or
// kind of device.
std::optional<uint32_t> HidWatchEventOf(WPARAM change, LPARAM data);

class CWinHidWatch : public IHidWatch {
public:
    // Starts the thread, which makes the window and registers it for the HID class's interfaces
    // (RegisterDeviceNotificationW with a DEV_BROADCAST_DEVICEINTERFACE_W filter); returns once
    // the registration stands, so no event after this call is missed. Null when the window or the
    // registration could not be made, with Io in *error when error is not null.
    static std::unique_ptr<CWinHidWatch> Create(HidError* error);

    // Ends the registration, the window and the thread before it returns.
    ~CWinHidWatch() override;
    CWinHidWatch(const CWinHidWatch&) = delete;
    CWinHidWatch& operator=(const CWinHidWatch&) = delete;

    int NotifyFd() const override { return -1; }
    std::vector<uint32_t> TakeEvents() override;
    // `wake` runs on the watch's thread, which takes no more notifications while it runs.
    void SetNotifyCallback(std::function<void()> wake) override;

private:
    CWinHidWatch() = default;
    // The thread's body; reports through `started` whether the registration stands.
    void Run(std::promise<bool>& started);
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Wake();

    std::thread m_Thread;
    HWND m_Window = nullptr;  // set by the thread before it reports success; fixed from then on

    std::mutex m_Lock;  // guards m_Events
    std::vector<uint32_t> m_Events;
    std::mutex m_WakeLock;  // held for every call of m_Wake, so a replacement waits for it
    std::function<void()> m_Wake;
};
