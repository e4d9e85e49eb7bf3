// What happens while a worker runs: device notifications wait for its end, a click does not
// start a second one, and closing the window asks first, then stops the worker and waits for it.
#include <QApplication>

#include "device/supported_devices.h"
#include "support/image_builder.h"
#include "window_fixture.h"

namespace {

const QString kCaption = QStringLiteral("Tolvex Update v2.00");
const QString kStopPrompt = QStringLiteral("The new firmware is updating,and it is turned off");

TestSection Section(size_t length) {
    TestSection section;
    section.version = 105;
    section.address = 0x00004000;
    section.payload = PatternBytes(length, 9);
    return section;
}

class DuringUpdateTest : public WindowTest {
protected:
    // A framed update whose controller stops answering at its last data frame: the worker has
    // sent everything, enabled the button, and waits for a reply (up to the product's silence
    // bound, far longer than any test step).
    void StartWaitingFramedUpdate() {
        framedSettings.silentFromDataFrame = 2;
        Start(1);
        answerer.ChooseFile(image.Path());
        answerer.Press(QMessageBox::Ok);
        Click();
        ASSERT_TRUE(EventuallyTrue([&] { return framed->State().dataFrames == 2 && Button()->isEnabled(); }));
        ASSERT_TRUE(window->Dlg().WorkerRunning());
    }

    // A block update of blockImage, held by `gate` at its first pause (after the start request)
    // until the gate opens.
    void StartHeldBlockUpdate(PauseGate& gate) {
        Start(3, gate.Timings());
        answerer.ChooseFile(blockImage.Path());
        answerer.Press(QMessageBox::Ok);
        gate.Arm();
        Click();
        ASSERT_TRUE(EventuallyTrue([&] { return gate.Reached(); }));
    }

