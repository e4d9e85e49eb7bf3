// The listing through SetupAPI, as far as a machine without HID devices (Wine) can show it, and
// the IDs read from a path.

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "device/windows/win_hid_enumerator.h"
#include "device/windows/win_hid_platform.h"

namespace {

// Blocks in use on the process heap, where SetupAPI keeps its device information lists.
size_t HeapBlocksInUse() {
    const HANDLE heap = ::GetProcessHeap();
    size_t blocks = 0;
    ::HeapLock(heap);
    PROCESS_HEAP_ENTRY entry{};
    while (::HeapWalk(heap, &entry)) {
        if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) {
            ++blocks;
        }
    }
    ::HeapUnlock(heap);
    return blocks;
}

// Wine lists HID interfaces of its own (a virtual mouse and keyboard, vendor 0x845E), so what
// can be checked is that every entry is an interface the platform can open and whose attributes
// say what its path said.
TEST(WinHidEnumerator, EveryListedInterfaceOpensAndIsWhatItsPathSays) {
    CWinHidPlatform platform;
    const std::vector<HidInterfaceInfo> listed = platform.EnumerateInterfaces();
    if (listed.empty()) {
        GTEST_SKIP() << "no HID interface listed here";
    }
    for (const HidInterfaceInfo& info : listed) {
        SCOPED_TRACE(info.path);
        HidError error = HidError::None;
        std::unique_ptr<IHidDeviceHandle> device = platform.OpenDevice(info.path, &error);
        ASSERT_NE(device, nullptr) << HidErrorName(error);
        uint16_t vendor = 0;
        uint16_t product = 0;
        ASSERT_TRUE(device->GetAttributes(vendor, product));
        if (info.idsKnown) {
            EXPECT_EQ(vendor, info.vendorId);
            EXPECT_EQ(product, info.productId);
        }
    }
}

TEST(WinHidEnumerator, ListingsLeaveNoDeviceInformationListBehind) {
    EnumerateWinHid();  // whatever SetupAPI sets up once for the process
    const size_t before = ::GetProcessHeap() != nullptr ? HeapBlocksInUse() : 0;
    constexpr size_t kListings = 400;
    for (size_t i = 0; i < kListings; ++i) {
        EnumerateWinHid();
    }
    // A list that is never destroyed keeps at least one block per listing; a few blocks of slack
    // are left for the heap's own bookkeeping.
    EXPECT_LT(HeapBlocksInUse(), before + kListings / 4);
}

TEST(WinHidEnumerator, IdsComeFromAUsbInterfacesPathOnly) {
    const struct {
        const char* name;
        const char* path;
        bool parsed;
        uint16_t vendor;
        uint16_t product;
    } cases[] = {
        {"USB interface", "\\\\?\\hid#vid_1209&pid_000a&mi_00#7&1a2b3c&0&0000#{4d1e55b2-f16f}",
         true, 0x1209, 0x000A},
        {"upper case, as some listings give it", "\\\\?\\HID#VID_ABCD&PID_12EF#7&1&0&0000#{x}",
         true, 0xABCD, 0x12EF},
        {"collection suffix", "\\\\?\\hid#vid_045e&pid_028e&col01#8&2&0&0000#{x}", true, 0x045E,
         0x028E},
        {"Bluetooth: no USB IDs in the path",
         "\\\\?\\hid#{00001124-0000-1000-8000-00805f9b34fb}_vid&0002045e_pid&0b13#9&0&0000#{x}",
         false, 0, 0},
        {"three digits", "\\\\?\\hid#vid_120&pid_000a#x", false, 0, 0},
        {"five digits", "\\\\?\\hid#vid_1209&pid_000a0#x", false, 0, 0},
        {"not hexadecimal", "\\\\?\\hid#vid_12g9&pid_000a#x", false, 0, 0},
        {"product missing", "\\\\?\\hid#vid_1209#x", false, 0, 0},
        {"ends after the vendor", "\\\\?\\hid#vid_1209", false, 0, 0},
        {"vid_ inside a segment, not its start", "\\\\?\\hid#xvid_1209&pid_000a#x", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t vendor = 0;
        uint16_t product = 0;
        EXPECT_EQ(ParseUsbIdsFromPath(c.path, vendor, product), c.parsed);
        EXPECT_EQ(vendor, c.vendor);
        EXPECT_EQ(product, c.product);
    }
}

}  // namespace
