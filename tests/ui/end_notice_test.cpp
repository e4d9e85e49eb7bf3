// The notice line after an update that failed without a message box of its own: the sentence for
// its cause in the wide place, the reset hint when the controller was already written to, and
// both gone at the next click; every sentence fits its label in both languages.
#include <QFontMetrics>

#include <climits>

#include "app/update_end_notice.h"
#include "device/supported_devices.h"
#include "sim/sim_fault_plan.h"
#include "support/image_builder.h"
#include "support/locale_scope.h"
#include "ui/qt/dialog_layout.h"
#include "window_fixture.h"

namespace {

// Five blocks of the block protocol.
const TestSection kSection{.version = 105, .address = 0x4000, .payload = PatternBytes(200, 3)};

const QString kResetHint = QStringLiteral(
    "* If anything wrong. Hold START 8 seconds can reset controller. You can try to update "
    "firmware again");

class EndNoticeTest : public WindowTest {
protected:
    // A block update of a 200-byte image (five blocks) that ends as `fault` makes it end.
    void RunFailingUpdate(void (*fault)(SimBlockSettings&)) {
        fault(blockSettings);
        // A write the controller does not take fails after 200 ms, not the kernel's 5 s: each
        // of a block's tries waits that long.
        platform->Controller(3).SetStalledWriteMs(200);
        Start(3);
        answerer.ChooseFile(image.Path());
        answerer.Press(QMessageBox::Ok);
        ASSERT_TRUE(ClickAndFinish());
    }

    QRect WidePlace() const {
        return MapDialogRect(DLG_102_WIDE_NOTICE, BaseUnitsOf(window->font()));
    }
    QRect DonePlace() const {
        return MapDialogRect(DLG_102_DONE_TEXT, BaseUnitsOf(window->font()));
    }

    TempImageFile image{ImageBytes({kSection})};
};

void RefuseEveryBlock(SimBlockSettings& settings) {
    // Every repeat of the first block is refused as well.
    settings.refuseBlock = 1;
    settings.refuseTimes = 1000;
}

struct FailureCase {
    const char* name;
    void (*fault)(SimBlockSettings&);
    UpdateEnd end;
    QString notice;
};

class BlockFailureTest : public EndNoticeTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(BlockFailureTest, NoticeSaysWhyAndTheHintHowToRecover) {
    const FailureCase& c = GetParam();
    RunFailingUpdate(c.fault);
    ASSERT_EQ(window->Dlg().LastUpdateEnd(), c.end) << "the fault ends the update as intended";
    ASSERT_TRUE(window->Dlg().ControllerTouched());
    EXPECT_EQ(answerer.Seen().size(), 2u) << "file and confirmation: no failure box";

