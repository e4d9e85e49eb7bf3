// The block-protocol controller's information records at start-up: the caption, the version and
// serial words taken from them, and what a controller that does not answer leaves behind.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "text/texts.h"
#include "app/update_dlg.h"
#include "block/block_rig.h"
#include "sim/sim_block_model.h"
#include "sim/sim_hid_platform.h"
#include "support/recording_view.h"

namespace {

constexpr uint32_t kHighArea = 0x80000000;

class BlockInfoQueryTest : public testing::Test {
protected:
    void Plug(const SimBlockSettings& settings) {
        platform->Plug(3);
        model = CSimBlockModel::Attach(platform->Controller(3), settings);
        dlg = std::make_unique<CUpdateDlg>(platform, view, pauses.Timings());
    }

    std::shared_ptr<CSimHidPlatform> platform = std::make_shared<CSimHidPlatform>();
    std::shared_ptr<CSimBlockModel> model;
    RecordingView view;
    PauseLog pauses;
    std::unique_ptr<CUpdateDlg> dlg;
};

struct CaptionCase {
    const char* name;
    uint32_t version;
    uint16_t revision;
    const char* suffix;   // behind the title text
    uint32_t devVersion;  // the dialog's m_DevVersion afterwards
};

void PrintTo(const CaptionCase& c, std::ostream* os) {
    *os << c.name;
}

class BlockCaptionTest : public BlockInfoQueryTest,
                         public testing::WithParamInterface<CaptionCase> {};

TEST_P(BlockCaptionTest, StartUpShowsTheFirstRecordsVersionAndRevision) {
    const CaptionCase& c = GetParam();
    SimBlockSettings settings;
    settings.records[0].version = c.version;
    settings.records[0].revision = c.revision;
    settings.records[0].serial = {0x01020304, 0x05060708, 0x090A0B0C};
    settings.records[1].version = 999;  // the second record's version is shown nowhere
    settings.records[1].revision = 9;
    settings.records[1].serial = {0xBAD1, 0xBAD2, 0xBAD3};
    Plug(settings);

    dlg->OnInitDialog();

    const std::string caption = LoadText(TXT_CAPTION) + c.suffix;
    EXPECT_EQ(view.Caption(), caption);
    EXPECT_EQ(view.EventsOf("caption"), std::vector<std::string>{"caption\t" + caption})
        << "start-up keeps the device's caption instead of the plain title";
    EXPECT_TRUE(dlg->TitleFromDevice());
    EXPECT_EQ(dlg->Identity().version.load(), c.devVersion);
    EXPECT_EQ(std::vector<uint32_t>(dlg->Identity().devSerial, dlg->Identity().devSerial + 3),
              (std::vector<uint32_t>{0x01020304, 0x05060708, 0x090A0B0C}));
    EXPECT_EQ(dlg->BlockInfo()[1].VersionAddr(), settings.records[1].versionAddr);
    ASSERT_FALSE(model->State().requests.empty());
    EXPECT_EQ(model->State().requests.back().address, kHighArea)
        << "the second record is read with the flag set";
    EXPECT_TRUE(view.EventsOf("message").empty());
    EXPECT_TRUE(view.ButtonEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Records, BlockCaptionTest,
    testing::Values(CaptionCase{"Release", 123, 5, " (Fw v1.23 r5)", 123},
                    // The beta number is the high half; the version comes from the low half alone.
                    CaptionCase{"Beta", 0x00030105, 7, " (Fw v2.61 beta3 r7)", 0x00030105},
                    // All ones means no version: shown and kept as 0, not left pending.
                    CaptionCase{"NoVersion", 0xFFFFFFFF, 2, " (Fw v0.00 r2)", 0},
                    // Only the all-ones word means none; one below it is beta 65535.
                    CaptionCase{"AlmostNoVersion", 0xFFFFFFFE, 2, " (Fw v655.34 beta65535 r2)",
                                0xFFFFFFFE},
                    CaptionCase{"NoRevision", 150, 0xFFFF, " (Fw v1.50 r0)", 150}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    int silentRecord;
    uint32_t addrFlag;  // g_AddrFlag afterwards
    size_t requests;    // information requests the controller took, retries included
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class BlockInfoFailureTest : public BlockInfoQueryTest,
                             public testing::WithParamInterface<FailureCase> {};

TEST_P(BlockInfoFailureTest, OneMessageAndTheButtonDisabledNothingElseChanged) {
    const FailureCase& c = GetParam();
    SimBlockSettings settings;
    settings.records[static_cast<size_t>(c.silentRecord)].silent = true;
    Plug(settings);
    ASSERT_EQ(dlg->Hid().FindDevice(), 1);
    ASSERT_EQ(dlg->Hid().OpenHid(), 1);
    dlg->Hid().SetReadTimeout(1);  // each unanswered read would wait 200 ms
    dlg->Identity().version = DEV_VERSION_PENDING;
    const uint32_t serial[3] = {7, 8, 9};
    std::memcpy(dlg->Identity().devSerial, serial, sizeof serial);
    view.SetCaption("before");
    view.EnableUpdateButton(true);
    view.ClearEvents();

    dlg->QueryBlockDeviceInfo();

    EXPECT_EQ(view.Events(),
              (std::vector<std::string>{"L\tQueryBlockDeviceInfo: record " +
                                            std::to_string(c.silentRecord) +
                                            " not read: no answer\n",
                                        "button\t0", "message\t\tGet gamepad info error\tok"}))
        << "the box has no caption of its own";
    ASSERT_FALSE(model->State().requests.empty());
    EXPECT_EQ(model->State().requests.back().address, c.addrFlag) << "the record asked for last";
    EXPECT_EQ(dlg->Identity().version.load(), DEV_VERSION_PENDING);
    EXPECT_EQ(std::vector<uint32_t>(dlg->Identity().devSerial, dlg->Identity().devSerial + 3),
              (std::vector<uint32_t>{7, 8, 9}));
    EXPECT_EQ(view.Caption(), "before");
    EXPECT_FALSE(dlg->TitleFromDevice());
    EXPECT_EQ(model->State().requests.size(), c.requests);
    EXPECT_EQ(pauses.Taken(), std::vector<uint32_t>(5, 300u))
        << "five empty reads of the one record";
}

INSTANTIATE_TEST_SUITE_P(
    Records, BlockInfoFailureTest,
    testing::Values(
        // The second read is never tried, so the flag stays as the first read set it.
        FailureCase{"FirstRecordSilent", 0, 0, 6},
        // The first record arrives, but none of its values is taken.
        FailureCase{"SecondRecordSilent", 1, kHighArea, 7}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
