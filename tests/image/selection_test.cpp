// Choosing and confirming an image: the confirmation text, the answers, and what each leaves.
#include <gtest/gtest.h>

#include <memory>

#include "app/update_dlg.h"
#include "base/win_bool.h"
#include "device/supported_devices.h"
#include "framed/framed_session.h"
#include "support/fake_hid_platform.h"
#include "support/image_builder.h"
#include "support/recording_view.h"

namespace {

// Fixture that joins a fake HID platform, a view that records what it is shown, the real dialog
// and a framed session. A test calls Connect first, because session is null until then. Tests then
// queue the file choice and the answer on the view, run a SelectFirmware and compare the recorded
// events and written reports.
class SelectionTest : public testing::Test {
protected:
    // The row supplies the vendor and product ID of the one fake interface, so it decides which
    // protocol the test runs: SUPPORTED_ROW_1 gives a framed device, SUPPORTED_ROW_3 a block one.
    void Connect(size_t row) {
        const SupportedDevice& ids = g_SupportedDevices[row];
        platform->SetInterfaces({{"fake:dev", ids.VendorID, ids.ProductID}});
        ASSERT_EQ(dlg->Hid().FindDevice(), 1);
        ASSERT_EQ(dlg->Hid().OpenHid(), 1);
        // A framed update's session, as the dialog makes one, at a step other than idle so that
        // a change of step shows.
        session = std::make_unique<CFramedSession>(
            dlg->Hid(), *dlg, dlg->Identity(), FramedControllerOf(dlg->Hid()),
            CFramedSession::Purpose::Update, [this] { return dlg->SelectConfirmedFirmware(); });
        session->SetUpdateState(UPDATE_STATE_FINISHED);
        // Tests compare whole event lists, so anything recorded while connecting has to go first.
        view.ClearEvents();
    }

    // Declaration order matters: dlg is built from platform and view, and session refers to dlg.
    // Destruction runs in reverse, so the session goes before the dialog it uses.
    std::shared_ptr<FakeHidPlatform> platform = std::make_shared<FakeHidPlatform>();
    RecordingView view;
    std::unique_ptr<CUpdateDlg> dlg = std::make_unique<CUpdateDlg>(platform, view);
    std::unique_ptr<CFramedSession> session;
};

// One pairing of image and device version with the exact text expected. The answered flag is kept
// apart from deviceVersion because the same word can mean either no answer or a reported version.
struct ConfirmCase {
    const char* name;
    uint32_t imageVersion;
    uint32_t deviceVersion;
    bool answered;  // the device answered the version query
    const char* text;
};

// The low half of a version word is the version times 100 and a nonzero high half is the beta
// number. 0x00020069 has a low half of 0x69 = 105 and a high half of 2, giving "1.05 beta2".
const ConfirmCase kConfirmCases[] = {
    {"BothReleases", 105, 102, true, "Fw 1.05 and current is 1.02\n"},
    {"ImageBeta", 0x00020069, 102, true, "Fw 1.05 beta2 and current is 1.02\n"},
    {"DeviceBeta", 200, 0x00030066, true, "Fw 2.00 and current is 1.02 beta3\n"},
    {"BothBeta", 0x00010064, 0x00020064, true, "Fw 1.00 beta1 and current is 1.00 beta2\n"},
    {"OlderImageOfferedAlike", 100, 300, true, "Fw 1.00 and current is 3.00\n"},
    // No version is shown as 0.00, as the block protocol's query takes it, not as the digits of
    // a word that is no version.
    {"DeviceNeverAnswered", 105, DEV_VERSION_PENDING, false, "Fw 1.05 and current is 0.00\n"},
    {"DeviceReportsNoVersion", 105, DEV_VERSION_NONE, true, "Fw 1.05 and current is 0.00\n"},
    // The word that stands for "no answer yet" is an ordinary version when a device reports it.
    {"DeviceReportsThePendingWord", 105, DEV_VERSION_PENDING, true,
     "Fw 1.05 and current is 231.30 beta23130\n"},
};

class ConfirmTest : public SelectionTest, public testing::WithParamInterface<ConfirmCase> {};

TEST_P(ConfirmTest, ShowsTheImageVersionThenTheDevices) {
    const ConfirmCase& c = GetParam();
    Connect(SUPPORTED_ROW_3);  // block protocol: no frame goes out on OK
    TestSection section;
    section.version = c.imageVersion;
    section.payload = PatternBytes(40);
    TempImageFile image(ImageBytes({section}));
    // The version goes straight into the identity the dialog reads, so no version query has to
    // run. Both fields are needed, since the text depends on versionKnown as well as on the word.
    dlg->Identity().version = c.deviceVersion;
    dlg->Identity().versionKnown = c.answered;
    view.QueueFileChoice(image.Path());

    // No answer is queued, and the view then confirms, which the "ok" at the end of the expected
    // event shows.
    EXPECT_EQ(dlg->SelectFirmware(), TRUE);
    const auto messages = view.EventsOf("message");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], std::string("message\tTolvex Update v2.00\t") + c.text + "\tok");
}

