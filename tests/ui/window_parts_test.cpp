// The window's pure parts: dialog units, the logic's texts and filters in
// Qt's forms, and the program's command line and version.
#include <gtest/gtest.h>

#include <QStringList>

#include <cstdio>

#include "text/texts.h"

#include "ui/qt/dialog_layout.h"
#include "ui/qt/display_text.h"
#include "ui/qt/update_app.h"

namespace {

struct MapCase {
    const char* name;
    DialogUnitRect rect;
    DialogBaseUnits units;
    QRect pixels;
};

class MapDialogRectTest : public testing::TestWithParam<MapCase> {};

TEST_P(MapDialogRectTest, RoundsHalvesAwayFromZero) {
    EXPECT_EQ(MapDialogRect(GetParam().rect, GetParam().units), GetParam().pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Rects, MapDialogRectTest,
    testing::Values(
        // 9-point SimSun at 96 dpi: 6 x 12 pixels; 7 * 6 / 4 = 10.5 and 7 * 12 / 8 = 10.5 round up.
        MapCase{"ClientSimSun", DLG_102_CLIENT, {6, 12}, QRect(0, 0, 366, 207)},
        MapCase{"ProgressSimSun", DLG_102_PROGRESS, {6, 12}, QRect(11, 11, 345, 21)},
        MapCase{"ButtonSimSun", DLG_102_USB_UPDATE, {6, 12}, QRect(11, 164, 345, 33)},
        MapCase{"NoticeSimSun", DLG_102_DONE_TEXT, {6, 12}, QRect(89, 137, 128, 18)},
        MapCase{"HintSimSun", DLG_102_HINT, {6, 12}, QRect(11, 38, 345, 83)},
        // 8 x 14: 25 * 14 / 8 = 43.75 rounds up, 55 * 14 / 8 = 96.25 down.
        MapCase{"HintWider", DLG_102_HINT, {8, 14}, QRect(14, 44, 460, 96)},
        MapCase{"Negative", {-7, -7, 0, 0}, {6, 12}, QRect(-11, -11, 0, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

struct FilterCase {
    const char* name;
    std::string filter;
    QString qt;
};

class FileFilterTest : public testing::TestWithParam<FilterCase> {};

TEST_P(FileFilterTest, LabelAndPatternInQtForm) {
    EXPECT_EQ(ToQtFileFilter(GetParam().filter), GetParam().qt);
}

INSTANTIATE_TEST_SUITE_P(
    Filters, FileFilterTest,
    testing::Values(
        // The logic's own filter: the label already carries its pattern.
        FilterCase{"LabelWithPattern", "File type(*.dat)|*.dat||", "File type(*.dat)"},
        FilterCase{"ChineseLabelWithPattern", "文件类型中显示的内容(*.dat)|*.dat||",
                   QString::fromUtf8("文件类型中显示的内容(*.dat)")},
        FilterCase{"PlainLabel", "Images|*.dat||", "Images (*.dat)"},
        FilterCase{"TwoEntriesAndAList", "Images|*.dat;*.bin|All|*.*||",
                   "Images (*.dat *.bin);;All (*.*)"},
        FilterCase{"EmptyLabelEndsTheList", "Images|*.dat||Ignored|*.x", "Images (*.dat)"},
        FilterCase{"Empty", "", ""},
        FilterCase{"LabelWithoutPattern", "Images", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DisplayTextTest, TableLineBreaksBecomeNewlines) {
    EXPECT_EQ(ToDisplayText("1. a\r\n\r\n2. b"), QStringLiteral("1. a\n\n2. b"));
    EXPECT_EQ(ToDisplayText("\n Firmware upgraded! \n"), QStringLiteral("\n Firmware upgraded! \n"));
    EXPECT_EQ(ToDisplayText("升级成功。"), QString::fromUtf8("升级成功。"));
}

// The rules are ParseWindowArguments' (tests/ui/common); here, what the Qt program adds: the
// program's name that Qt leaves first is not an argument, and a refusal shows the usage.
TEST(UpdateAppArgumentsTest, ProgramNameSkippedAndUsageAfterARefusal) {
    std::string error;
    const std::optional<UpdateAppOptions> options = ParseUpdateAppArguments(
        {QStringLiteral("tolvex-update"), QStringLiteral("--simulate=2"),
         QString::fromUtf8("/home/user/固件.dat")},
        &error);
    ASSERT_TRUE(options.has_value()) << error;
    EXPECT_EQ(options->simulate, "2");
    EXPECT_EQ(options->ignored, std::vector<std::string>{"/home/user/固件.dat"});

    EXPECT_FALSE(ParseUpdateAppArguments(
        {QStringLiteral("tolvex-update"), QStringLiteral("--simulate")}, &error));
    EXPECT_EQ(error.rfind("--simulate needs a row", 0), 0u) << error;
    EXPECT_NE(error.find("\n\nUsage: tolvex-update"), std::string::npos) << error;
}

// --version gives the project's version; the caption (string table entries 135 and 244) gives
// it as "vMAJOR.MM". A release that raises one and not the other shows two versions.
TEST(UpdateAppVersionTest, AgreesWithTheCaption) {
    EXPECT_EQ(UpdateAppVersion(), "tolvex-update " TOLVEX_VERSION);
    int major = -1, minor = -1;
    ASSERT_EQ(std::sscanf(TOLVEX_VERSION, "%d.%d", &major, &minor), 2) << TOLVEX_VERSION;
    char caption[64];
    std::snprintf(caption, sizeof caption, "Tolvex Update v%d.%02d", major, minor);
    EXPECT_EQ(LoadStringById(135), caption);
    EXPECT_EQ(LoadStringById(244), caption);
}

}  // namespace
