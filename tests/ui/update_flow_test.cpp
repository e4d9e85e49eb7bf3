// Whole updates through the real window: a click, the file dialog and the message boxes
// answered by finding them, the worker's view calls carried out on the UI thread; device
// notifications from the simulated bus; a click that cannot open the device; timer 1.
#include <QDir>

#include <algorithm>

#include "block/block_packet.h"
#include "device/supported_devices.h"
#include "support/image_builder.h"
#include "window_fixture.h"

namespace {

const QString kCaption = QStringLiteral("Tolvex Update v2.00");

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

struct UpdateCase {
    const char* name;
    int row;
    QString confirmation;
};

class WholeUpdateTest : public WindowTest, public testing::WithParamInterface<UpdateCase> {};

TEST_P(WholeUpdateTest, ClickFileDialogConfirmationProgressAndSuccess) {
    const UpdateCase& c = GetParam();
    Start(c.row);
    const TestSection section = PatternSection(105, 300);
    TempImageFile image(ImageBytes({section}));

    std::vector<int> positions;
    QObject::connect(Progress(), &QProgressBar::valueChanged, [&](int value) { positions.push_back(value); });
    answerer.ChooseFile(image.Path());
    answerer.Press(QMessageBox::Ok);  // confirmation
    answerer.Press(QMessageBox::Ok);  // success
    ASSERT_TRUE(ClickAndFinish());

    const auto& seen = answerer.Seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].kind, SeenModal::File);
    EXPECT_EQ(seen[0].nameFilters, QStringList{QStringLiteral("File type(*.dat)")});
    EXPECT_EQ(seen[0].directory, QDir::currentPath());
    EXPECT_EQ(seen[1].text, c.confirmation);
    EXPECT_EQ(seen[1].buttons, (QStringList{"ok", "cancel"}));
    EXPECT_EQ(seen[2].text, QStringLiteral("\n Firmware upgraded! \n"));
    EXPECT_EQ(seen[2].buttons, QStringList{"ok"});
    for (const SeenModal& modal : seen) {
        EXPECT_TRUE(modal.onUiThread) << "a worker's dialog runs on the UI thread";
        EXPECT_TRUE(modal.modal);
        EXPECT_TRUE(modal.ownedByWindow);
        if (modal.kind == SeenModal::Message) {
            EXPECT_EQ(modal.title, kCaption);
        }
    }

    // The bar went up to the end and back to 0 with the notice; the button is back.
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(*std::max_element(positions.begin(), positions.end()), 100);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end() - 1));
    EXPECT_EQ(Progress()->value(), 0);
    EXPECT_TRUE(Notice()->isVisible());
    EXPECT_TRUE(Button()->isEnabled());
    EXPECT_FALSE(window->Dlg().WorkerJoinable()) << "the ended worker's thread is released";
    EXPECT_FALSE(window->Dlg().ImageFileOpen());

    if (c.row == 1) {
        EXPECT_EQ(framed->State().data,
                  std::vector<uint8_t>(section.payload.begin(), section.payload.end()));
        EXPECT_EQ(framed->State().endFrames, 1u);
    } else {
        EXPECT_EQ(block->FlashBytes(section.address, 300), section.payload);
        const auto requests = block->State().requests;
        EXPECT_EQ(requests.back().command, BLOCK_CMD_FINISH);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WholeUpdateTest,
    testing::Values(UpdateCase{"FramedRow1", 1, QStringLiteral("Fw 1.05 and current is 1.10\n")},
                    UpdateCase{"BlockRow3", 3, QStringLiteral("Fw 1.05 and current is 1.00\n")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, CancelledFileDialogEndsTheWorkerQuietly) {
    Start(1);
    answerer.CancelFile();
    ASSERT_TRUE(ClickAndFinish());
    EXPECT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(framed->State().beginFrames, 0u);
    EXPECT_TRUE(Button()->isEnabled());
    EXPECT_FALSE(Notice()->isVisible());
}

// Keys on the focused button click it as the mouse does; Enter does not end the dialog.
TEST_F(WindowTest, SpaceOrEnterOnTheButtonClicksIt) {
    Start(1);
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        SCOPED_TRACE(key);
        answerer.CancelFile();
        QSignalSpy finished(window.get(), &CUpdateWindow::WorkerFinished);
        QTest::keyClick(Button(), key);
        ASSERT_TRUE(finished.wait(kHangBoundMs));
        EXPECT_TRUE(window->isVisible());
    }
    EXPECT_EQ(framed->State().updateStarts, 2u);
}

TEST_F(WindowTest, BootModeMessageForRow2) {
    Start(2);
    answerer.Press(QMessageBox::Ok);
    ASSERT_TRUE(ClickAndFinish());
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].text,
              QStringLiteral("Firmware update failure, please handle work in BOOT mode\n"));
    EXPECT_EQ(framed->State().beginFrames, 0u);
}

// A message box without a caption of its own shows the application's name.
TEST_F(WindowTest, EmptyCaptionShowsTheApplicationName) {
    blockSettings.records[0].silent = true;
    answerer.Press(QMessageBox::Ok);
    Start(3);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].text, QStringLiteral("Get gamepad info error"));
    EXPECT_FALSE(QGuiApplication::applicationDisplayName().isEmpty());
    EXPECT_EQ(answerer.Seen()[0].title, QGuiApplication::applicationDisplayName());
    EXPECT_FALSE(Button()->isEnabled());
}

