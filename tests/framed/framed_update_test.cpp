// Whole framed updates against the simulated row-1 and row-2 controllers, driven as the window
// drives them: start-up, a click, the worker to its end.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/update_dlg.h"
#include "device/supported_devices.h"
#include "framed/frame_format.h"
#include "image/identity.h"
#include "sim/sim_framed_model.h"
#include "sim/sim_hid_platform.h"
#include "support/image_builder.h"
#include "support/recording_view.h"

namespace {

// Runs complete updates through the dialog against a simulated controller and checks both ends:
// the events the view recorded and the frames the model counted. Start plugs a controller in,
// builds the dialog, lets it do its start-up exchange and then drops the recorded events.
// RunUpdate queues a file, clicks and waits until the worker has ended and is joined, so results
// are read afterwards. Tests that act in the middle of a transfer click by hand, wait on the
// model's state and call WorkerEnds themselves. The model's counters still include start-up,
// whereas the view's events do not.
const std::string kCaption = "Tolvex Update v2.00";
constexpr int kBound = 10000;  // ms a test waits for the worker before it calls the run hung

class FramedUpdateTest : public testing::Test {
protected:
    // The model must be attached and plugged in before OnInitDialog, which already talks to the
    // controller: it sends the version query to row 1 and the type 80 frame to row 2. Events from
    // that exchange are cleared, so a test that needs them has to set the dialog up itself.
    void Start(int row, UpdateTimings timings = {}) {
        platform->Controller(row).SetModel(model);
        platform->Plug(row);
        dlg = std::make_unique<CUpdateDlg>(platform, view, std::move(timings));
        dlg->OnInitDialog();
        view.ClearEvents();
    }

    // A click with `image` chosen in the file dialog; returns when the worker has ended.
    void RunUpdate(const std::string& image) {
        view.QueueFileChoice(image);
        dlg->OnBnClickedUsbUpdate();
        ASSERT_TRUE(WorkerEnds());
    }

    // Joins after a timeout as well, but hands back the result of the wait, so a run over the
    // bound still fails its test.
    bool WorkerEnds() {
        const bool ended = dlg->WaitForWorkerEnd(kBound);
        dlg->JoinWorker();
        return ended;
    }

    std::vector<std::string> Log() const { return view.EventsOf("L"); }

