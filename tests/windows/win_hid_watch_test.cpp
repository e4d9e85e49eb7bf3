// The device-notification watch: its hidden window, what it takes from WM_DEVICECHANGE, and how
// it wakes its owner. Wine sends no HID arrivals, so the notifications are handed to the window
// here as the system would send them.

#include <gtest/gtest.h>
#include <windows.h>

#include <dbt.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "device/windows/win_hid_watch.h"

namespace {

using namespace std::chrono_literals;

// Counts wake-ups and lets the test wait for them without guessing a sleep.
class WakeCounter {
public:
    std::function<void()> Callback() {
        return [this] {
            std::lock_guard lock(m_Lock);
            ++m_Count;
            m_Woken.notify_all();
        };
    }
    // True once at least `count` wake-ups came; the bound is only reached when something broke.
    bool WaitFor(int count) {
        // The predicate is checked before the first sleep, so wake-ups that came earlier still
        // count: with m_Count already 2, WaitFor(2) returns at once.
        std::unique_lock lock(m_Lock);
        return m_Woken.wait_for(lock, 10s, [&] { return m_Count >= count; });
    }
    int Count() {
        std::lock_guard lock(m_Lock);
        return m_Count;
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Woken;
    int m_Count = 0;
};

// Message-only windows are not found among the top-level ones, hence HWND_MESSAGE as the parent.
// The search is by class alone and returns one match, so each test keeps a single watch alive.
HWND FindWatchWindow() {
    return ::FindWindowExW(HWND_MESSAGE, nullptr, WINHID_WATCH_CLASS, nullptr);
}

// What the system sends for a HID interface: the record the registration's filter matches.
LRESULT Notify(HWND window, WPARAM change, DWORD deviceType = DBT_DEVTYP_DEVICEINTERFACE) {
    // A local record is enough: SendMessageW returns only after the window procedure has finished
    // with the pointer, even when the window belongs to another thread.
    DEV_BROADCAST_DEVICEINTERFACE_W record{};
    record.dbcc_size = sizeof record;
    record.dbcc_devicetype = deviceType;
    return ::SendMessageW(window, WM_DEVICECHANGE, change, reinterpret_cast<LPARAM>(&record));
}

// Calls the filter directly, without a window. An event needs both a counted change code and a
// record of the interface type, so the cases vary one of the two or leave the record out.
TEST(WinHidWatchEvent, OnlyArrivalAndRemovalOfADeviceInterfaceCount) {
    DEV_BROADCAST_HDR deviceInterface{};
    deviceInterface.dbch_size = sizeof deviceInterface;
    deviceInterface.dbch_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    // Differs from the accepted header in its type alone, so a rejection can only come from that
    // field.
    DEV_BROADCAST_HDR volume = deviceInterface;
    volume.dbch_devicetype = DBT_DEVTYP_VOLUME;
    const auto data = [](DEV_BROADCAST_HDR& header) { return reinterpret_cast<LPARAM>(&header); };

    const struct {
        const char* name;
        WPARAM change;
        LPARAM data;
        bool counts;
    } cases[] = {
        {"arrival", DBT_DEVICEARRIVAL, data(deviceInterface), true},
        {"removal", DBT_DEVICEREMOVECOMPLETE, data(deviceInterface), true},
        {"removal still pending", DBT_DEVICEREMOVEPENDING, data(deviceInterface), false},
        {"query before removal", DBT_DEVICEQUERYREMOVE, data(deviceInterface), false},
        {"nodes changed, no record", DBT_DEVNODES_CHANGED, 0, false},
        {"arrival of a volume", DBT_DEVICEARRIVAL, data(volume), false},
        {"arrival without a record", DBT_DEVICEARRIVAL, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<uint32_t> event = HidWatchEventOf(c.change, c.data);
        // Fatal, so that a wrong verdict stops the test before the value is compared; rejected
        // cases have no value to compare.
        ASSERT_EQ(event.has_value(), c.counts);
        if (event) {
            EXPECT_EQ(*event, c.change);
        }
    }
}

TEST(WinHidWatch, QueuesNotificationsInOrderAndWakesItsOwnerOnItsOwnThread) {
    HidError error = HidError::None;
    std::unique_ptr<CWinHidWatch> watch = CWinHidWatch::Create(&error);
    ASSERT_NE(watch, nullptr) << HidErrorName(error);
    // There is no descriptor to poll on this platform, which leaves the callback as the way to
    // learn of events.
    EXPECT_EQ(watch->NotifyFd(), -1);
    EXPECT_TRUE(watch->TakeEvents().empty());
    const HWND window = FindWatchWindow();
    ASSERT_NE(window, nullptr);

    WakeCounter wakes;
    // Atomic because the callback writes it on the watch's thread while the test thread reads it.
    std::atomic<DWORD> wokenOn{0};
    // The thread id is stored before the count goes up, so once WaitFor returns, wokenOn is
    // already set.
    watch->SetNotifyCallback([&, count = wakes.Callback()] {
        wokenOn = ::GetCurrentThreadId();
        count();
    });
    EXPECT_EQ(Notify(window, DBT_DEVICEARRIVAL), TRUE);
    Notify(window, DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME);  // not a HID interface: dropped
    Notify(window, DBT_DEVICEREMOVECOMPLETE);
    // Three notifications were sent but the volume one brings no wake-up, so two are awaited.
    ASSERT_TRUE(wakes.WaitFor(2));
    EXPECT_NE(wokenOn.load(), ::GetCurrentThreadId());

    // Taking empties the queue, which the second call shows. The exact list also proves that the
    // volume left no entry between the two.
    EXPECT_EQ(watch->TakeEvents(),
              (std::vector<uint32_t>{DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE}));
    EXPECT_TRUE(watch->TakeEvents().empty());
}

// The event is queued while no callback is set, so the wake-up has to come from setting one;
// without it an owner would sleep on an event already there.
TEST(WinHidWatch, OwnerThatComesLateIsWokenForWhatIsPending) {
    std::unique_ptr<CWinHidWatch> watch = CWinHidWatch::Create(nullptr);
    ASSERT_NE(watch, nullptr);
    Notify(FindWatchWindow(), DBT_DEVICEARRIVAL);

    WakeCounter wakes;
    watch->SetNotifyCallback(wakes.Callback());
    EXPECT_TRUE(wakes.WaitFor(1));
    EXPECT_EQ(watch->TakeEvents(), (std::vector<uint32_t>{DBT_DEVICEARRIVAL}));
}

TEST(WinHidWatch, NoWakeAfterTheCallbackIsTakenBackAndNoWindowAfterTheWatch) {
    std::unique_ptr<CWinHidWatch> watch = CWinHidWatch::Create(nullptr);
    ASSERT_NE(watch, nullptr);
    const HWND window = FindWatchWindow();
    WakeCounter wakes;
    watch->SetNotifyCallback(wakes.Callback());
    // An empty function takes the callback back.
    watch->SetNotifyCallback({});
    Notify(window, DBT_DEVICEARRIVAL);  // sent: handled before SendMessageW returns
    EXPECT_EQ(wakes.Count(), 0);
    // Without a callback the event is still queued; only the wake-up is dropped.
    EXPECT_EQ(watch->TakeEvents(), (std::vector<uint32_t>{DBT_DEVICEARRIVAL}));

    watch.reset();
    // The old handle shows that this window was destroyed, the search by class that no other watch
    // window remains to be found by a later test.
    EXPECT_FALSE(::IsWindow(window));
    EXPECT_EQ(FindWatchWindow(), nullptr);
}

}  // namespace