// Unplugging and plugging in through the simulated bus: its watch descriptor, the socket
// notifier, OnDeviceChange.
TEST_F(WindowTest, ArrivalAndRemovalNotifications) {
    Start(0);
    ASSERT_FALSE(Button()->isEnabled());

    framed = std::make_shared<CSimFramedModel>();
    platform->Controller(1).SetModel(framed);
    platform->Plug(1);
    ASSERT_TRUE(EventuallyTrue([&] { return Button()->isEnabled(); }));
    // The arrival's version query ran; its caption stays, as nothing replaces it afterwards.
    EXPECT_EQ(framed->State().versionQueries, 1u);
    EXPECT_EQ(Caption(), kCaption + QStringLiteral("(GamePad V1.10)"));
    EXPECT_EQ(window->Dlg().Identity().version.load(), 110u);

    log.Clear();
    platform->Unplug(1);
    ASSERT_TRUE(EventuallyTrue([&] { return !Button()->isEnabled(); }));
    EXPECT_EQ(Caption(), kCaption);
    EXPECT_EQ(log.Text(), "Tolvex Update v2.00") << "the caption, logged once without a line break";

    // Back again: a second arrival, a second query.
    platform->Plug(1);
    ASSERT_TRUE(EventuallyTrue([&] { return Button()->isEnabled(); }));
    EXPECT_EQ(framed->State().versionQueries, 2u);
}

TEST_F(WindowTest, RemovalOfAnotherDeviceKeepsTheController) {
    Start(1);
    log.Clear();
    platform->Plug(2);
    platform->Unplug(2);
    // One search per notification; both find row 1, which the table lists first.
    ASSERT_TRUE(EventuallyTrue([&] { return Occurrences(log.Text(), "m_DevicePath:sim:row1\n") == 2; }));
    EXPECT_TRUE(Button()->isEnabled());
    EXPECT_EQ(framed->State().versionQueries, 2u) << "start-up and the arrival queried row 1";
    EXPECT_EQ(Caption(), kCaption + QStringLiteral("(GamePad V1.10)")) << "the removal left it";
}

struct OpenFaultCase {
    const char* name;
    SimOpenFaults faults;
};

class OpenFaultTest : public WindowTest, public testing::WithParamInterface<OpenFaultCase> {};

TEST_P(OpenFaultTest, ClickThatCannotOpenHidesTheNoticeOnly) {
    Start(1);
    window->ShowDoneNotice(true);
    window->SetProgress(40);
    platform->Controller(1).SetOpenFaults(GetParam().faults);
    const uint32_t startsBefore = framed->State().updateStarts;

    Click();
    EXPECT_FALSE(Notice()->isVisible());
    EXPECT_TRUE(Button()->isEnabled()) << "the user can try again";
    EXPECT_EQ(Progress()->value(), 40);
    EXPECT_FALSE(window->Dlg().WorkerRunning());
    EXPECT_EQ(window->Dlg().StopFlag(), 1);
    EXPECT_EQ(framed->State().updateStarts, startsBefore);
    EXPECT_TRUE(answerer.Seen().empty());

    // Once the device opens again, the next click starts the update.
    platform->Controller(1).SetOpenFaults({});
    answerer.CancelFile();
    ASSERT_TRUE(ClickAndFinish());
    EXPECT_EQ(framed->State().updateStarts, startsBefore + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OpenFaultTest,
    testing::Values(OpenFaultCase{"WriteChannelDenied", {.writeOpen = HidError::AccessDenied}},
                    OpenFaultCase{"ReadChannelFails", {.readOpen = HidError::Io}}),
    [](const auto& info) { return std::string(info.param.name); });

// Timer 1 calls OnTimer(1): with a row-2 controller the type-80 frame goes out and the timer ends.
TEST_F(WindowTest, TimerOneSendsType80AndEnds) {
    Start(2);
    ASSERT_EQ(framed->State().type80Frames, 1u);
    window->StartTimer(TIMER_TYPE80, TIMER_TYPE80_PERIOD_MS);
    EXPECT_EQ(TimerIntervals(), std::vector<int>{100});
    ASSERT_TRUE(EventuallyTrue([&] { return framed->State().type80Frames == 2; }));
    EXPECT_TRUE(TimerIntervals().empty()) << "killed once the frame was sent";
}

TEST_F(WindowTest, TimerStartedAgainOrKilledThroughTheView) {
    Start(1);
    window->StartTimer(TIMER_TYPE80, 100);
    window->StartTimer(TIMER_TYPE80, 250);
    EXPECT_EQ(TimerIntervals(), std::vector<int>{250}) << "a second start replaces the first";
    window->KillTimer(TIMER_TYPE80);
    EXPECT_TRUE(TimerIntervals().empty());
}

// Positions beyond the range stand at its end, as the system's bar clamps them.
TEST_F(WindowTest, ProgressPositionsAreClampedToTheRange) {
    Start(0);
    for (const auto& [position, shown] : {std::pair{160u, 100}, {0u, 0}, {45u, 45}, {600u, 100}}) {
        window->SetProgress(position);
        EXPECT_EQ(Progress()->value(), shown) << position;
    }
    window->SetProgressRange(10, 20);
    window->SetProgress(5);
    EXPECT_EQ(Progress()->value(), 10);
}

}  // namespace