    EXPECT_TRUE(Notice()->isVisible());
    EXPECT_EQ(Notice()->text(), c.notice);
    EXPECT_EQ(Notice()->geometry(), WidePlace());
    EXPECT_TRUE(Notice()->wordWrap());
    // The section was started: the controller may hold half an image.
    EXPECT_EQ(Hint()->text(), kResetHint);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, BlockFailureTest,
    testing::Values(
        FailureCase{"Removed",
                    [](SimBlockSettings& s) {
                        s.faults = {{SimFaultKind::UnplugAt, {"block", 2}, 0}};
                    },
                    UpdateEnd::Removed,
                    QStringLiteral("Update failed: the controller was removed.")},
        FailureCase{"Refused", RefuseEveryBlock, UpdateEnd::Refused,
                    QStringLiteral("Update failed: the controller refused the update.")},
        FailureCase{"NoAnswer",
                    [](SimBlockSettings& s) {
                        s.faults = {{SimFaultKind::SilentFrom, {"block", 3}, 0}};
                    },
                    UpdateEnd::NoAnswer,
                    QStringLiteral("Update failed: the controller stopped answering.")},
        FailureCase{"WriteFailed",
                    [](SimBlockSettings& s) {
                        s.faults = {{SimFaultKind::StallFrom, {"commit", 1}, 0}};
                    },
                    UpdateEnd::WriteFailed,
                    QStringLiteral("Update failed: data could not be sent to the controller.")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EndNoticeTest, NextClickPutsTheDoneNoticeAndTheInstructionsBack) {
    RunFailingUpdate(RefuseEveryBlock);
    ASSERT_TRUE(Notice()->isVisible());

    // The next update, cancelled at the file choice: no failure, so no notice.
    answerer.CancelFile();
    ASSERT_TRUE(ClickAndFinish());
    EXPECT_FALSE(Notice()->isVisible());
    EXPECT_EQ(Hint()->text(), Text(TXT_INSTRUCTIONS));
    EXPECT_EQ(Notice()->text(), QStringLiteral("Firmware upgraded!"));
    EXPECT_EQ(Notice()->geometry(), DonePlace());
    EXPECT_FALSE(Notice()->wordWrap());

    // And one that succeeds shows the done notice where it always stood.
    block->SetSettings(SimBlockSettings{});
    answerer.ChooseFile(image.Path());
    answerer.Press(QMessageBox::Ok);
    answerer.Press(QMessageBox::Ok);
    ASSERT_TRUE(ClickAndFinish());
    EXPECT_TRUE(Notice()->isVisible());
    EXPECT_EQ(Notice()->text(), QStringLiteral("Firmware upgraded!"));
    EXPECT_EQ(Notice()->geometry(), DonePlace());
}

// An image whose sections do not fill the file is refused after the confirmation, before
// anything is sent: a notice, but no reset hint, since the controller still holds its firmware.
TEST_F(EndNoticeTest, RefusedImageLeavesTheInstructions) {
    std::vector<uint8_t> bytes = ImageBytes({kSection});
    bytes.resize(bytes.size() + 7, 0xA5);
    TempImageFile trailing(bytes);
    Start(3);
    answerer.ChooseFile(trailing.Path());
    answerer.Press(QMessageBox::Ok);
    ASSERT_TRUE(ClickAndFinish());
    ASSERT_EQ(window->Dlg().LastUpdateEnd(), UpdateEnd::ImageRefused);
    EXPECT_TRUE(Notice()->isVisible());
    EXPECT_EQ(Notice()->text(), QStringLiteral("Update failed: the firmware file cannot be used."));
    EXPECT_EQ(Hint()->text(), Text(TXT_INSTRUCTIONS));
}

// The framed protocol says so in its failure box: no notice on top.
TEST_F(EndNoticeTest, FailureBoxOfTheFramedProtocolIsTheOnlyWord) {
    framedSettings.errorAtDataFrame = 1;
    Start(1);
    answerer.ChooseFile(image.Path());
    answerer.Press(QMessageBox::Ok);
    answerer.Press(QMessageBox::Ok);  // "Firmware update failure"
    ASSERT_TRUE(ClickAndFinish());
    ASSERT_EQ(answerer.Seen().size(), 3u);
    EXPECT_EQ(answerer.Seen()[2].text, Text(TXT_UPDATE_FAILED) + QStringLiteral("\n"));
    EXPECT_FALSE(Notice()->isVisible());
    EXPECT_EQ(Hint()->text(), Text(TXT_INSTRUCTIONS));
}

struct FitCase {
    const char* name;
    const char* language;
    const char* lang;
};

class NoticeFitTest : public EndNoticeTest, public testing::WithParamInterface<FitCase> {
protected:
    void SetUp() override {
        m_Locale.emplace(GetParam().language, nullptr, nullptr, GetParam().lang);
    }
    void TearDown() override {
        EndNoticeTest::TearDown();
        m_Locale.reset();
    }

    // The text laid out as the label lays it out, in the label's width.
    static bool Fits(const QLabel* label, const QString& text) {
        const QFontMetrics metrics(label->font());
        const int flags =
            static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
        const QRect needed =
            metrics.boundingRect(QRect(0, 0, label->width(), INT_MAX), flags, text);
        return needed.width() <= label->width() && needed.height() <= label->height();
    }

    std::optional<LocaleScope> m_Locale;
};

TEST_P(NoticeFitTest, EverySentenceFitsItsLabel) {
    RunFailingUpdate(RefuseEveryBlock);
    ASSERT_TRUE(Notice()->isVisible());
    EXPECT_EQ(Notice()->text(), ToDisplayText(LoadNoticeText(NTC_REFUSED)))
        << "in the case's language";
    EXPECT_TRUE(Fits(Notice(), Notice()->text()));
    EXPECT_TRUE(Fits(Hint(), Hint()->text()));
    // The other sentences in the same place.
    for (int offset = 0; offset < NOTICE_TEXT_COUNT; ++offset) {
        if (offset == NTC_NO_ACCESS_FIX) {
            continue;  // the hint's, below
        }
        const QString text = ToDisplayText(LoadNoticeText(offset));
        EXPECT_TRUE(Fits(Notice(), text)) << text.toStdString();
    }
    const QString fix = ToDisplayText(UnopenableControllerNotice("/dev/hidraw15").hint);
    EXPECT_TRUE(Fits(Hint(), fix)) << fix.toStdString();
    // The check itself measures: a dozen sentences in a row do not fit.
    EXPECT_FALSE(Fits(Notice(), Notice()->text().repeated(12)));
}

INSTANTIATE_TEST_SUITE_P(Languages, NoticeFitTest,
                         testing::Values(FitCase{"English", "en_US", "en_US.UTF-8"},
                                         FitCase{"ChinesePrc", "zh_CN", "zh_CN.UTF-8"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
