// list: supported controllers present, also the ones the user may not open yet.
#include <gtest/gtest.h>

#include "device/controller_listing.h"
#include "device/supported_devices.h"
#include "sim/sim_hid_platform.h"
#include "support/fake_hid_platform.h"

namespace {

TEST(CliControllerListingTest, InTableRowOrderWhateverThePlatformsOrder) {
    FakeHidPlatform platform;
    platform.SetInterfaces({
        {"/dev/hidraw0", 0x046D, 0xC077, true, true, true},  // a mouse: not listed
        {"/dev/hidraw1", TOLVEX_VENDOR_ID, 0x000C, true, true, true},
        {"/dev/hidraw2", TOLVEX_VENDOR_ID, 0x000A, true, true, false},  // IDs from its attributes
    });
    const std::vector<ListedController> listed = ListSupportedControllers(platform);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].path, "/dev/hidraw2");
    EXPECT_EQ(listed[0].row, 1);
    EXPECT_EQ(listed[0].reportMode, 1);
    EXPECT_EQ(listed[1].path, "/dev/hidraw1");
    EXPECT_EQ(listed[1].row, 3);
    EXPECT_TRUE(listed[1].BlockProtocol());
    EXPECT_TRUE(listed[0].Accessible() && listed[1].Accessible());
}

// The system lists the IDs without opening: a controller the user may not open is still known
// as one, and the fix is the package's udev rule.
TEST(CliControllerListingTest, UnopenableControllerIsListedWithTheFix) {
    FakeHidPlatform platform;
    platform.SetInterfaces({
        {"/dev/hidraw4", TOLVEX_VENDOR_ID, 0x000B, false, true, true},
        // Without listed IDs nothing says this one is a controller: left out.
        {"/dev/hidraw5", TOLVEX_VENDOR_ID, 0x000A, false, true, false},
    });
    const std::vector<ListedController> listed = ListSupportedControllers(platform);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].row, 2);
    EXPECT_FALSE(listed[0].Accessible());
    EXPECT_EQ(listed[0].openError, HidError::AccessDenied);
    EXPECT_NE(listed[0].fix.find(UDEV_RULE_PATH), std::string::npos) << listed[0].fix;
    EXPECT_NE(listed[0].fix.find("replug"), std::string::npos) << listed[0].fix;
}

TEST(CliControllerListingTest, OtherOpenFailuresCarryNoUdevFix) {
    CSimHidPlatform platform;
    platform.Controller(3).SetOpenFaults({HidError::Io, HidError::None, HidError::None});
    platform.Plug(3);
    const std::vector<ListedController> listed = ListSupportedControllers(platform);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].openError, HidError::Io);
    EXPECT_TRUE(listed[0].fix.empty());
}

}  // namespace
