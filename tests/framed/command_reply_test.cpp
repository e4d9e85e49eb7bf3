// The controller's frames as the host routes them: version replies, acknowledgements in each
// state, failure replies, and frames that are dropped.
#include <gtest/gtest.h>

#include <memory>

#include "app/update_dlg.h"
#include "base/little_endian.h"
#include "device/supported_devices.h"
#include "framed/frame_format.h"
#include "framed/framed_session.h"
#include "support/fake_hid_platform.h"
#include "support/recording_view.h"

namespace {

const std::string kCaption = "Tolvex Update v2.00";

class CommandReplyTest : public testing::Test {
protected:
    void SetUp() override {
        const SupportedDevice& row1 = g_SupportedDevices[SUPPORTED_ROW_1];
        platform->SetInterfaces({{"fake:row1", row1.VendorID, row1.ProductID}});
        ASSERT_EQ(dlg->Hid().FindDevice(), 1);
        ASSERT_EQ(dlg->Hid().OpenHid(), 1);
        NewSession();
        view.ClearEvents();
    }

    // A session of the dialog's, idle and not done, for the controller the search found.
    void NewSession(CFramedSession::Purpose purpose = CFramedSession::Purpose::Update) {
        session = std::make_unique<CFramedSession>(dlg->Hid(), *dlg, dlg->Identity(),
                                                   FramedControllerOf(dlg->Hid()), purpose);
    }

    // A frame as it stands in the session's receive buffer (g_RxReport) after its length byte.
    static std::vector<uint8_t> Frame(uint8_t type, std::vector<uint8_t> body) {
        std::vector<uint8_t> frame = {0x00, type, 0, 0};
        StoreLe16(&frame[2], static_cast<uint16_t>(body.size()));
        frame.insert(frame.end(), body.begin(), body.end());
        frame.resize(63, 0);
        return frame;
    }
    static std::vector<uint8_t> VersionReply(uint32_t version) {
        std::vector<uint8_t> body = {CMD_VERSION, 4, 0, 0, 0, 0, 0};
        StoreLe32(&body[3], version);
        return Frame(FT_COMMAND, body);
    }
    static std::vector<uint8_t> Reply(uint8_t command) { return Frame(FT_COMMAND, {command, 0, 0}); }

    void Dispatch(const std::vector<uint8_t>& frame) { session->DispatchFrame(frame.data(), 0); }

    std::shared_ptr<FakeHidPlatform> platform = std::make_shared<FakeHidPlatform>();
    RecordingView view;
    std::unique_ptr<CUpdateDlg> dlg = std::make_unique<CUpdateDlg>(platform, view);
    std::unique_ptr<CFramedSession> session;
};

struct CaptionCase {
    const char* name;
    uint32_t version;
    std::string caption;
};

TEST_F(CommandReplyTest, VersionReplySetsTheCaption) {
    const CaptionCase cases[] = {
        {"Release", 110, kCaption + "(GamePad V1.10)"},
        {"Beta", 0x0002006E, kCaption + "(GamePad V1.10 beta2)"},
        {"Zero", 0, kCaption + "(GamePad V0.00)"},
    };
    for (const CaptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        view.ClearEvents();
        Dispatch(VersionReply(c.version));
        EXPECT_EQ(dlg->Identity().version.load(), c.version);
        char log[64];
        std::snprintf(log, sizeof log, "L\tcur_devVersion 0x%x\n", c.version);
        EXPECT_EQ(view.Events(), (std::vector<std::string>{log, "caption\t" + c.caption}));
    }
}

TEST_F(CommandReplyTest, NoVersionShowsTheInstructionsAndKeepsTheCaption) {
    view.SetCaption("before");
    view.ClearEvents();
    Dispatch(VersionReply(0xFFFFFFFF));
    EXPECT_EQ(dlg->Identity().version.load(), 0xFFFFFFFFu);
    EXPECT_TRUE(view.EventsOf("caption").empty());
    const auto messages = view.EventsOf("message");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              "message\t" + kCaption +
                  "\t1. Hold down pair button and connect to PC via USB cable.\r\n\r\n2. Click "
                  "\"USB Update\" button and select firmware file.\tok");
}

