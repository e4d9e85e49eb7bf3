// Prints the size dialog 102 takes with the dialog font, as the window computes it, and the
// family that font resolved to. A separate process because fontconfig and Qt's font database
// take the language once, when they first load, so a test can only see another locale's
// families in a fresh process started under that locale.
#include <QApplication>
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
    return 0;
}
