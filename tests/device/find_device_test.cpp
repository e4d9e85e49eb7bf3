// Discovery: which interface a search takes, what it leaves behind, and the one registration.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "device/hid.h"
#include "device/supported_devices.h"
#include "support/fake_hid_platform.h"
#include "support/log_capture.h"

namespace {

// The three rows are copied once and stay above kSearchCases, because namespace-scope objects in
// one source file are initialized from top to bottom and the table is built from these copies.
const SupportedDevice kRow1 = g_SupportedDevices[SUPPORTED_ROW_1];
const SupportedDevice kRow2 = g_SupportedDevices[SUPPORTED_ROW_2];
const SupportedDevice kRow3 = g_SupportedDevices[SUPPORTED_ROW_3];

// Only path and IDs are given, so the other members keep their defaults: the interface can be
// opened and its IDs are unknown until it is. Cases that need a locked or unreadable interface
// spell out the whole brace list instead.
FakeInterface Iface(const char* path, const SupportedDevice& row) {
    return {path, row.VendorID, row.ProductID};
}

// Stands in for the window: it keeps event types in order of arrival, so a test can compare the
// whole sequence, and ignores the second argument.
class NullTarget : public IDeviceChangeTarget {
public:
    int OnDeviceChange(uint32_t nEventType, uintptr_t) override {
        events.push_back(nEventType);
        return 1;
    }
    std::vector<uint32_t> events;
};

// What the search tells the transcript, one entry per find.
struct Found {
    std::string path;
    int row;
    SupportedDevice device;
    // Compares path, row and device together, so one vector comparison checks both what was told
    // and how often.
    friend bool operator==(const Found&, const Found&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Found;
// a failed comparison then prints readable entries.
void PrintTo(const Found& f, std::ostream* os) {
    *os << f.path << " row " << f.row << " mode " << f.device.ReportMode;
}

class FoundSink : public IHidTraceSink {
public:
    void OnOutputReport(const uint8_t*, size_t) override {}
    void OnInputReport(const uint8_t*, size_t) override {}
    void OnReadFailed(uint32_t) override {}
    void OnControllerFound(const std::string& path, int row, const SupportedDevice& device) override {
        // Stores copies, so an entry stays valid after the search that reported it and after later
        // searches.
        found.push_back({path, row, device});
    }
    std::vector<Found> found;
};

class FindDeviceTest : public testing::Test {
protected:
    void SetUp() override {
        platform = std::make_shared<FakeHidPlatform>();
        hid = std::make_unique<CHid>(platform);
        // Set before any search, since the registration is attempted in the first FindDevice and
        // not again.
        hid->m_hNotifyWnd = &target;
        hid->SetTraceSink(&sink);
    }

    // CHid gets plain pointers to target and sink. Members are destroyed in reverse order, so
    // declaring both above hid keeps them alive until CHid is gone.
    NullTarget target;
    FoundSink sink;
    std::shared_ptr<FakeHidPlatform> platform;
    std::unique_ptr<CHid> hid;
    LogCapture log;
};

struct SearchCase {
    const char* name;
    std::vector<FakeInterface> interfaces;
    int expectedFound;
    std::string expectedPath;
    SupportedDevice expectedDevice;
    // Checked only when something is expected to be found; in the other cases the value has no
    // effect.
    int expectedBlock;
};

class SearchTest : public FindDeviceTest, public testing::WithParamInterface<SearchCase> {};

// Each case runs on a fresh fixture with a single search, so a case that finds nothing also shows
// the untouched starting path, an empty string.
TEST_P(SearchTest, TakesTheFirstRowThenTheFirstInterface) {
    const SearchCase& c = GetParam();
    platform->SetInterfaces(c.interfaces);
    EXPECT_EQ(hid->FindDevice(), c.expectedFound);
    EXPECT_EQ(hid->m_bDeviceFound.load(), c.expectedFound);
    EXPECT_EQ(hid->DevicePath(), c.expectedPath);
    EXPECT_EQ(hid->m_ConnectedDevice.Load(), c.expectedDevice);
    if (c.expectedFound) {
        EXPECT_EQ(hid->m_ReportMode.load(), c.expectedDevice.ReportMode);
        EXPECT_EQ(hid->m_bBlockProtocol.load(), c.expectedBlock);
        EXPECT_EQ(log.Text(), "m_DevicePath:" + c.expectedPath + "\n");
        // The row is worked out from the expected IDs, so the table needs no separate row column
        // that could disagree with expectedDevice.
        const int row = SupportedRowOf(c.expectedDevice.VendorID, c.expectedDevice.ProductID);
        const std::vector<Found> told = {{c.expectedPath, row, c.expectedDevice}};
        EXPECT_EQ(sink.found, told);
    } else {
        EXPECT_EQ(log.Text(), "") << "a failed search logs nothing";
        EXPECT_TRUE(sink.found.empty()) << "nothing found, nothing told";
    }
    EXPECT_EQ(platform->liveDeviceHandles.load(), 0) << "the search leaves no handle open";
}

// The value the connected device has after a search without a match. It must be defined before
// kSearchCases, which copies it.
const SupportedDevice kNone{0, 0, 0};

// The first match in row order decides, then list order within the row. The two near misses shift
// one ID by 1, and the cast is needed because the sum is an int, which may not narrow inside
// braces. A new supported row with such a shifted pair would turn its case into a find.
const SearchCase kSearchCases[] = {
    {"NothingPresent", {}, 0, "", kNone, 0},
    // Row 2 is searched before row 3, whatever the enumeration order.
    {"Row2BeatsRow3", {Iface("a", kRow3), Iface("b", kRow2)}, 1, "b", kRow2, 0},
    {"Row1BeatsAll", {Iface("a", kRow3), Iface("b", kRow2), Iface("c", kRow1)}, 1, "c", kRow1, 0},
    {"Row3IsTheBlockProtocol", {Iface("x", kRow3)}, 1, "x", kRow3, 1},
    {"FirstOfTheSameRowWins", {Iface("first", kRow2), Iface("second", kRow2)}, 1, "first", kRow2, 0},
    {"RightVendorWrongProduct",
     {{"p", kRow1.VendorID, static_cast<uint16_t>(kRow3.ProductID + 1)}}, 0, "", kNone, 0},
    {"RightProductWrongVendor",
     {{"v", static_cast<uint16_t>(kRow1.VendorID + 1), kRow1.ProductID}}, 0, "", kNone, 0},
    // Interfaces the user may not open (keyboards the system holds) are passed over silently.
    {"UnopenableIsSkipped",
     {{"locked", kRow1.VendorID, kRow1.ProductID, false}, Iface("open", kRow1)}, 1, "open", kRow1, 0},
    {"UnreadableAttributesDoNotMatch",
     {{"blank", kRow1.VendorID, kRow1.ProductID, true, false}, Iface("ok", kRow2)}, 1, "ok", kRow2, 0},
};

INSTANTIATE_TEST_SUITE_P(Interfaces, SearchTest, testing::ValuesIn(kSearchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// After a find and then a miss, path, mode 3 and block flag 1 still describe the earlier
// interface. Whoever needs to know whether a controller is present must ask the found flag or the
// connected device, not the path.
TEST_F(FindDeviceTest, FailedSearchKeepsPathModeAndFlagButClearsTheDevice) {
    platform->SetInterfaces({Iface("block", kRow3)});
    ASSERT_EQ(hid->FindDevice(), 1);
    platform->SetInterfaces({});
    EXPECT_EQ(hid->FindDevice(), 0);
    EXPECT_EQ(hid->m_bDeviceFound.load(), 0);
    EXPECT_EQ(hid->m_ConnectedDevice.Load(), kNone);
    EXPECT_EQ(hid->DevicePath(), "block");
    EXPECT_EQ(hid->m_ReportMode.load(), 3);
    EXPECT_EQ(hid->m_bBlockProtocol.load(), 1);
}

// Three searches run, the first on an empty platform. That one already makes the only watch, while
// the sink hears just the two that found something, hence 2.
TEST_F(FindDeviceTest, RegistersExactlyOnceEvenWhenNothingIsFound) {
    EXPECT_EQ(hid->FindDevice(), 0);
    EXPECT_EQ(platform->watchesCreated.load(), 1);
    EXPECT_EQ(hid->m_bNotifyRegistered.load(), 1);
    platform->SetInterfaces({Iface("a", kRow1)});
    EXPECT_EQ(hid->FindDevice(), 1);
    EXPECT_EQ(hid->FindDevice(), 1);
    EXPECT_EQ(platform->watchesCreated.load(), 1);
    EXPECT_EQ(sink.found.size(), 2u) << "every search that finds one tells it, not only the first";
}

// The registered flag means attempted, not succeeded: it becomes 1 with no watch made. Supplying
// the window afterwards therefore changes nothing for this CHid.
TEST_F(FindDeviceTest, RegistrationIsNotRetriedWithoutAWindow) {
    hid->m_hNotifyWnd = nullptr;
    EXPECT_EQ(hid->FindDevice(), 0);
    EXPECT_EQ(hid->m_bNotifyRegistered.load(), 1) << "attempted once, whatever it returned";
    EXPECT_EQ(platform->watchesCreated.load(), 0);
    hid->m_hNotifyWnd = &target;
    hid->FindDevice();
    EXPECT_EQ(platform->watchesCreated.load(), 0);
}

TEST_F(FindDeviceTest, StopsAtTheMatchingRow) {
    platform->SetInterfaces({Iface("a", kRow1)});
    // The counter runs on across searches, so each search is measured as a difference.
    const int before = platform->deviceOpens.load();
    ASSERT_EQ(hid->FindDevice(), 1);
    EXPECT_EQ(platform->deviceOpens.load() - before, 1) << "rows after the match are not tried";
    platform->SetInterfaces({Iface("a", kRow3), Iface("b", kRow3)});
    const int beforeRow3 = platform->deviceOpens.load();
    ASSERT_EQ(hid->FindDevice(), 1);
    // Rows 1 and 2 each open both interfaces; row 3 stops at the first.
    EXPECT_EQ(platform->deviceOpens.load() - beforeRow3, 5);
}

// A listing reads sysfs once per interface; the rows share one, whether the search ends at row 3
// or finds nothing after trying all three.
TEST_F(FindDeviceTest, ListsTheInterfacesOncePerSearch) {
    // The same CHid searches twice, first with no interface and then with one of row 3; each
    // search must add exactly one listing.
    for (const std::vector<FakeInterface>& interfaces :
         {std::vector<FakeInterface>{}, std::vector<FakeInterface>{Iface("a", kRow3)}}) {
        platform->SetInterfaces(interfaces);
        const int before = platform->listings.load();
        hid->FindDevice();
        EXPECT_EQ(platform->listings.load() - before, 1) << interfaces.size() << " interfaces";
    }
}

// The keyboard is ruled out by its listed IDs, and the pad is opened only for row 2. The unlisted
// interface stands before the pad on purpose: it is opened for row 1 and again for row 2, which
// with the pad makes 3. Behind the pad it would be opened once less.
TEST_F(FindDeviceTest, InterfacesListedWithOtherIdsAreNotOpened) {
    FakeInterface keyboard{"keyboard", 0x046D, 0xC31C};
    keyboard.listedIdsKnown = true;
    FakeInterface controller = Iface("pad", kRow2);
    controller.listedIdsKnown = true;
    FakeInterface unlisted = Iface("unlisted", kRow3);  // IDs unknown until opened
    platform->SetInterfaces({keyboard, unlisted, controller});
    ASSERT_EQ(hid->FindDevice(), 1);
    EXPECT_EQ(hid->DevicePath(), "pad");
    // Row 1: only the unlisted interface is opened; row 2: the unlisted one and the match.
    EXPECT_EQ(platform->deviceOpens.load(), 3);
}

TEST_F(FindDeviceTest, NotificationsReachTheRegisteredWindow) {
    // A search that finds nothing is enough here, because it still makes the registration that the
    // posted events travel through.
    ASSERT_EQ(hid->FindDevice(), 0);
    platform->PostEvent(DBT_DEVICEARRIVAL);
    platform->PostEvent(DBT_DEVICEREMOVECOMPLETE);
    hid->DispatchDeviceNotifications();
    EXPECT_EQ(target.events, (std::vector<uint32_t>{DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE}));
}

// Without a descriptor the window is woken through the registration: whether the wake-up is set
// before the first search makes the registration or after, it is the one the registration calls,
// and taken back it is called no more.
TEST_F(FindDeviceTest, WakeUpReachesTheRegistrationWhenEverItIsSet) {
    int earlyWakes = 0;
    int lateWakes = 0;
    hid->SetDeviceNotifyCallback([&] { ++earlyWakes; });
    ASSERT_EQ(hid->FindDevice(), 0);
    platform->PostEvent(DBT_DEVICEARRIVAL);
    EXPECT_EQ(earlyWakes, 1);

    hid->SetDeviceNotifyCallback([&] { ++lateWakes; });
    platform->PostEvent(DBT_DEVICEREMOVECOMPLETE);
    // Clearing the callback stops only the wake-up: the third event raises neither counter, yet
    // the dispatch below still delivers it. It also drops the lambda that refers to lateWakes, a
    // local that ends before the fixture's CHid does.
    hid->SetDeviceNotifyCallback({});
    platform->PostEvent(DBT_DEVICEARRIVAL);
    EXPECT_EQ(earlyWakes, 1);
    EXPECT_EQ(lateWakes, 1);

    hid->DispatchDeviceNotifications();
    EXPECT_EQ(target.events, (std::vector<uint32_t>{DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE,
                                                    DBT_DEVICEARRIVAL}));
}

}  // namespace