    std::shared_ptr<CSimHidPlatform> platform = std::make_shared<CSimHidPlatform>();
    // The model can be exchanged between rounds of a test; Start passes whichever one is current
    // to the controller.
    std::shared_ptr<CSimFramedModel> model = std::make_shared<CSimFramedModel>();
    RecordingView view;
    // Declared last and so destroyed first, before the view it reports to.
    std::unique_ptr<CUpdateDlg> dlg;
};

// Gives the digits without padding, as the App_Serial log line does: 0 becomes 0x0 and 64 becomes
// 0x40.
std::string Hex8(uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", word);
    return text;
}

TEST_F(FramedUpdateTest, SixtyFourBytesStepByStep) {
    Start(1);
    const TestSection section = PatternSection(105, 64, 7);
    TempImageFile image(ImageBytes({section}));
    RunUpdate(image.Path());

    uint32_t zeros[3] = {0, 0, 0};
    uint32_t app[3];
    DeriveAppSerialWords(ShippedIdMaskTable(), zeros, app);  // a row-1 controller gives no serial: the words of zeros
    const std::vector<std::string> expected = {
        "notice\t0",
        "button\t0",
        "progress\t0",
        "L\tsend() is OK!\n",
        "L\tBytes Sent: 1\n",
        "L\t 44 Bytes received from sender\n",
        "L\tverification id OK\n",
        "choose\tFile type(*.dat)|*.dat||\t" + image.Path(),
        "message\t" + kCaption + "\tFw 1.05 and current is 1.10\n\tok",
        "L\tSendFirmwarePacket cmd 1\n",
        "L\tdesVersion is 105\n",
        "L\t 7 Bytes received from sender\n",
        "L\tWriteHid 39 btye sucessful\n",
        "L\tApplication serial 0x0 0x0 0x0\n",
        "L\tupdate file is 0x40\n",
        "timer\tstart\t1",
        "L\t 7 Bytes received from sender\n",
        "L\tWriteHid 39 btye sucessful\n",
        "L\t\nSET_FIRMWARE_DATA read_pos 32 offset 0x40\n\n",
        "progress\t100",
        "L\tSendFirmwarePacket cmd 6\n",
        "L\tApp_Serial " + Hex8(app[0]) + " " + Hex8(app[1]) + " " + Hex8(app[2]) + "\n",
        "L\tupdate successful\n",
        "button\t1",
        "L\t 7 Bytes received from sender\n",
        "L\tSendFirmwarePacket cmd 2\n",
        "timer\tkill\t1",
        "L\tupdate ended: upgraded\n",
        "message\t" + kCaption + "\t\n Firmware upgraded! \n\tok",
        "notice\t1",
        "progress\t0",
        "L\tm_DevicePath:sim:row1\n",
        "button\t1",
        "L\tExit Usb_UpdateThread\n",
    };
    EXPECT_EQ(view.Events(), expected);

    const SimFramedState state = model->State();
    EXPECT_EQ(state.begin.version, 105u);
    EXPECT_EQ(state.begin.address, 0x4000u);
    EXPECT_EQ(state.begin.length, 64u);
    EXPECT_EQ(state.data, section.payload);
    EXPECT_EQ(state.appSerialFrames, 1u);
    EXPECT_EQ(state.appSerial[0], app[0]);
    EXPECT_EQ(state.endFrames, 1u);
    EXPECT_EQ(state.recvFailedFrames, 0u);
    EXPECT_EQ(dlg->UpdateState(), UPDATE_STATE_IDLE);
    EXPECT_FALSE(dlg->ImageFileOpen());
}

struct ChunkCase {
    const char* name;
    size_t length;
    std::vector<uint8_t> trailer;   // bytes behind the section in the file
    std::vector<std::string> progress;  // positions after the click's 0, up to the reset
    // Image bytes that reach the controller, which can be more than the section's length: a
    // 40-byte section with data behind it sends 64.
    size_t bytesSent;
};

class ChunkTest : public FramedUpdateTest, public testing::WithParamInterface<ChunkCase> {};

// Chunks are never cut at the section's end: every read asks for 32 bytes, and at least two
// chunks go out, taking bytes from behind the section when the file has them.
TEST_P(ChunkTest, ProgressAndBytesOnTheWire) {
    const ChunkCase& c = GetParam();
    Start(1);
    const TestSection section = PatternSection(0x0001006E, c.length, 7);
    const std::vector<uint8_t> bytes = ImageBytes({section}, c.trailer);
    TempImageFile image(bytes);
    RunUpdate(image.Path());

    std::vector<std::string> progress = view.EventsOf("progress");
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.front(), "progress\t0");
    EXPECT_EQ(progress.back(), "progress\t0");
    EXPECT_EQ(std::vector<std::string>(progress.begin() + 1, progress.end() - 1), c.progress);
    EXPECT_EQ(dlg->BytesSent(), c.bytesSent);
    const std::vector<uint8_t> sent(bytes.begin() + 28, bytes.begin() + 28 + static_cast<long>(c.bytesSent));
    EXPECT_EQ(model->State().data, sent);
    EXPECT_EQ(model->State().endFrames, 1u);
}

// Positions are bytes sent * 100 / section length, rounded down, and the first chunk shows none.
// For 70 bytes, 64 sent give 91 and the 6 left give 100. For 40, two full chunks give 64 * 100 /
// 40 = 160. For 32, the second chunk is empty and the bar shows 100. For 10 with 50 behind it, the
// second read finds 28 bytes, and 60 sent give 600.
const ChunkCase kChunkCases[] = {
    {"SeventyInANinetyEightByteFile", 70, {}, {"progress\t91", "progress\t100"}, 70},
    {"FortyWithTrailingBytes", 40, PatternBytes(100, 99), {"progress\t160"}, 64},
    {"ThirtyTwoEndsWithAnEmptyChunk", 32, {}, {"progress\t100"}, 32},
    {"TenWithTrailingBytesUpToTheEnd", 10, PatternBytes(50, 3), {"progress\t600"}, 60},
};

INSTANTIATE_TEST_SUITE_P(Images, ChunkTest, testing::ValuesIn(kChunkCases),
                         [](const auto& info) { return std::string(info.param.name); });

