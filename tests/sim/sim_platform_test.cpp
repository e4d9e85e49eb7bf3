// The simulated platform as a platform: what it lists, what it lets open, and what it counts.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/device_change.h"
#include "device/supported_devices.h"
#include "sim/sim_hid_platform.h"

namespace {

// Keeps the order of the list, so comparing the result checks the sequence as well as which
// controllers are there.
std::vector<std::string> Paths(const std::vector<HidInterfaceInfo>& list) {
    std::vector<std::string> paths;
    for (const HidInterfaceInfo& info : list) {
        paths.push_back(info.path);
    }
    return paths;
}

struct EnumerationCase {
    const char* name;
    std::vector<int> plugOrder;
    // Applied once every row in plugOrder is in, so a row named in both lists ends up unplugged.
    std::vector<int> unplug;  // after plugging
    std::vector<std::string> expectedPaths;
};

void PrintTo(const EnumerationCase& c, std::ostream* os) { *os << c.name; }

class SimEnumerationTest : public testing::TestWithParam<EnumerationCase> {};

TEST_P(SimEnumerationTest, ListsPluggedControllersInRowOrderWithTheirTableIds) {
    const EnumerationCase& c = GetParam();
    CSimHidPlatform platform;
    for (int row : c.plugOrder) {
        platform.Plug(row);
    }
    for (int row : c.unplug) {
        platform.Unplug(row);
    }
    const std::vector<HidInterfaceInfo> list = platform.EnumerateInterfaces();
    EXPECT_EQ(Paths(list), c.expectedPaths);
    for (const HidInterfaceInfo& info : list) {
        // The row is the last character of the path, "sim:row3" giving 3. This holds for
        // single-digit rows only.
        const int row = info.path.back() - '0';
        EXPECT_TRUE(info.idsKnown);
        EXPECT_EQ(SupportedRowOf(info.vendorId, info.productId), row) << info.path;
    }
}

const EnumerationCase kEnumerationCases[] = {
    {"NothingPlugged", {}, {}, {}},
    {"RowOrderNotPlugOrder", {3, 1}, {}, {"sim:row1", "sim:row3"}},
    {"All", {2, 3, 1}, {}, {"sim:row1", "sim:row2", "sim:row3"}},
    {"UnpluggedDropsOut", {1, 2, 3}, {2}, {"sim:row1", "sim:row3"}},
    {"PluggedTwiceListedOnce", {2, 2}, {}, {"sim:row2"}},
};

INSTANTIATE_TEST_SUITE_P(PlugStates, SimEnumerationTest, testing::ValuesIn(kEnumerationCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SimPlatformTest, HandleGivesEachRowsIdsUntilTheControllerIsPulled) {
    CSimHidPlatform platform;
    // Rows count from 1, so the last one is SIM_ROW_COUNT itself.
    for (int row = 1; row <= SIM_ROW_COUNT; ++row) {
        platform.Plug(row);
        // Starts as a failure, so the check for None below proves that a successful open
        // overwrites it.
        HidError error = HidError::Io;
        std::unique_ptr<IHidDeviceHandle> handle =
            platform.OpenDevice(CSimHidPlatform::PathOfRow(row), &error);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(error, HidError::None);
        uint16_t vendor = 0;
        uint16_t product = 0;
        ASSERT_TRUE(handle->GetAttributes(vendor, product));
        EXPECT_EQ(SupportedRowOf(vendor, product), row);

        // The row is plugged in again before the handle is asked, so a controller with the same
        // ids is present. The handle must fail all the same: it belongs to one plug-in, not to the
        // row.
        platform.Unplug(row);
        platform.Plug(row);
        EXPECT_FALSE(handle->GetAttributes(vendor, product)) << "row " << row;
    }
}

enum class OpenKind { Device, Write, Read };

// Opens one thing and closes it again: the returned pointer is a temporary that dies at the end of
// its statement, so no open can influence the next one in a case.
HidError TryOpen(CSimHidPlatform& platform, OpenKind kind, const std::string& path) {
    // Starts as success, so an open that fails without setting a cause is caught by the comparison
    // after the switch.
    HidError error = HidError::None;
    bool opened = false;
    switch (kind) {
        case OpenKind::Device:
            opened = platform.OpenDevice(path, &error) != nullptr;
            break;
        case OpenKind::Write:
            opened = platform.OpenWriteChannel(path, &error) != nullptr;
            break;
        case OpenKind::Read:
            opened = platform.OpenReadChannel(path, &error) != nullptr;
            break;
    }
    // A failure always says why; a success never carries a cause.
    EXPECT_EQ(opened, error == HidError::None) << path;
    return error;
}

struct OpenCase {
    const char* name;
    std::string path;
    bool plugged;  // row 1
    SimOpenFaults faults;
    // Each open has its own result because a fault on one kind must leave the other two working.
    HidError device, write, read;  // expected result of each open
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class SimOpenTest : public testing::TestWithParam<OpenCase> {};

TEST_P(SimOpenTest, EachOpenSucceedsOrSaysWhy) {
    const OpenCase& c = GetParam();
    CSimHidPlatform platform;
    if (c.plugged) {
        platform.Plug(1);
    }
    // Set whether or not the row is plugged in. AbsenceWinsOverAFault relies on this: all three
    // faults are armed on an unplugged controller, and NotFound must still be the answer.
    platform.Controller(1).SetOpenFaults(c.faults);
    EXPECT_EQ(TryOpen(platform, OpenKind::Device, c.path), c.device);
    EXPECT_EQ(TryOpen(platform, OpenKind::Write, c.path), c.write);
    EXPECT_EQ(TryOpen(platform, OpenKind::Read, c.path), c.read);
}

constexpr HidError kOk = HidError::None;
constexpr HidError kNotFound = HidError::NotFound;
constexpr HidError kDenied = HidError::AccessDenied;

// In the UnknownRow and EmptyPath cases row 1 is plugged in, so the failure can come only from the
// path.
const OpenCase kOpenCases[] = {
    {"Plugged", "sim:row1", true, {}, kOk, kOk, kOk},
    {"Unplugged", "sim:row1", false, {}, kNotFound, kNotFound, kNotFound},
    {"UnknownRow", "sim:row4", true, {}, kNotFound, kNotFound, kNotFound},
    {"EmptyPath", "", true, {}, kNotFound, kNotFound, kNotFound},
    {"DeviceDenied", "sim:row1", true, {.deviceOpen = kDenied}, kDenied, kOk, kOk},
    {"WriteFails", "sim:row1", true, {.writeOpen = HidError::Io}, kOk, HidError::Io, kOk},
    {"ReadDenied", "sim:row1", true, {.readOpen = kDenied}, kOk, kOk, kDenied},
    {"AbsenceWinsOverAFault", "sim:row1", false, {kDenied, kDenied, kDenied}, kNotFound,
     kNotFound, kNotFound},
};

INSTANTIATE_TEST_SUITE_P(Paths, SimOpenTest, testing::ValuesIn(kOpenCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SimPlatformTest, CountsLiveHandlesAndChannelsPerControllerAndInAll) {
    CSimHidPlatform platform;
    platform.Plug(1);
    platform.Plug(3);
    // The open calls take a null error pointer when the caller does not want the cause.
    auto handle = platform.OpenDevice("sim:row1", nullptr);
    auto write = platform.OpenWriteChannel("sim:row3", nullptr);
    auto read1 = platform.OpenReadChannel("sim:row3", nullptr);
    auto read2 = platform.OpenReadChannel("sim:row3", nullptr);
    // The counts stand in the order device handles, write channels, read channels. Row 3 must not
    // show the handle opened on row 1, nor row 1 the channels of row 3.
    EXPECT_EQ(platform.Controller(1).OpenCounts(), (SimOpenCounts{1, 0, 0}));
    EXPECT_EQ(platform.Controller(3).OpenCounts(), (SimOpenCounts{0, 1, 2}));

    // A stale channel is still open until its owner closes it.
    platform.Unplug(3);
    // The sum over both controllers, {1, 0, 0} and {0, 1, 2}, with row 3 counted in full although
    // it is unplugged.
    EXPECT_EQ(platform.OpenCounts(), (SimOpenCounts{1, 1, 2}));
    // One of the two read channels on the unplugged row goes, together with row 1's handle, so one
    // write and one read channel remain.
    read1.reset();
    handle.reset();
    EXPECT_EQ(platform.OpenCounts(), (SimOpenCounts{0, 1, 1}));
}

TEST(SimPlatformTest, ChannelsOutliveThePlatform) {
    auto platform = std::make_shared<CSimHidPlatform>();
    platform->Plug(2);
    auto write = platform->OpenWriteChannel("sim:row2", nullptr);
    auto read = platform->OpenReadChannel("sim:row2", nullptr);
    // Watching starts after the plug-in, so the unplug is the only change it has to report.
    auto watch = platform->WatchInterfaces(nullptr);
    ASSERT_TRUE(write && read && watch);
    // The unplug has to come before the platform is released: the watch must then hand over an
    // event that was queued while the platform still existed.
    platform->Unplug(2);
    platform.reset();

    const uint8_t report[2] = {0, 1};
    EXPECT_FALSE(write->WriteReport(report, sizeof report));
    uint8_t buffer[2] = {};
    // With a timeout of 0 a quiet channel would answer Timeout; Gone shows that the channel still
    // knows its controller was removed.
    EXPECT_EQ(read->ReadReport(buffer, sizeof buffer, sizeof buffer, 0).status,
              HidReadStatus::Gone);
    EXPECT_EQ(watch->TakeEvents(), std::vector<uint32_t>{DBT_DEVICEREMOVECOMPLETE});
}

TEST(SimPlatformTest, RowsOutsideTheTableAreRejected) {
    CSimHidPlatform platform;
    // 0 and 4 lie directly outside the valid rows 1 to 3, and -1 covers a negative index.
    // Controller returns a reference, so it has no null to give back and must throw.
    for (int row : {0, 4, -1}) {
        EXPECT_THROW(platform.Controller(row), std::out_of_range) << row;
    }
}

}  // namespace
