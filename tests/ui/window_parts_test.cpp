// The window's pure parts: dialog units, the logic's texts and filters in
// Qt's forms, and the program's command line.
#include <gtest/gtest.h>

#include <QStringList>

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

struct ArgumentsCase {
    const char* name;
    QStringList arguments;  // after the program's name
    bool accepted;
    std::optional<std::string> simulate;
    std::string errorStart;  // of a refused command line
};

class ArgumentsTest : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(ArgumentsTest, OnlySimulateIsTaken) {
    const ArgumentsCase& c = GetParam();
    std::string error;
    const auto options =
        ParseUpdateAppArguments(QStringList{QStringLiteral("tolvex-update")} + c.arguments, &error);
    ASSERT_EQ(options.has_value(), c.accepted) << error;
    if (options) {
        EXPECT_EQ(options->simulate, c.simulate);
    } else {
        EXPECT_EQ(error.substr(0, c.errorStart.size()), c.errorStart);
        EXPECT_NE(error.find("Usage: tolvex-update"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, ArgumentsTest,
    testing::Values(
        ArgumentsCase{"None", {}, true, std::nullopt, ""},
        ArgumentsCase{"Row", {"--simulate", "1"}, true, "1", ""},
        ArgumentsCase{"RowWithSettings", {"--simulate=3,busy=2,revision=4"}, true, "3,busy=2,revision=4",
                      ""},
        ArgumentsCase{"NoRow", {"--simulate"}, false, std::nullopt, "--simulate needs a row"},
        ArgumentsCase{"UnknownRow", {"--simulate", "4"}, false, std::nullopt,
                      "Unknown simulated controller"},
        ArgumentsCase{"SettingOfAnotherRow", {"--simulate", "1,revision=3"}, false, std::nullopt,
                      "Setting 'revision' is not taken by sim:row1"},
        ArgumentsCase{"Twice", {"--simulate", "1", "--simulate", "2"}, false, std::nullopt,
                      "--simulate is given once"},
        ArgumentsCase{"AnyOtherArgument", {"firmware.dat"}, false, std::nullopt,
                      "Unknown argument 'firmware.dat'"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
