// Prints the size dialog 102 takes with the dialog font, as the window computes it, and the
// family that font resolved to; then how many families the font database names in a script other
// than Latin, so a test can tell that the locale's localised names were really in play. A separate process because fontconfig and Qt's font database
// take the language once, when they first load, so a test can only see another locale's
// families in a fresh process started under that locale.
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QSize>

#include <cstdio>
#include <cstdlib>

#include "ui/qt/dialog_layout.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const QFont font = DialogFont();
    const QSize size = MapDialogRect(DLG_102_CLIENT, BaseUnitsOf(font)).size();
    std::printf("%dx%d %s\n", size.width(), size.height(),
                QFontInfo(font).family().toUtf8().constData());
    int localised = 0;
    for (const QString& family : QFontDatabase::families()) {
        for (const QChar c : family) {
            if (c.unicode() > 0x2FF) {
                ++localised;
                break;
            }
        }
    }
    std::printf("localised %d\n", localised);
    return 0;
}
