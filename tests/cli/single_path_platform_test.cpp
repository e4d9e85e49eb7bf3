// --device PATH: the search sees that one interface, or nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "cli/single_path_platform.h"
#include "device/supported_devices.h"
#include "support/cli_fixture.h"
#include "support/fake_hid_platform.h"

namespace {

class CliSinglePathTest : public CliTest {
protected:
    // Two nodes are both on disk and listed by the fake, one is on disk alone, and "pad" is a link
    // to the second listed one.
    CliSinglePathTest() {
        // Nodes on disk, so that links to them can be followed.
        WriteFile("hidraw1", {});
        WriteFile("hidraw7", {});
        WriteFile("unlisted", {});
        std::filesystem::create_symlink(Path("hidraw7"), Path("pad"));
        fake->SetInterfaces({
            {Path("hidraw1"), TOLVEX_VENDOR_ID, 0x000A, true, true, true},
            {Path("hidraw7"), TOLVEX_VENDOR_ID, 0x000C, true, true, true},
        });
    }
    // Builds a fresh platform for each path over the same fake, so one test's choice of path can't
    // affect another listing.
    std::vector<HidInterfaceInfo> Listing(const std::string& path) {
        return CSinglePathPlatform(fake, path).EnumerateInterfaces();
    }

    std::shared_ptr<FakeHidPlatform> fake = std::make_shared<FakeHidPlatform>();
};

TEST_F(CliSinglePathTest, OnlyTheNamedInterface) {
    const std::vector<HidInterfaceInfo> listing = Listing(Path("hidraw7"));
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_EQ(listing[0].path, Path("hidraw7"));
    // The first node has 0x000A, so this shows the entry's ids belong to the path asked for.
    EXPECT_EQ(listing[0].productId, 0x000C);
}

TEST_F(CliSinglePathTest, ALinkFindsTheInterfaceItLeadsTo) {
    const std::vector<HidInterfaceInfo> listing = Listing(Path("pad"));
    ASSERT_EQ(listing.size(), 1u);
    // The listing gives the interface's own path, not the link's name.
    EXPECT_EQ(listing[0].path, Path("hidraw7"));
}

TEST_F(CliSinglePathTest, AnUnlistedNodeIsOfferedWithUnknownIds) {
    const std::vector<HidInterfaceInfo> listing = Listing(Path("unlisted"));
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_EQ(listing[0].path, Path("unlisted"));
    // The node exists but the fake has no ids for it, so the entry must say they are unknown.
    EXPECT_FALSE(listing[0].idsKnown);
}

// Neither on disk nor listed, unlike the unlisted node above, which is offered because it exists.
TEST_F(CliSinglePathTest, AMissingPathListsNothing) {
    EXPECT_TRUE(Listing(Path("hidraw9")).empty());
}

}  // namespace