    TempImageFile image{ImageBytes({Section(64)})};
    TempImageFile blockImage{ImageBytes({Section(200)})};
};

TEST_F(DuringUpdateTest, NotificationsWaitForTheBlockUpdateToEnd) {
    PauseGate gate;
    Start(3, gate.Timings());
    answerer.ChooseFile(blockImage.Path());
    answerer.Press(QMessageBox::Ok);
    answerer.Press(QMessageBox::Ok);
    gate.Arm();
    QSignalSpy finished(window.get(), &CUpdateWindow::WorkerFinished);
    Click();
    ASSERT_TRUE(EventuallyTrue([&] { return gate.Reached(); })) << "held after the start request";

    // A row-1 controller comes in; a search now would re-point the device link at it, since the
    // table lists it before row 3.
    auto row1 = std::make_shared<CSimFramedModel>();
    platform->Controller(1).SetModel(row1);
    platform->Plug(1);
    ASSERT_TRUE(EventuallyTrue([&] { return !Notifier()->isEnabled(); })) << "deferred";
    EXPECT_EQ(window->Dlg().Hid().m_ConnectedDevice.Load(), g_SupportedDevices[SUPPORTED_ROW_3]);
    EXPECT_EQ(row1->State().versionQueries, 0u);
    EXPECT_FALSE(Button()->isEnabled());

    gate.Open();
    ASSERT_TRUE(finished.wait(kHangBoundMs));
    EXPECT_EQ(block->FlashBytes(0x4000, 200), Section(200).payload) << "the update was not disturbed";
    EXPECT_EQ(answerer.Seen().size(), 3u);
    // Then the arrival is delivered: the search finds row 1 and queries its version.
    EXPECT_TRUE(Notifier()->isEnabled());
    EXPECT_EQ(row1->State().versionQueries, 1u);
    EXPECT_EQ(Caption(), kCaption + QStringLiteral("(GamePad V1.10)"));
    EXPECT_TRUE(Button()->isEnabled());
}

TEST_F(DuringUpdateTest, ClickWhileTheWorkerWaitsStartsNoSecondOne) {
    StartWaitingFramedUpdate();
    // The worker started timer 1 from its own thread; it runs on the UI thread's event loop.
    EXPECT_EQ(TimerIntervals(), std::vector<int>{100});

    Click();
    Click();
    EXPECT_EQ(framed->State().updateStarts, 1u);
    EXPECT_TRUE(window->Dlg().WorkerRunning());
    EXPECT_EQ(answerer.Seen().size(), 2u) << "no second file dialog";

    // A removal during the update waits too: the button stays as the worker left it.
    platform->Unplug(2);  // not plugged: no event
    platform->Plug(3);
    ASSERT_TRUE(EventuallyTrue([&] { return !Notifier()->isEnabled(); }));
    EXPECT_EQ(window->Dlg().Hid().m_ConnectedDevice.Load(), g_SupportedDevices[SUPPORTED_ROW_1]);
}

struct CloseCase {
    const char* name;
    bool escape;  // else the close box
    QMessageBox::StandardButton answer;
};

class CloseDuringUpdateTest : public DuringUpdateTest, public testing::WithParamInterface<CloseCase> {
protected:
    void Close() {
        if (GetParam().escape) {
            QTest::keyClick(window.get(), Qt::Key_Escape);
        } else {
            window->close();
        }
    }
};

TEST_P(CloseDuringUpdateTest, AsksThenStopsAndWaitsOrKeepsRunning) {
    StartWaitingFramedUpdate();
    answerer.Press(GetParam().answer);
    Close();

    ASSERT_EQ(answerer.Seen().size(), 3u) << "file, confirmation, the stop prompt and nothing else";
    const SeenModal& prompt = answerer.Seen()[2];
    EXPECT_EQ(prompt.text, kStopPrompt);
    EXPECT_EQ(prompt.title, kCaption);
    EXPECT_EQ(prompt.buttons, (QStringList{"ok", "cancel"}));
    EXPECT_EQ(prompt.defaultButton, QStringLiteral("cancel")) << "Enter must not stop the flash";

    if (GetParam().answer == QMessageBox::Ok) {
        // Stopped and waited for before the close went on.
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(window->result(), QDialog::Rejected);
        EXPECT_FALSE(window->Dlg().WorkerRunning());
        EXPECT_FALSE(window->Dlg().WorkerJoinable());
        EXPECT_NE(log.Text().find("Exit Usb_UpdateThread\n"), std::string::npos);
        EXPECT_TRUE(TimerIntervals().empty());
        EXPECT_EQ(framed->State().endFrames, 0u);
    } else {
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->Dlg().WorkerRunning());
        EXPECT_EQ(window->Dlg().StopFlag(), 0);
        // Destroying the window now stops the worker and waits for it, serving its calls.
        window.reset();
        EXPECT_NE(log.Text().find("Exit Usb_UpdateThread\n"), std::string::npos);
        EXPECT_EQ(answerer.Seen().size(), 3u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CloseDuringUpdateTest,
    testing::Values(CloseCase{"CloseBoxOk", false, QMessageBox::Ok},
                    CloseCase{"CloseBoxCancel", false, QMessageBox::Cancel},
                    CloseCase{"EscapeOk", true, QMessageBox::Ok},
                    CloseCase{"EscapeCancel", true, QMessageBox::Cancel}),
    [](const auto& info) { return std::string(info.param.name); });

// Enter on the stop prompt is its default button, Cancel: a key pressed by habit leaves the update
// running, where a stop would leave the controller half written.
class EnterOnPromptTest : public DuringUpdateTest, public testing::WithParamInterface<Qt::Key> {};

TEST_P(EnterOnPromptTest, KeepsTheUpdate) {
    StartWaitingFramedUpdate();
    answerer.PressKey(GetParam());
    window->close();
    ASSERT_EQ(answerer.Seen().size(), 3u);
    EXPECT_EQ(answerer.Seen()[2].text, kStopPrompt);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->Dlg().WorkerRunning());
    EXPECT_EQ(window->Dlg().StopFlag(), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, EnterOnPromptTest, testing::Values(Qt::Key_Return, Qt::Key_Enter),
                         [](const auto& info) {
                             return std::string(info.param == Qt::Key_Return ? "Return" : "KeypadEnter");
                         });

// Every other box takes Enter as OK: the success message, the failure box, the confirmation.
TEST_F(DuringUpdateTest, OtherBoxesKeepOkAsTheirDefault) {
    framedSettings.errorAtDataFrame = 1;
    Start(1);
    answerer.ChooseFile(image.Path());
    answerer.Press(QMessageBox::Ok);
    answerer.Press(QMessageBox::Ok);
    ASSERT_TRUE(ClickAndFinish());
    ASSERT_EQ(answerer.Seen().size(), 3u);
    EXPECT_EQ(answerer.Seen()[1].defaultButton, QStringLiteral("ok")) << "the confirmation";
    EXPECT_EQ(answerer.Seen()[2].defaultButton, QStringLiteral("ok")) << "the failure box";
}

// The block driver is stopped only between its steps, if at all: the close waits for it, and
// whatever it still asks is answered without being shown.
TEST_F(DuringUpdateTest, CloseWaitsForABlockWorkerHeldAtAPause) {
    PauseGate gate;
    StartHeldBlockUpdate(gate);

    answerer.Press(QMessageBox::Ok, [&] { gate.Open(); });
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->Dlg().WorkerRunning());
    EXPECT_FALSE(window->Dlg().ImageFileOpen());
    EXPECT_EQ(answerer.Seen().size(), 3u) << "nothing shown after the prompt";
}

// The update ends while the stop prompt waits for the user: the prompt no longer says what is
// going on, so it goes as if answered Cancel, before anything the end shows, and the window
// stays with what the end left in it.
struct EndUnderPromptCase {
    const char* name;
    bool removed;  // else the update completes
    QString notice;
};

class EndUnderPromptTest : public DuringUpdateTest, public testing::WithParamInterface<EndUnderPromptCase> {
protected:
    bool StopPromptShown() const {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box != nullptr && box->isVisible() && box->text() == kStopPrompt) return true;
        }
        return false;
    }
};