// The case name becomes the last part of the test name, so each must be unique and hold only
// characters that GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Versions, ConfirmTest, testing::ValuesIn(kConfirmCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With no file choice queued, the view reports the file dialog as cancelled.
TEST_F(SelectionTest, FileDialogFilterAndCancel) {
    Connect(SUPPORTED_ROW_1);
    EXPECT_EQ(session->SelectFirmware(), FALSE);
    EXPECT_EQ(view.Events(), (std::vector<std::string>{"choose\tFile type(*.dat)|*.dat||\tcancel",
                                                        "L\tupdate ended: cancelled\n"}))
        << "nothing shown after a cancelled file dialog; only the end is logged";
}

// The failure shows up only in the log, without a message box, and the dialog still keeps the
// chosen path.
TEST_F(SelectionTest, UnopenableFileEndsSilently) {
    Connect(SUPPORTED_ROW_1);
    view.QueueFileChoice("/nonexistent/tolvex/firmware.dat");
    EXPECT_EQ(session->SelectFirmware(), FALSE);
    EXPECT_EQ(dlg->FirmwarePath(), "/nonexistent/tolvex/firmware.dat");
    EXPECT_TRUE(view.EventsOf("message").empty());
    EXPECT_EQ(view.EventsOf("L"),
              (std::vector<std::string>{"L\tCannot read the image file "
                                        "'/nonexistent/tolvex/firmware.dat': No such file or "
                                        "directory.\n",
                                        "L\tupdate ended: image refused\n"}));
}

TEST_F(SelectionTest, CancelledConfirmationLogsAndSendsNothing) {
    Connect(SUPPORTED_ROW_1);
    TestSection section;
    section.version = 105;
    section.payload = PatternBytes(64);
    TempImageFile image(ImageBytes({section}));
    view.QueueFileChoice(image.Path());
    view.QueueAnswer(MessageBoxAnswer::Cancel);
    // Comparing with a count taken beforehand keeps the check independent of reports written while
    // connecting.
    const size_t writesBefore = platform->Device().Written().size();
    EXPECT_EQ(session->SelectFirmware(), FALSE);
    EXPECT_EQ(view.EventsOf("L"), (std::vector<std::string>{"L\tMessageBox == IDCANCEL\n",
                                                             "L\tupdate ended: cancelled\n"}));
    EXPECT_EQ(platform->Device().Written().size(), writesBefore);
    EXPECT_EQ(session->UpdateState(), UPDATE_STATE_FINISHED);
    // Cancelling leaves the read timeout at 200; the confirmed selections below end with 10.
    EXPECT_EQ(dlg->Hid().m_ReadTimeout.load(), 200u);
}

// Confirming sends just the begin frame, so BytesSent is still 0 while the section length, 70, is
// already taken from the image's header.
TEST_F(SelectionTest, FramedConfirmationSendsTheBeginFrame) {
    Connect(SUPPORTED_ROW_1);
    TestSection section;
    section.version = 105;
    section.address = 0x1000;
    section.payload = PatternBytes(70);
    TempImageFile image(ImageBytes({section}));
    view.QueueFileChoice(image.Path());
    EXPECT_EQ(session->SelectFirmware(), TRUE);
    EXPECT_EQ(session->UpdateState(), UPDATE_STATE_BEGIN_SENT);
    EXPECT_EQ(dlg->Hid().m_ReadTimeout.load(), 10u);
    EXPECT_EQ(session->BytesSent(), 0u);
    EXPECT_EQ(session->Section().dwLength, 70u);
    EXPECT_EQ(view.EventsOf("L"),
              (std::vector<std::string>{"L\tSendFirmwarePacket cmd 1\n", "L\tdesVersion is 105\n"}));
    const auto written = platform->Device().Written();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0][1], 35) << "the begin frame's envelope";
}