// 320 chunks but 100 positions: every hand-over to the view is a round trip to its UI thread, so
// only a position that moves goes out, and the bar still ends full and is reset afterwards.
TEST_F(FramedUpdateTest, ProgressReachesTheViewOnlyWhenItMoves) {
    Start(1);
    TempImageFile image(ImageBytes({PatternSection(0x0001006E, 320 * 32, 7)}));
    RunUpdate(image.Path());
    ASSERT_EQ(model->State().endFrames, 1u);

    std::vector<uint32_t> positions;
    for (const std::string& event : view.EventsOf("progress")) {
        positions.push_back(static_cast<uint32_t>(std::stoul(event.substr(event.find('\t') + 1))));
    }
    ASSERT_EQ(positions.size(), 102u) << "the click's 0, 1 to 100, the reset";
    EXPECT_EQ(positions.front(), 0u);
    EXPECT_EQ(positions[positions.size() - 2], 100u);
    EXPECT_EQ(positions.back(), 0u);
    // Entry 100 is 100 and these 99 steps go up by one, so entry 1 has to be 1; the last entry,
    // the reset, stays out of the loop.
    for (size_t i = 2; i + 1 < positions.size(); ++i) {
        EXPECT_EQ(positions[i], positions[i - 1] + 1) << "at " << i;
    }
}

TEST_F(FramedUpdateTest, FailureReplyInStateTwo) {
    // The controller's own numbers for its two error replies, not the host's constants: a wrong
    // constant on the host must fail here rather than be sent back to it.
    for (uint8_t command : {uint8_t{21}, uint8_t{24}}) {
        SCOPED_TRACE(int(command));
        SimFramedSettings settings;
        settings.errorAtDataFrame = 2;
        settings.errorCommand = command;
        model = std::make_shared<CSimFramedModel>(settings);
        platform = std::make_shared<CSimHidPlatform>();
        Start(1);
        TempImageFile image(ImageBytes({PatternSection(105, 200, 7)}));
        RunUpdate(image.Path());

        const auto messages = view.EventsOf("message");
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[1], "message\t" + kCaption + "\tFirmware update failure\n\tok");
        EXPECT_FALSE(view.TimerRunning(TIMER_TYPE80));
        EXPECT_FALSE(dlg->ImageFileOpen());
        EXPECT_EQ(model->State().endFrames, 0u);
        EXPECT_EQ(model->State().dataFrames, 2u) << "nothing more after the failure";
        EXPECT_TRUE(view.ButtonEnabled()) << "the controller is still there";
        dlg.reset();
    }
}

TEST_F(FramedUpdateTest, CancelInTheFileChoiceOrTheConfirmation) {
    Start(1);
    dlg->OnBnClickedUsbUpdate();  // no file queued: the dialog is cancelled
    ASSERT_TRUE(WorkerEnds());
    EXPECT_EQ(model->State().beginFrames, 0u);
    EXPECT_TRUE(view.EventsOf("message").empty());
    EXPECT_TRUE(view.ButtonEnabled());

    view.ClearEvents();
    TempImageFile image(ImageBytes({PatternSection(105, 64, 7)}));
    // Answers the version confirmation, which comes after the file choice and before the begin
    // frame.
    view.QueueAnswer(MessageBoxAnswer::Cancel);
    RunUpdate(image.Path());
    EXPECT_EQ(model->State().beginFrames, 0u);
    const auto log = Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "L\tMessageBox == IDCANCEL\n"), log.end());
    EXPECT_TRUE(view.ButtonEnabled());
    // Both cancelled clicks had already sent the update start: the file choice opens after the
    // controller's verification id has arrived.
    EXPECT_EQ(model->State().updateStarts, 2u);
}

TEST_F(FramedUpdateTest, RowTwoGetsTheType80FrameAndTheBootModeMessage) {
    SimFramedSettings settings;
    settings.serial = {0x11111111, 0x22222222, 0x3333333F};
    settings.loggedWords = {0xA, 0xB, 0xC};
    settings.firmwareType = 7;
    model->SetSettings(settings);
    Start(2);
    EXPECT_EQ(model->State().type80Frames, 1u) << "sent at start-up";
    EXPECT_EQ(model->State().versionQueries, 0u);

    TempImageFile image(ImageBytes({PatternSection(105, 64, 7)}));
    RunUpdate(image.Path());
    EXPECT_EQ(dlg->Identity().devSerial[0], 0x11111111u);
    EXPECT_EQ(dlg->Identity().devSerial[2], 0x3333333Fu);
    const std::string boot = "Firmware update failure, please handle work in BOOT mode\n";
    const auto log = Log();
    const std::vector<std::string> expectedLog = {
        "L\tsend() is OK!\n",
        "L\tBytes Sent: 1\n",
        "L\t 44 Bytes received from sender\n",
        "L\tfirmware type 7\n",
        "L\tserial 11111111 22222222 3333333f\n",
        "L\tserial a b c\n",
        "L\tverification id OK\n",
        "L\tupdate ended: boot mode needed\n",
        "L\t" + boot,
        "L\tm_DevicePath:sim:row2\n",
        "L\tExit Usb_UpdateThread\n",
    };
    EXPECT_EQ(log, expectedLog);
    EXPECT_EQ(view.EventsOf("message"),
              std::vector<std::string>{"message\t" + kCaption + "\t" + boot + "\tok"});
    EXPECT_TRUE(view.EventsOf("choose").empty()) << "no file choice for a row-2 controller";
    EXPECT_EQ(model->State().beginFrames, 0u);
}