TEST_P(EndUnderPromptTest, PromptClosedAsCancel) {
    PauseGate gate;
    StartHeldBlockUpdate(gate);

    // The prompt is left open; the update goes on to its end meanwhile.
    answerer.Leave([&] {
        if (GetParam().removed) platform->Unplug(3);
        gate.Open();
    });
    bool promptUnderSuccess = false;
    if (!GetParam().removed) {
        answerer.Press(QMessageBox::Ok, [&] { promptUnderSuccess = StopPromptShown(); });
    }
    window->close();

    EXPECT_FALSE(StopPromptShown());
    EXPECT_FALSE(promptUnderSuccess) << "the success message stacked over the stop prompt";
    EXPECT_TRUE(window->isVisible()) << "Cancel keeps the window";
    // The window has taken up the worker's end.
    ASSERT_TRUE(EventuallyTrue([&] { return !window->Dlg().WorkerJoinable(); }));
    const auto& seen = answerer.Seen();
    ASSERT_EQ(seen.size(), GetParam().removed ? 3u : 4u);
    EXPECT_EQ(seen[2].text, kStopPrompt);
    if (!GetParam().removed) {
        EXPECT_EQ(seen[3].text, QStringLiteral("\n Firmware upgraded! \n"));
        EXPECT_EQ(block->FlashBytes(0x4000, 200), Section(200).payload);
    }
    EXPECT_TRUE(Notice()->isVisible());
    EXPECT_EQ(Notice()->text(), GetParam().notice);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, EndUnderPromptTest,
    testing::Values(EndUnderPromptCase{"Upgraded", false, QStringLiteral("Firmware upgraded!")},
                    EndUnderPromptCase{"Removed", true,
                                       QStringLiteral("Update failed: the controller was removed.")}),
    [](const auto& info) { return std::string(info.param.name); });

struct IdleCloseCase {
    const char* name;
    bool escape;
};

class IdleCloseTest : public WindowTest, public testing::WithParamInterface<IdleCloseCase> {};

TEST_P(IdleCloseTest, EndsTheDialogWithoutAsking) {
    Start(1);
    if (GetParam().escape) {
        QTest::keyClick(window.get(), Qt::Key_Escape);
    } else {
        window->close();
    }
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->result(), QDialog::Rejected);
    EXPECT_TRUE(answerer.Seen().empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, IdleCloseTest,
                         testing::Values(IdleCloseCase{"CloseBox", false}, IdleCloseCase{"Escape", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
