// Arrival and removal notifications from simulated controllers, as an event loop sees them.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#endif

#include <memory>
#include <thread>
#include <vector>

#include "device/device_change.h"
#include "sim/sim_hid_platform.h"

namespace {

constexpr uint32_t kArrival = DBT_DEVICEARRIVAL;
constexpr uint32_t kRemoval = DBT_DEVICEREMOVECOMPLETE;

std::unique_ptr<IHidWatch> OpenWatch(CSimHidPlatform& platform) {
    HidError error = HidError::Io;
    std::unique_ptr<IHidWatch> watch = platform.WatchInterfaces(&error);
    EXPECT_NE(watch, nullptr);
    EXPECT_EQ(error, HidError::None);
    return watch;
}

TEST(SimWatchTest, EveryWatchGetsEveryLaterEventInOrder) {
    CSimHidPlatform platform;
    auto early = OpenWatch(platform);
    platform.Plug(1);
    platform.Plug(1);  // already in: nothing happens
    auto late = OpenWatch(platform);
    auto dropped = OpenWatch(platform);
    platform.Plug(3);
    dropped.reset();
    platform.Unplug(1);
    platform.Unplug(2);  // not in: nothing happens

    EXPECT_EQ(early->TakeEvents(), (std::vector{kArrival, kArrival, kRemoval}));
    EXPECT_EQ(late->TakeEvents(), (std::vector{kArrival, kRemoval}));
    EXPECT_TRUE(early->TakeEvents().empty());
}

// Where an owner has no descriptor to wait on, the watch wakes it: for each event, and at once for
// what was already pending when the wake-up was set; taken back, it is called no more.
TEST(SimWatchTest, WakeUpComesWithEachEventAndForWhatIsAlreadyPending) {
    CSimHidPlatform platform;
    auto watch = OpenWatch(platform);
    platform.Plug(1);
    int wakes = 0;
    watch->SetNotifyCallback([&] { ++wakes; });
    EXPECT_EQ(wakes, 1);
    platform.Unplug(1);
    EXPECT_EQ(wakes, 2);
    watch->SetNotifyCallback({});
    platform.Plug(1);
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(watch->TakeEvents(), (std::vector{kArrival, kRemoval, kArrival}));
}

#ifdef _WIN32
// Windows event loops wait on handles: a watch there has no descriptor, as IHidWatch allows.
TEST(SimWatchTest, NoDescriptorOnWindows) {
    CSimHidPlatform platform;
    auto watch = OpenWatch(platform);
    EXPECT_EQ(watch->NotifyFd(), -1);
    platform.Plug(2);
    EXPECT_EQ(watch->TakeEvents(), std::vector{kArrival});
}
#else
bool ReadableWithin(int fd, int timeoutMs) {
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, timeoutMs) == 1 && (entry.revents & POLLIN) != 0;
}

TEST(SimWatchTest, DescriptorIsReadableExactlyWhileEventsArePending) {
    CSimHidPlatform platform;
    auto watch = OpenWatch(platform);
    const int fd = watch->NotifyFd();
    ASSERT_GE(fd, 0);
    // An event loop must never block on it, and a child process must not inherit it.
    EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);

    EXPECT_FALSE(ReadableWithin(fd, 0));
    EXPECT_TRUE(watch->TakeEvents().empty());
    for (int i = 0; i < 3; ++i) {
        platform.Plug(2);
        platform.Unplug(2);
        EXPECT_TRUE(ReadableWithin(fd, 0));
    }
    EXPECT_EQ(watch->TakeEvents().size(), 6u);
    EXPECT_FALSE(ReadableWithin(fd, 0));
}

TEST(SimWatchTest, PollWakesWhenAnotherThreadPlugsIn) {
    CSimHidPlatform platform;
    auto watch = OpenWatch(platform);
    std::thread plugger([&] { platform.Plug(3); });
    EXPECT_TRUE(ReadableWithin(watch->NotifyFd(), 10000));
    plugger.join();
    EXPECT_EQ(watch->TakeEvents(), std::vector{kArrival});
}
#endif

}  // namespace
