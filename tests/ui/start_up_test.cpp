// The window's start-up against each kind of controller, its texts in both languages, its icon
// and the template's layout.
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdlib>

#include "device/supported_devices.h"
#include "ui/qt/dialog_layout.h"
#include "ui/qt/resource_ids.h"
#include "window_fixture.h"

namespace {

const QString kCaption = QStringLiteral("Tolvex Update v2.00");

struct StartCase {
    const char* name;
    int row;  // 0: no controller
    bool buttonEnabled;
    QString caption;
    uint32_t devVersion;
    uint32_t versionQueries;  // rows 1 and 2
    uint32_t type80Frames;    // rows 1 and 2
};

class StartUpTest : public WindowTest, public testing::WithParamInterface<StartCase> {};

TEST_P(StartUpTest, ControlsCaptionAndFirstExchange) {
    const StartCase& c = GetParam();
    Start(c.row);

    EXPECT_EQ(Button()->isEnabled(), c.buttonEnabled);
    EXPECT_EQ(Caption(), c.caption);
    EXPECT_EQ(window->Dlg().Identity().version.load(), c.devVersion);
    EXPECT_EQ(Progress()->minimum(), 0);
    EXPECT_EQ(Progress()->maximum(), 100);
    EXPECT_EQ(Progress()->value(), 0);
    EXPECT_FALSE(Notice()->isVisible());
    EXPECT_EQ(Hint()->text(), Text(TXT_INSTRUCTIONS));
    EXPECT_EQ(Button()->text(), QStringLiteral("USB Update"));
    EXPECT_EQ(Notice()->text(), QStringLiteral("Firmware upgraded!"));
    EXPECT_EQ(window->Dlg().UpdateState(), UPDATE_STATE_IDLE) << "a command 20 now would step nothing";
    EXPECT_EQ(window->Dlg().StopFlag(), 1);
    EXPECT_FALSE(window->Dlg().WorkerRunning());
    if (framed) {
        EXPECT_EQ(framed->State().versionQueries, c.versionQueries);
        EXPECT_EQ(framed->State().type80Frames, c.type80Frames);
    }
    // The first search registered the notifications, also with no controller present.
    ASSERT_NE(Notifier(), nullptr);
    EXPECT_TRUE(Notifier()->isEnabled());
    EXPECT_TRUE(answerer.Seen().empty()) << "start-up asks nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StartUpTest,
    testing::Values(
        StartCase{"NoController", 0, false, kCaption, DEV_VERSION_PENDING, 0, 0},
        // The version reply put the version into the caption; start-up puts the plain one back.
        StartCase{"Row1VersionQuery", 1, true, kCaption, 110, 1, 0},
        StartCase{"Row2Type80FrameOnly", 2, true, kCaption, DEV_VERSION_PENDING, 0, 1},
        // Only the information query marks the caption as the device's, so it stays.
        StartCase{"Row3InformationInCaption", 3, true, kCaption + QStringLiteral(" (Fw v1.00 r1)"), 100,
                  0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, TemplateLayoutInDialogUnitsOfTheFont) {
    Start(0);
    const QFontInfo font(window->font());
    EXPECT_EQ(font.pointSize(), DIALOG_FONT_POINT_SIZE);
    EXPECT_FALSE(font.italic());
    // Under English the font database lists the families by their English names. The tests'
    // systems have a preferred family (scripts/install-deps), and also Simplified Chinese
    // families that are not preferred.
    EXPECT_TRUE(DialogFontFamilies().contains(font.family(), Qt::CaseInsensitive))
        << font.family().toStdString();
    EXPECT_TRUE(
        QFontDatabase::writingSystems(font.family()).contains(QFontDatabase::SimplifiedChinese));

    const DialogBaseUnits units = BaseUnitsOf(window->font());
    ASSERT_GT(units.x, 0);
    ASSERT_GT(units.y, 0);
    EXPECT_EQ(window->size(), MapDialogRect(DLG_102_CLIENT, units).size());
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "a modal frame does not resize";

    struct Control {
        QWidget* widget;
        DialogUnitRect rect;
        int id;
    };
    for (const Control& control : {Control{Progress(), DLG_102_PROGRESS, IDC_PROGRESS},
                                   Control{Button(), DLG_102_USB_UPDATE, IDC_USB_UPDATE},
                                   Control{Notice(), DLG_102_DONE_TEXT, IDC_DONE_TEXT},
                                   Control{Hint(), DLG_102_HINT, IDC_HINT}}) {
        SCOPED_TRACE(control.widget->objectName().toStdString());
        EXPECT_EQ(control.widget->geometry(), MapDialogRect(control.rect, units));
        EXPECT_EQ(control.widget->property(CONTROL_ID_PROPERTY).toInt(), control.id);
    }
    EXPECT_TRUE(Notice()->alignment() & Qt::AlignHCenter);
    EXPECT_TRUE(Hint()->alignment() & Qt::AlignLeft);
    EXPECT_TRUE(Hint()->wordWrap());
    EXPECT_FALSE(Progress()->isTextVisible());

    // Caption and close box only: the template has no minimise or maximise box.
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);
}

struct LocaleCase {
    const char* name;
    const char* locale;  // LANG and LC_ALL
    bool localisedNames;  // the font database names some families in Chinese
};

class DialogSizeLocaleTest : public WindowTest, public testing::WithParamInterface<LocaleCase> {};

// The font database names families in the interface language (under zh, WenQuanYi Micro Hei is
// listed as its Chinese name), and Chinese texts must not widen the dialog: the same font, so the
// same size as the English window here.
TEST_P(DialogSizeLocaleTest, SameSizeAsUnderEnglish) {
    Start(0);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LANGUAGE"));
    environment.insert(QStringLiteral("LANG"), QString::fromLatin1(GetParam().locale));
    environment.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(GetParam().locale));
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(QString::fromUtf8(TOLVEX_DIALOG_SIZE_PROBE), {});
    ASSERT_TRUE(probe.waitForFinished(kHangBoundMs)) << probe.errorString().toStdString();
    ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).trimmed().split(
        QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    const QString output = lines[0];
    // Without localised names in the database the Chinese case would prove nothing.
    EXPECT_EQ(lines[1].section(QLatin1Char(' '), 1).toInt() > 0, GetParam().localisedNames)
        << lines[1].toStdString();
    const QSize english = window->size();
    EXPECT_EQ(output.section(QLatin1Char(' '), 0, 0).toStdString(),
              QStringLiteral("%1x%2").arg(english.width()).arg(english.height()).toStdString())
        << "font " << output.section(QLatin1Char(' '), 1).toStdString() << ", English font "
        << QFontInfo(window->font()).family().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Locales, DialogSizeLocaleTest,
                         testing::Values(LocaleCase{"English", "C.UTF-8", false},
                                         LocaleCase{"ChinesePrc", "zh_CN.UTF-8", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, IconResource152InEverySize) {
    Start(0);
    const QIcon icon = window->windowIcon();
    ASSERT_FALSE(icon.isNull());
    for (int size : {32, 48, 128, 256}) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
        const QImage image = icon.pixmap(QSize(size, size)).toImage();
        EXPECT_EQ(image.size(), QSize(size, size));
        // Drawn, not blank: the tile's centre is opaque.
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255);
    }
}

// The texts of start-up come from the string table in the user's interface language.
struct LanguageCase {
    const char* name;
    const char* language;  // LANGUAGE
    const char* lang;      // LANG
    QString button;
    QString notice;
    QString hint;
};

class LanguageTest : public WindowTest, public testing::WithParamInterface<LanguageCase> {
protected:
    void SetUp() override {
        setenv("LANGUAGE", GetParam().language, 1);
        setenv("LANG", GetParam().lang, 1);
    }
    void TearDown() override {
        WindowTest::TearDown();
        unsetenv("LANGUAGE");
        setenv("LANG", "C.UTF-8", 1);
    }
};

TEST_P(LanguageTest, TextsFromTheStringTable) {
    const LanguageCase& c = GetParam();
    Start(0);
    EXPECT_EQ(Button()->text(), c.button);
    EXPECT_EQ(Notice()->text(), c.notice);
    EXPECT_EQ(Hint()->text(), c.hint);
    EXPECT_EQ(Caption(), kCaption);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, LanguageTest,
    testing::Values(
        LanguageCase{"English", "en_US", "en_US.UTF-8", QStringLiteral("USB Update"),
                     QStringLiteral("Firmware upgraded!"),
                     QStringLiteral("1. Hold down pair button and connect to PC via USB cable.\n\n"
                                    "2. Click \"USB Update\" button and select firmware file.")},
        LanguageCase{"ChinesePrc", "zh_CN", "zh_CN.UTF-8", QString::fromUtf8("USB 升级"),
                     QString::fromUtf8("升级成功。"),
                     QString::fromUtf8("1. 按住配对键并插入PC。\n\n2. 点击 USB 升级按钮，选择升级文件升级。")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