// This goes through the dialog directly, not the session, so the session's step stays as Connect
// set it. The shorter read timeout applies here too.
TEST_F(SelectionTest, BlockConfirmationSendsNothingAndKeepsTheState) {
    Connect(SUPPORTED_ROW_3);
    TestSection section;
    section.payload = PatternBytes(10);
    TempImageFile image(ImageBytes({section}));
    view.QueueFileChoice(image.Path());
    EXPECT_EQ(dlg->SelectFirmware(), TRUE);
    EXPECT_TRUE(platform->Device().Written().empty());
    EXPECT_TRUE(view.EventsOf("L").empty());
    EXPECT_EQ(session->UpdateState(), UPDATE_STATE_FINISHED);
    EXPECT_EQ(dlg->Hid().m_ReadTimeout.load(), 10u);
}

// The first image fills the header and the second overwrites only its first five bytes. Read as
// little-endian, 05 01 00 00 gives version 0x105, and 0x11 replaces the lowest byte of 0xAABBCCDD,
// giving 0xAABBCC11. The length stays 10.
TEST_F(SelectionTest, ShortFileKeepsTheHeaderBytesItDidNotRead) {
    Connect(SUPPORTED_ROW_3);
    TestSection section;
    section.version = 0x0102;
    section.address = 0xAABBCCDD;
    section.payload = PatternBytes(10);
    TempImageFile full(ImageBytes({section}));
    view.QueueFileChoice(full.Path());
    ASSERT_EQ(dlg->SelectFirmware(), TRUE);

    TempImageFile shortFile({0x05, 0x01, 0x00, 0x00, 0x11});  // 5 bytes: version and one more
    view.QueueFileChoice(shortFile.Path());
    EXPECT_EQ(dlg->SelectFirmware(), TRUE) << "a short file is not rejected here";
    EXPECT_EQ(dlg->FileHeader().dwVersion, 0x105u);
    EXPECT_EQ(dlg->FileHeader().dwAddress, 0xAABBCC11u);
    EXPECT_EQ(dlg->FileHeader().dwLength, 10u);
}

struct RefusedCase {
    const char* name;
    std::vector<uint8_t> bytes;
};

// The framed transfer would divide by an empty section's length, or wait forever for data a
// short file does not hold: such images are refused, with the failure message, before the
// begin frame goes out.
TEST_F(SelectionTest, FramedRefusesImagesItCannotFinish) {
    TestSection empty;
    empty.payload = {};
    TestSection truncated;
    truncated.payload = PatternBytes(64);
    // The header claims 100 bytes while only 64 follow it.
    truncated.lengthOverride = 100;
    const RefusedCase cases[] = {
        {"EmptySection", ImageBytes({empty})},
        {"FileEndsBeforeTheSection", ImageBytes({truncated})},
    };
    // One connection serves both cases, because a refusal leaves the session's step unchanged.
    Connect(SUPPORTED_ROW_1);
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the second case would also count the first one's messages.
        view.ClearEvents();
        TempImageFile image(c.bytes);
        view.QueueFileChoice(image.Path());
        const size_t writesBefore = platform->Device().Written().size();
        EXPECT_EQ(session->SelectFirmware(), FALSE);
        EXPECT_EQ(platform->Device().Written().size(), writesBefore);
        const auto messages = view.EventsOf("message");
        // The first message is the confirmation and the second the failure, so the refusal comes
        // after the user has agreed. The ASSERT also guards the index below.
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[1], "message\tTolvex Update v2.00\tFirmware update failure\n\tok");
        EXPECT_EQ(session->UpdateState(), UPDATE_STATE_FINISHED);
    }
}

}  // namespace
