// Message boxes wide enough for their caption: QMessageBox sizes itself by its text, so a box with
// a short text would elide "Tolvex Update v2.00" in its title bar.
#include <QFontDatabase>
#include <QFontMetrics>

#include "window_fixture.h"

namespace {

struct CaptionCase {
    const char* name;
    std::string caption;
    std::string text;
};

class MessageBoxWidthTest : public WindowTest, public testing::WithParamInterface<CaptionCase> {};

TEST_P(MessageBoxWidthTest, AtLeastAsWideAsTheCaptionNeeds) {
    const CaptionCase& c = GetParam();
    Start(0);
    answerer.Press(QMessageBox::Ok);
    EXPECT_EQ(window->MessageBox(c.text, c.caption, MessageBoxButtons::Ok), MessageBoxAnswer::Ok);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    const SeenModal& box = answerer.Seen()[0];
    EXPECT_EQ(box.title.toStdString(), c.caption);
    const QFontMetrics title(QFontDatabase::systemFont(QFontDatabase::TitleFont));
    EXPECT_GT(box.width, title.horizontalAdvance(box.title));
    // The frame's buttons beside it as well.
    EXPECT_GE(box.width, CUpdateWindow::MessageBoxMinimumWidth(box.title, window.get()));
}

INSTANTIATE_TEST_SUITE_P(
    Captions, MessageBoxWidthTest,
    testing::Values(
        // The program's caption over a text far shorter than it.
        CaptionCase{"ProgramCaption", "Tolvex Update v2.00", "x"},
        CaptionCase{"LongCaption",
                    "Tolvex Update v2.00 - a caption much longer than any text of the box", "OK?"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
