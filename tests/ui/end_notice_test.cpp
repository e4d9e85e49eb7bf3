// The notice line after an update that failed, of either protocol (the framed protocol's once its
// failure box is closed): the sentence for its cause in the wide place, the reset hint when the
// controller was already written to (the way into boot mode for a controller not in it), the bar
// back at 0, and all of it gone at the next click; every sentence fits its label in both
// languages.
#include <QFontMetrics>

#include <QProgressBar>

#include <algorithm>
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
        WatchBar();
        answerer.ChooseFile(image.Path());
        answerer.Press(QMessageBox::Ok);
        ASSERT_TRUE(ClickAndFinish());
    }

    // Keeps the highest position the bar stands at from now on (after Start).
    void WatchBar() {
        QObject::connect(Progress(), &QProgressBar::valueChanged,
                         [this](int value) { m_HighestBar = std::max(m_HighestBar, value); });
    }

    QRect WidePlace() const {
        return MapDialogRect(DLG_102_WIDE_NOTICE, BaseUnitsOf(window->font()));
    }
    QRect DonePlace() const {
        return MapDialogRect(DLG_102_DONE_TEXT, BaseUnitsOf(window->font()));
    }

    TempImageFile image{ImageBytes({kSection})};
    int m_HighestBar = 0;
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
    EXPECT_EQ(Progress()->value(), 0) << "the bar stood at " << m_HighestBar << " before";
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

const QString kBootModeHint =
    QStringLiteral("Hold down pair button and connect to PC via USB cable.");

// Ten data frames of the framed protocol, so that the bar has moved when a later one fails.
const TestSection kFramedSection{.version = 105, .address = 0x4000, .payload = PatternBytes(320, 7)};

struct FramedFailureCase {
    const char* name;
    int row;
    bool choosesFile;  // the controller answered the update start, so the file was chosen
    SimFramedSettings controller;
    std::vector<uint8_t> image;  // empty: kFramedSection's
    UpdateEnd end;
    int box;  // the failure box's text
    QString notice;
    const QString* hint;  // nullptr: the instructions stay
    bool barMoved;        // data had gone out before the failure
};

class FramedFailureTest : public EndNoticeTest,
                          public testing::WithParamInterface<FramedFailureCase> {};

TEST_P(FramedFailureTest, NoticeAndHintFollowTheFailureBox) {
    const FramedFailureCase& c = GetParam();
    framedSettings = c.controller;
    UpdateTimings timings;
    timings.transferSilenceLimitMs = 300;  // the product's bound is far longer than a test step
    platform->Controller(c.row).SetStalledWriteMs(200);
    Start(c.row, std::move(timings));
    WatchBar();
    TempImageFile file(c.image.empty() ? ImageBytes({kFramedSection}) : c.image);
    if (c.choosesFile) {
        answerer.ChooseFile(file.Path());
        answerer.Press(QMessageBox::Ok);
    }
    // The failure box is still open: the window shows no notice under it.
    bool noticeUnderBox = true;
    answerer.Press(QMessageBox::Ok, [&] { noticeUnderBox = Notice()->isVisible(); });
    ASSERT_TRUE(ClickAndFinish());

    ASSERT_EQ(window->Dlg().LastUpdateEnd(), c.end) << "the fault ends the update as intended";
    ASSERT_FALSE(answerer.Seen().empty());
    EXPECT_EQ(answerer.Seen().back().text, Text(c.box) + QStringLiteral("\n"));
    EXPECT_FALSE(noticeUnderBox);
    EXPECT_TRUE(Notice()->isVisible());
    EXPECT_EQ(Notice()->text(), c.notice);
    EXPECT_EQ(Notice()->geometry(), WidePlace());
    EXPECT_EQ(Hint()->text(), c.hint ? *c.hint : Text(TXT_INSTRUCTIONS));
    EXPECT_EQ(m_HighestBar > 0, c.barMoved) << m_HighestBar;
    EXPECT_EQ(Progress()->value(), 0);
}

SimFramedSettings FaultAt(SimFaultKind kind, const char* step, uint32_t nth) {
    return SimFramedSettings{.faults = {{kind, {step, nth}, 0}}};
}

std::vector<uint8_t> SectionLongerThanItsFile() {
    return ImageBytes({TestSection{
        .version = 105, .address = 0x4000, .payload = PatternBytes(64, 7), .lengthOverride = 4096}});
}

const QString kRefused = QStringLiteral("Update failed: the controller refused the update.");
const QString kNotSent = QStringLiteral("Update failed: data could not be sent to the controller.");

INSTANTIATE_TEST_SUITE_P(
    Causes, FramedFailureTest,
    testing::Values(
        // Five data frames of ten went out: the controller may hold half an image.
        FramedFailureCase{"Refused", 1, true, {.errorAtDataFrame = 5, .faults = {}}, {}, UpdateEnd::Refused,
                          TXT_UPDATE_FAILED, kRefused, &kResetHint, true},
        FramedFailureCase{"Silence", 1, true, {.silentFromDataFrame = 5, .faults = {}}, {}, UpdateEnd::NoAnswer,
                          TXT_UPDATE_FAILED,
                          QStringLiteral("Update failed: the controller stopped answering."),
                          &kResetHint, true},
        FramedFailureCase{"Removed", 1, true, FaultAt(SimFaultKind::UnplugAt, "data", 5), {},
                          UpdateEnd::Removed, TXT_UPDATE_FAILED,
                          QStringLiteral("Update failed: the controller was removed."),
                          &kResetHint, true},
        FramedFailureCase{"DataNotSent", 1, true, FaultAt(SimFaultKind::StallFrom, "data", 5), {},
                          UpdateEnd::WriteFailed, TXT_UPDATE_FAILED, kNotSent, &kResetHint, true},
        // App_Serial, the serial the controller verifies the image by, refused after the last
        // data frame.
        FramedFailureCase{"VerificationRefused", 1, true,
                          FaultAt(SimFaultKind::Refuse, "app-serial", 1), {}, UpdateEnd::Refused,
                          TXT_UPDATE_FAILED, kRefused, &kResetHint, true},
        // Nothing that changes the firmware went out: no reset needed.
        FramedFailureCase{"StartNotSent", 1, false,
                          FaultAt(SimFaultKind::StallFrom, "update-start", 1), {},
                          UpdateEnd::WriteFailed, TXT_UPDATE_FAILED, kNotSent, nullptr, false},
        FramedFailureCase{"SectionLongerThanTheFile", 1, true, {}, SectionLongerThanItsFile(),
                          UpdateEnd::ImageRefused, TXT_UPDATE_FAILED,
                          QStringLiteral("Update failed: the firmware file cannot be used."),
                          nullptr, false},
        // Row 2 takes no update outside boot mode; the hint says how to get there.
        FramedFailureCase{"NotInBootMode", 2, false, {}, {}, UpdateEnd::BootMode,
                          TXT_BOOT_MODE_FAILURE,
                          QStringLiteral("Update failed: put the controller in BOOT mode first."),
                          &kBootModeHint, false}),
    [](const auto& info) { return std::string(info.param.name); });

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
