// The window's pure parts: dialog units, the logic's texts and filters in
// Qt's forms, and the program's command line and version.
#include <gtest/gtest.h>

#include <QStringList>

#include <cstdio>

#include "app/texts.h"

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
    UpdateAppAction action;
    std::optional<std::string> simulate;
    QStringList ignored;
    std::string errorStart;  // of a refused command line
};

class ArgumentsTest : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(ArgumentsTest, SimulateHelpAndVersionTakenTheRestIgnored) {
    const ArgumentsCase& c = GetParam();
    std::string error;
    const auto options =
        ParseUpdateAppArguments(QStringList{QStringLiteral("tolvex-update")} + c.arguments, &error);
    ASSERT_EQ(options.has_value(), c.accepted) << error;
    if (options) {
        EXPECT_EQ(options->action, c.action);
        EXPECT_EQ(options->simulate, c.simulate);
        EXPECT_EQ(options->ignored, c.ignored);
    } else {
        EXPECT_EQ(error.substr(0, c.errorStart.size()), c.errorStart);
        EXPECT_NE(error.find("Usage: tolvex-update"), std::string::npos);
    }
}

constexpr UpdateAppAction kOpen = UpdateAppAction::kOpenWindow;
constexpr UpdateAppAction kHelp = UpdateAppAction::kShowHelp;
constexpr UpdateAppAction kVersion = UpdateAppAction::kShowVersion;

INSTANTIATE_TEST_SUITE_P(
    CommandLines, ArgumentsTest,
    testing::Values(
        ArgumentsCase{"None", {}, true, kOpen, std::nullopt, {}, ""},
        ArgumentsCase{"Row", {"--simulate", "1"}, true, kOpen, "1", {}, ""},
        ArgumentsCase{"RowWithSettings", {"--simulate=3,busy=2,revision=4"}, true, kOpen,
                      "3,busy=2,revision=4", {}, ""},
        ArgumentsCase{"NoRow", {"--simulate"}, false, kOpen, std::nullopt, {}, "--simulate needs a row"},
        ArgumentsCase{"UnknownRow", {"--simulate", "4"}, false, kOpen, std::nullopt, {},
                      "Unknown simulated controller"},
        ArgumentsCase{"SettingOfAnotherRow", {"--simulate", "1,revision=3"}, false, kOpen, std::nullopt,
                      {}, "Setting 'revision' is not taken by sim:row1"},
        ArgumentsCase{"Twice", {"--simulate", "1", "--simulate", "2"}, false, kOpen, std::nullopt, {},
                      "--simulate is given once"},
        ArgumentsCase{"Help", {"--help"}, true, kHelp, std::nullopt, {}, ""},
        ArgumentsCase{"HelpShort", {"-h"}, true, kHelp, std::nullopt, {}, ""},
        ArgumentsCase{"Version", {"--version"}, true, kVersion, std::nullopt, {}, ""},
        // The first of them decides; what follows is not even read, a wrong --simulate included.
        ArgumentsCase{"HelpBeforeVersion", {"--help", "--version"}, true, kHelp, std::nullopt, {}, ""},
        ArgumentsCase{"VersionBeforeWrongRow", {"--version", "--simulate", "9"}, true, kVersion,
                      std::nullopt, {}, ""},
        // An option is not taken as the row: the mistake is named, not a row called "--help".
        ArgumentsCase{"HelpAfterSimulate", {"--simulate", "--help"}, false, kOpen, std::nullopt, {},
                      "--simulate needs a row"},
        // What a desktop launcher passes for a file opened with the updater: the window opens.
        ArgumentsCase{"DatFile", {"/home/user/firmware.dat"}, true, kOpen, std::nullopt,
                      {"/home/user/firmware.dat"}, ""},
        ArgumentsCase{"DatFileAndSimulate", {"firmware.dat", "--simulate", "2", "--frobnicate"}, true,
                      kOpen, "2", {"firmware.dat", "--frobnicate"}, ""},
        ArgumentsCase{"UnknownOption", {"--fullscreen"}, true, kOpen, std::nullopt, {"--fullscreen"},
                      ""}),
    [](const auto& info) { return std::string(info.param.name); });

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
