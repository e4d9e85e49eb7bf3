// A worker that writes and reads while the UI thread re-opens the channels and searches again,
// as happens when a device notification or the timer runs during an update. Run under TSan in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "device/hid.h"
#include "device/supported_devices.h"
#include "support/fake_hid_platform.h"
#include "support/log_capture.h"

namespace {

TEST(HidConcurrencyTest, WorkerIoWhileUiThreadOpensAndSearches) {
    LogCapture quiet;
    auto platform = std::make_shared<FakeHidPlatform>();
    const SupportedDevice row2 = g_SupportedDevices[SUPPORTED_ROW_2];
    const FakeInterface present{"fake:row2", row2.VendorID, row2.ProductID};
    platform->SetInterfaces({present});
    CHid hid(platform);
    ASSERT_EQ(hid.FindDevice(), 1);
    ASSERT_EQ(hid.OpenHid(), 1);

    std::atomic<bool> stop{false};
    std::atomic<int> badCodes{0};
    std::atomic<int> mixedDevices{0};
    std::thread worker([&] {
        uint8_t rx[64];
        const uint8_t payload[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        while (!stop) {
            hid.SetReadTimeout(1);
            hid.WriteHid(payload, sizeof payload);
            const uint32_t code = hid.ReadHid(rx, 64);
            if (code != HID_READ_OK && code != HID_READ_TIMEOUT && code != HID_READ_NO_CHANNEL) {
                ++badCodes;
            }
            const SupportedDevice seen = hid.m_ConnectedDevice.Load();
            if (!(seen == row2) && !(seen == SupportedDevice{0, 0, 0})) {
                ++mixedDevices;
            }
        }
    });
    std::thread device([&] {
        while (!stop) {
            std::vector<uint8_t> report(65, 0x11);
            report[0] = 0;
            platform->Device().SendInput(report);
            std::this_thread::yield();
        }
    });

    for (int i = 0; i < 300; ++i) {
        hid.OpenHid();
        platform->SetInterfaces(i % 2 ? std::vector<FakeInterface>{} : std::vector{present});
        hid.FindDevice();
    }
    stop = true;
    worker.join();
    device.join();

    EXPECT_EQ(badCodes.load(), 0);
    EXPECT_EQ(mixedDevices.load(), 0);
    // Every report on the wire is whole: the envelope of mode 2, or that of no device (mode 0).
    for (const auto& report : platform->Device().Written()) {
        const bool mode2 = report.size() == 65 && report[0] == 0x00;
        const bool mode0 = report.size() == 8 && report[0] == 0x03;
        ASSERT_TRUE(mode2 || mode0) << "size " << report.size() << " id " << int(report[0]);
        ASSERT_EQ(report[1], 1);
    }
    EXPECT_LE(platform->Device().liveReadChannels.load(), 1);
}

}  // namespace