// The worker answers every read that brought nothing with one read-failed frame, and gives up
// once the controller has let the update stand for the silence bound.
TEST_F(FramedUpdateTest, SilentControllerEndsWithTheFailureMessage) {
    SimFramedSettings settings;
    // The start-up query is still answered; the reply to the update start is what stays away.
    settings.skipVerificationId = true;
    model->SetSettings(settings);
    UpdateTimings timings;
    timings.transferSilenceLimitMs = 700;
    Start(1, timings);
    TempImageFile image(ImageBytes({PatternSection(105, 64, 7)}));
    RunUpdate(image.Path());

    const auto log = Log();
    const size_t failedReads =
        std::count(log.begin(), log.end(), "L\trecv() failed with error code 0x102\n");
    EXPECT_GE(failedReads, 2u);
    // failedReads comes from events recorded after Start, while the model has counted from the
    // beginning, so this also requires a start-up without failed reads.
    EXPECT_EQ(model->State().recvFailedFrames, failedReads);
    EXPECT_NE(std::find(log.begin(), log.end(), "L\tUsb_UpdateThread: no progress for 700 ms\n"),
              log.end());
    EXPECT_EQ(view.EventsOf("message"),
              std::vector<std::string>{"message\t" + kCaption + "\tFirmware update failure\n\tok"});
    EXPECT_TRUE(view.ButtonEnabled());
}

TEST_F(FramedUpdateTest, EveryFailedReadIsFollowedByOneReadFailedFrame) {
    SimFramedSettings settings;
    settings.skipVerificationId = true;
    model->SetSettings(settings);
    UpdateTimings timings;
    timings.transferSilenceLimitMs = 500;
    Start(1, timings);
    // Drops the start-up traffic, so that entry 0 of the outgoing reports is the update start.
    platform->Controller(1).Log().Clear();
    TempImageFile image(ImageBytes({PatternSection(105, 64, 7)}));
    RunUpdate(image.Path());

    // On the wire: the start frame, then nothing but read-failed frames, one per failed read.
    const auto out = platform->Controller(1).Log().Reports(SimDirection::Out);
    ASSERT_GE(out.size(), 2u);
    const std::vector<uint8_t> readFailed = {0x81, 0x05, 0x00, 0x1D, 0x01, 0x00, 0x00};
    for (size_t i = 1; i < out.size(); ++i) {
        EXPECT_TRUE(std::equal(readFailed.begin(), readFailed.end(), out[i].begin())) << i;
    }
    const auto log = Log();
    EXPECT_EQ(out.size() - 1,
              static_cast<size_t>(std::count(log.begin(), log.end(),
                                             "L\trecv() failed with error code 0x102\n")));
}

TEST_F(FramedUpdateTest, ControllerUnpluggedMidTransfer) {
    Start(1);
    // Start, begin, then the fourth data frame: the controller drops off the bus after it.
    platform->Controller(1).UnplugAfterOutputReports(6);
    TempImageFile image(ImageBytes({PatternSection(105, 640, 7)}));
    RunUpdate(image.Path());

    const auto log = Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "L\tUsb_UpdateThread: controller removed\n"),
              log.end());
    const auto messages = view.EventsOf("message");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], "message\t" + kCaption + "\tFirmware update failure\n\tok");
    EXPECT_FALSE(dlg->ImageFileOpen());
    EXPECT_FALSE(view.ButtonEnabled()) << "no controller left after the update";
    EXPECT_FALSE(view.TimerRunning(TIMER_TYPE80));
}

