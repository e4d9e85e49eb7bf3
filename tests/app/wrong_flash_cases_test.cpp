// Updates that used to end in "Firmware upgraded!" while the controller did not hold the image,
// or that could not be ended, and the controller behaviours that such cases depend on: each
// against the strict simulated controller, each checked with what the controller holds rather
// than with what the host believes it sent.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "text/texts.h"
#include "app/update_dlg.h"
#include "sim/sim_device_setup.h"
#include "support/image_builder.h"
#include "support/recording_view.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr uint32_t kBoundMs = 15000;

std::vector<uint8_t> OneSection(uint32_t version, size_t length, uint8_t seed) {
    TestSection section;
    section.version = version;
    section.address = 0x00001000;
    section.targetArea = 1;
    section.payload = PatternBytes(length, seed);
    return ImageBytes({section});
}

class WrongFlashTest : public testing::Test {
protected:
    // A controller as `--device` names it, a dialog through its start-up.
    void StartUp(const std::string& device, UpdateTimings timings = {}) {
        std::string error;
        const auto setup = ParseSimDeviceSetup(device, &error);
        ASSERT_TRUE(setup) << error;
        sim = CreateSimDevice(*setup);
        dlg = std::make_unique<CUpdateDlg>(sim.platform, view, std::move(timings));
        dlg->OnInitDialog();
        ASSERT_TRUE(view.ButtonEnabled());
    }

    bool WorkerEnds() {
        const bool ended = dlg->WaitForWorkerEnd(kBoundMs);
        dlg->JoinWorker();
        return ended;
    }

    // One whole update of `image`, confirmed; false when the worker did not end.
    bool UpdateWith(const std::vector<uint8_t>& image) {
        TempImageFile file(image);
        view.QueueFileChoice(file.Path());
        dlg->OnBnClickedUsbUpdate();
        return WorkerEnds();
    }

    bool SuccessShown() const {
        const std::string upgraded =
            "message\t" + LoadText(TXT_CAPTION) + "\t\n " + LoadText(TXT_UPGRADED) + " \n\tok";
        const auto messages = view.EventsOf("message");
        return std::find(messages.begin(), messages.end(), upgraded) != messages.end();
    }

    SimImageCheck Check(const std::vector<uint8_t>& image) const {
        return sim.block ? sim.block->CheckImage(image) : sim.framed->CheckImage(image);
    }

    SimDevice sim;
    RecordingView view;
    std::unique_ptr<CUpdateDlg> dlg;
};