// The reply after App_Serial: end frame, success message, done notice; then the state is idle
// again, so that a further reply steps nothing.
TEST_F(CommandReplyTest, AcknowledgementInStateThreeEndsTheUpdate) {
    session->SetUpdateState(UPDATE_STATE_FINISHED);
    Dispatch(Reply(CMD_ACK));
    const auto written = platform->Device().Written();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(written[0].begin() + 1, written[0].begin() + 7),
              (std::vector<uint8_t>{0x05, 0x00, 0x16, 0x01, 0x00, 0x02}));
    EXPECT_TRUE(session->Done());
    EXPECT_EQ(session->UpdateState(), UPDATE_STATE_IDLE);
    EXPECT_EQ(view.Events(), (std::vector<std::string>{
                                 "L\tSendFirmwarePacket cmd 2\n",
                                 "timer\tkill\t1",
                                 "L\tupdate ended: upgraded\n",
                                 "message\t" + kCaption + "\t\n Firmware upgraded! \n\tok",
                                 "notice\t1",
                                 "progress\t0",
                             }));
    view.ClearEvents();
    Dispatch(Reply(CMD_ACK));
    EXPECT_TRUE(view.Events().empty());
    EXPECT_EQ(platform->Device().Written().size(), 1u);
}

// Idle is where the dialog starts and where every update ends: a command 20 then (a stray one,
// a late one from an update that failed, one answering the update start) takes no step. Before,
// the start-up state was the finishing step's, and such a reply showed "Firmware upgraded!" with
// nothing sent.
TEST_F(CommandReplyTest, AcknowledgementWhileIdleStepsNothing) {
    session->SetUpdateState(UPDATE_STATE_IDLE);
    Dispatch(Reply(CMD_ACK));
    EXPECT_TRUE(view.Events().empty());
    EXPECT_TRUE(platform->Device().Written().empty());
    EXPECT_FALSE(session->Done());
}

TEST_F(CommandReplyTest, FailureRepliesStopWithTheMessage) {
    for (uint8_t command : {CMD_ERROR_21, CMD_ERROR_24}) {
        for (bool found : {true, false}) {
            SCOPED_TRACE(testing::Message() << "command " << int(command) << " found " << found);
            dlg->Hid().m_bDeviceFound = found ? 1 : 0;
            NewSession();
            session->SetUpdateState(UPDATE_STATE_SENDING);
            view.StartTimer(TIMER_TYPE80, TIMER_TYPE80_PERIOD_MS);
            view.ClearEvents();
            Dispatch(Reply(command));
            std::vector<std::string> expected = {
                "timer\tkill\t1",
                "message\t" + kCaption + "\tFirmware update failure\n\tok",
            };
            if (found) expected.push_back("button\t1");
            std::vector<std::string> shown = view.Events();
            std::erase_if(shown, [](const std::string& e) { return e.rfind("L\t", 0) == 0; });
            EXPECT_EQ(shown, expected);
            EXPECT_EQ(dlg->LastUpdateEnd(), UpdateEnd::Refused);
            EXPECT_TRUE(session->Done());
            EXPECT_EQ(session->UpdateState(), UPDATE_STATE_SENDING) << "the state is left as it was";
            EXPECT_FALSE(session->ImageFileOpen());
            EXPECT_TRUE(platform->Device().Written().empty());
        }
    }
}

TEST_F(CommandReplyTest, DroppedFrames) {
    session->SetUpdateState(UPDATE_STATE_FINISHED);
    std::vector<uint8_t> wrongMarker = Reply(CMD_ACK);
    wrongMarker[0] = 0x01;
    const std::vector<std::vector<uint8_t>> frames = {
        wrongMarker,
        Frame(4, {CMD_ACK, 0, 0}),   // type 4 is not a frame type the host routes
        Frame(0x33, {CMD_ACK, 0, 0}),
        Reply(7),                     // unknown command
        Reply(CMD_DATA),
    };
    for (const auto& frame : frames) {
        Dispatch(frame);
    }
    EXPECT_TRUE(view.Events().empty());
    EXPECT_TRUE(platform->Device().Written().empty());
    EXPECT_FALSE(session->Done());
}

// A verification id answers the update start only a worker sends. Read while none runs (by the
// start-up version query, as a garbled version reply once was), it used to open the file choice
// on the UI thread, whose confirmation would have sent a begin frame that nothing drove on.
TEST_F(CommandReplyTest, VerificationIdWithoutAnUpdateOpensNoFileChoice) {
    NewSession(CFramedSession::Purpose::Query);
    view.QueueFileChoice("/nonexistent/image.dat");
    Dispatch(Frame(FT_VERIFY_ID, std::vector<uint8_t>(VERIFY_ID_RECORD_SIZE, 0)));
    EXPECT_TRUE(view.EventsOf("choose").empty());
    EXPECT_TRUE(view.EventsOf("message").empty());
    EXPECT_TRUE(platform->Device().Written().empty());
    EXPECT_EQ(dlg->LastUpdateEnd(), UpdateEnd::None);
}

TEST_F(CommandReplyTest, AcknowledgementInAnUnknownStateIsDropped) {
    session->SetUpdateState(7);
    Dispatch(Reply(CMD_ACK));
    EXPECT_TRUE(view.Events().empty());
    EXPECT_TRUE(platform->Device().Written().empty());
}

}  // namespace