// The image is read once, when it is chosen: cut short or replaced on disk before the data went
// out, the controller still gets exactly the bytes the user confirmed. Before, the begin frame
// described the chosen file and the data came from whatever the path held later.
TEST_F(FramedUpdateTest, ImageChangedAfterTheChoiceIsNotWhatIsSent) {
    Start(1);
    platform->Controller(1).SetReplyDelayMs(400);
    const TestSection section = PatternSection(105, 100, 7);
    TempImageFile image(ImageBytes({section}));
    view.QueueFileChoice(image.Path());
    dlg->OnBnClickedUsbUpdate();
    ASSERT_TRUE(model->WaitForState([](const SimFramedState& s) { return s.beginFrames == 1; },
                                    kBound));
    std::filesystem::resize_file(image.Path(), 28 + 20);
    ASSERT_TRUE(WorkerEnds());

    EXPECT_EQ(view.EventsOf("message").back(),
              "message\t" + kCaption + "\t\n Firmware upgraded! \n\tok");
    const SimFramedState state = model->State();
    ASSERT_GE(state.data.size(), section.payload.size());
    EXPECT_TRUE(std::equal(section.payload.begin(), section.payload.end(), state.data.begin()));
    EXPECT_EQ(state.endFrames, 1u);
    EXPECT_FALSE(dlg->ImageFileOpen());
}

TEST_F(FramedUpdateTest, SecondClickWhileTheWorkerRunsIsIgnored) {
    Start(1);
    platform->Controller(1).SetReplyDelayMs(50);
    TempImageFile image(ImageBytes({PatternSection(105, 640, 7)}));
    view.QueueFileChoice(image.Path());
    dlg->OnBnClickedUsbUpdate();
    ASSERT_TRUE(model->WaitForState([](const SimFramedState& s) { return s.dataFrames >= 2; },
                                    kBound));
    dlg->OnBnClickedUsbUpdate();
    // A row-3 controller arriving mid-update must neither be queried on the worker's channel
    // nor switch the connected row under the transfer.
    platform->Controller(3).SetModel(nullptr);
    platform->Plug(3);
    const size_t searchesBefore = view.EventsOf("L").size();
    dlg->OnDeviceChange(DBT_DEVICEARRIVAL, 0);
    dlg->OnDeviceChange(DBT_DEVNODES_CHANGED, 0);
    const auto log = view.EventsOf("L");
    EXPECT_EQ(std::count(log.begin() + static_cast<long>(searchesBefore), log.end(),
                         "L\tm_DevicePath:sim:row1\n"),
              0)
        << "no search while the worker owns the link";
    EXPECT_EQ(dlg->Hid().m_ConnectedDevice.Load(), g_SupportedDevices[SUPPORTED_ROW_1]);
    ASSERT_TRUE(WorkerEnds());
    EXPECT_EQ(model->State().updateStarts, 1u);
    EXPECT_EQ(model->State().versionQueries, 1u) << "only the start-up query";
    EXPECT_EQ(model->State().endFrames, 1u);
    EXPECT_EQ(model->State().data, PatternSection(105, 640, 7).payload);
}

TEST_F(FramedUpdateTest, VersionQueryGivesUpOnASilentController) {
    SimFramedSettings settings;
    settings.silent = true;
    model->SetSettings(settings);
    UpdateTimings timings;
    timings.versionQueryLimitMs = 500;
    platform->Controller(1).SetModel(model);
    platform->Plug(1);
    dlg = std::make_unique<CUpdateDlg>(platform, view, timings);
    dlg->OnInitDialog();
    EXPECT_EQ(dlg->Identity().version.load(), DEV_VERSION_PENDING);
    const auto log = Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "L\tQueryDeviceVersion: no version reply in 500 ms\n"),
              log.end());
    EXPECT_EQ(model->State().recvFailedFrames,
              static_cast<uint32_t>(std::count(log.begin(), log.end(),
                                               "L\trecv() failed with error code 0x102\n")));
    EXPECT_TRUE(view.ButtonEnabled());
    EXPECT_EQ(view.Caption(), kCaption);
}

TEST_F(FramedUpdateTest, StartUpCaptionIsPlainAndALaterArrivalKeepsTheVersion) {
    Start(1);
    EXPECT_EQ(view.Caption(), kCaption) << "start-up replaces the version caption";
    EXPECT_EQ(dlg->Identity().version.load(), 110u);
    platform->Unplug(1);
    dlg->OnDeviceChange(DBT_DEVICEREMOVECOMPLETE, 0);
    EXPECT_FALSE(view.ButtonEnabled());
    platform->Plug(1);
    dlg->OnDeviceChange(DBT_DEVICEARRIVAL, 0);
    EXPECT_TRUE(view.ButtonEnabled());
    EXPECT_EQ(view.Caption(), kCaption + "(GamePad V1.10)");
}

}  // namespace