// The image changes on disk once the user has confirmed it, while the controller erases: cut
// short (the block update used to send what was left and commit it) or replaced by another
// image (the framed update used to announce one and send the other). What the controller gets is
// what was confirmed.
TEST_F(WrongFlashTest, ImageChangedAfterTheConfirmationIsNotWhatIsSent) {
    struct Case {
        const char* name;
        const char* device;
        std::function<void(const std::string&)> change;
    };
    const std::vector<uint8_t> other = OneSection(0x71, 3000, 99);
    const Case cases[] = {
        {"BlockFileCutShort", "sim:row3,erase-ms=300",
         [](const std::string& path) { fs::resize_file(path, 28 + 100); }},
        {"BlockFileReplaced", "sim:row3,erase-ms=300",
         [&](const std::string& path) {
             std::ofstream(path, std::ios::binary | std::ios::trunc)
                 .write(reinterpret_cast<const char*>(other.data()),
                        static_cast<std::streamsize>(other.size()));
         }},
        {"FramedFileReplaced", "sim:row1,late=begin:300",
         [&](const std::string& path) {
             std::ofstream(path, std::ios::binary | std::ios::trunc)
                 .write(reinterpret_cast<const char*>(other.data()),
                        static_cast<std::streamsize>(other.size()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.ClearEvents();
        StartUp(c.device);
        const std::vector<uint8_t> confirmed = OneSection(0x70, 2000, 3);
        TempImageFile file(confirmed);
        view.QueueFileChoice(file.Path());
        dlg->OnBnClickedUsbUpdate();
        // The confirmation is in; the controller is busy with its erase or its begin frame.
        ASSERT_TRUE(view.WaitForEvent("message", 1, static_cast<int>(kBoundMs)));
        c.change(file.Path());
        ASSERT_TRUE(WorkerEnds());

        const SimImageCheck check = Check(confirmed);
        EXPECT_TRUE(check.holds) << check.Describe();
        EXPECT_TRUE(SuccessShown());
        EXPECT_FALSE(Check(other).holds);
        dlg.reset();
    }
}

// An update that failed on the silence bound leaves the controller's late command 20 behind.
// The next update used to take it in the finishing state or send a data chunk of the old image
// before any verification id; now a new worker starts idle and nothing moves before its own
// begin frame.
TEST_F(WrongFlashTest, LateAcknowledgementOfAFailedUpdateStepsNothingInTheNext) {
    // The first update's second chunk is answered 1000 ms late, after its silence bound of
    // 600 ms; the second update's verification id comes 500 ms after its start, so the stale
    // command 20 arrives while the second worker waits for it.
    UpdateTimings timings;
    timings.transferSilenceLimitMs = 600;
    StartUp("sim:row1,late=data.2:1000,late=update-start.2:500", timings);
    const std::vector<uint8_t> image = OneSection(0x70, 200, 3);
    TempImageFile file(image);
    view.QueueFileChoice(file.Path());
    dlg->OnBnClickedUsbUpdate();
    ASSERT_TRUE(WorkerEnds());
    EXPECT_EQ(dlg->LastUpdateEnd(), UpdateEnd::NoAnswer);
    EXPECT_FALSE(SuccessShown());

    // The second update runs while the late reply of the first is still on its way.
    const uint32_t dataBefore = sim.framed->State().dataFrames;
    view.QueueFileChoice(std::nullopt);  // the user cancels the file choice this time
    dlg->OnBnClickedUsbUpdate();
    ASSERT_TRUE(WorkerEnds());
    EXPECT_EQ(dlg->LastUpdateEnd(), UpdateEnd::Cancelled);
    EXPECT_EQ(sim.framed->State().dataFrames, dataBefore) << "no chunk without a begin frame";
    EXPECT_FALSE(SuccessShown());
}

// Two programs on one controller each took the other's answers for their own. An update now
// holds the controller: a second one ends at once, saying so, and sends nothing.
TEST_F(WrongFlashTest, SecondUpdaterFindsTheControllerInUse) {
    StartUp("sim:row3");
    HidError error = HidError::None;
    auto other = sim.platform->OpenWriteChannel(dlg->Hid().DevicePath(), &error);
    ASSERT_TRUE(other);
    ASSERT_EQ(other->TryLockExclusive(), HidError::None);

    const uint64_t requestsBefore = sim.block->State().requestCount;
    TempImageFile file(OneSection(0x70, 200, 3));
    view.QueueFileChoice(file.Path());
    dlg->OnBnClickedUsbUpdate();
    EXPECT_FALSE(dlg->WorkerRunning());
    EXPECT_EQ(dlg->LastUpdateEnd(), UpdateEnd::InUse);
    EXPECT_TRUE(view.EventsOf("choose").empty());
    EXPECT_EQ(sim.block->State().requestCount, requestsBefore);

    // The start-up query asks nothing of a controller another program holds either.
    dlg->QueryDeviceVersion();
    EXPECT_TRUE(dlg->QueryFoundControllerInUse());
    EXPECT_EQ(sim.block->State().requestCount, requestsBefore);

    other->UnlockExclusive();
    view.QueueFileChoice(file.Path());
    dlg->OnBnClickedUsbUpdate();
    ASSERT_TRUE(WorkerEnds());
    EXPECT_EQ(dlg->LastUpdateEnd(), UpdateEnd::Upgraded);
}

// A controller that answers every start busy used to hold the worker without limit, and a stop
// was looked at only between blocks; a stop now ends it within a second.
TEST_F(WrongFlashTest, StopEndsABusyStartWithinASecond) {
    StartUp("sim:row3,busy=100000");
    TempImageFile file(OneSection(0x70, 200, 3));
    view.QueueFileChoice(file.Path());
    dlg->OnBnClickedUsbUpdate();
    ASSERT_TRUE(sim.platform->Controller(3).Log().WaitForCount(SimDirection::Out, 4, kBoundMs))
        << "two information requests at start-up, then the start twice";
    const Clock::time_point stop = Clock::now();
    dlg->RequestStop();
    ASSERT_TRUE(WorkerEnds());
    EXPECT_LE(Clock::now() - stop, std::chrono::seconds(1));
    EXPECT_EQ(dlg->LastUpdateEnd(), UpdateEnd::Stopped);
    EXPECT_FALSE(SuccessShown());
}

// App_Serial and the commit word used to be stored whatever the flash held there: an image whose
// data covered them ended "Firmware upgraded!" over image bytes overwritten by App_Serial. They
// are now programmed as image data is, so such an image ends refused.
TEST_F(WrongFlashTest, ImageOverTheIdentityWordsEndsRefused) {
    // The image's data runs from 0x1000 to 0x11F4.
    const std::vector<uint8_t> image = OneSection(0x70, 500, 3);
    for (const char* device : {"sim:row3,serial-addr=0x1100", "sim:row3,version-addr=0x11F0"}) {
        SCOPED_TRACE(device);
        view.ClearEvents();
        StartUp(device);
        ASSERT_TRUE(UpdateWith(image));
        EXPECT_EQ(dlg->LastUpdateEnd(), UpdateEnd::Refused);
        EXPECT_FALSE(SuccessShown());
        EXPECT_FALSE(Check(image).holds) << Check(image).Describe();
        dlg.reset();
    }
}

// The same controller takes one update after another, as a real one does: each start erases the
// identity words the update before it programmed.
TEST_F(WrongFlashTest, TheSameControllerUpdatesTwiceInARow) {
    StartUp("sim:row3");
    for (const std::vector<uint8_t>& image : {OneSection(0x70, 500, 3), OneSection(0x71, 700, 4)}) {
        view.ClearEvents();
        ASSERT_TRUE(UpdateWith(image));
        EXPECT_EQ(dlg->LastUpdateEnd(), UpdateEnd::Upgraded);
        EXPECT_TRUE(Check(image).holds) << Check(image).Describe();
    }
}

// A controller busy for a while after a step (running from the flash it erases) takes no report
// meanwhile; an update whose writes wait less than the link's bound for it goes on as usual.
TEST_F(WrongFlashTest, AControllerHoldingAfterAStepIsWaitedFor) {
    const std::vector<uint8_t> image = OneSection(0x70, 500, 3);
    for (const char* device : {"sim:row3,hold=start:300", "sim:row3,hold=block.2:300",
                               "sim:row1,hold=begin:300", "sim:row1,hold=data.2:300"}) {
        SCOPED_TRACE(device);
        view.ClearEvents();
        StartUp(device);
        ASSERT_TRUE(UpdateWith(image));
        EXPECT_EQ(dlg->LastUpdateEnd(), UpdateEnd::Upgraded);
        EXPECT_TRUE(SuccessShown());
        const SimImageCheck check = Check(image);
        EXPECT_TRUE(check.holds && (sim.block || check.finished)) << check.Describe();
        dlg.reset();
    }
}

#ifndef _WIN32
// A FIFO as the image used to block the worker in open() for good, beyond any stop. (Windows
// has no FIFOs in its file system.)
TEST_F(WrongFlashTest, FifoAsTheImageIsRefusedAtOnce) {
    char folder[] = "/tmp/tolvex-fifo-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string fifo = std::string(folder) + "/image.dat";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    StartUp("sim:row3");
    view.QueueFileChoice(fifo);
    dlg->OnBnClickedUsbUpdate();
    ASSERT_TRUE(WorkerEnds());
    EXPECT_EQ(dlg->LastUpdateEnd(), UpdateEnd::ImageRefused);
    const auto log = view.EventsOf("L");
    EXPECT_NE(
        std::find(log.begin(), log.end(),
                  "L\tCannot read the image file '" + fifo + "': it is not a regular file.\n"),
        log.end());
    fs::remove_all(folder);
}
#endif

}  // namespace
