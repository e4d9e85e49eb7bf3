// tolvex-bench-bare-dialog: the reference for the window's first frame. A plain Qt dialog with the
// window's four controls (progress bar, button, two labels) at about the window's size, shown
// modally as the window is; it ends at its first paint (first_paint.h).
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "first_paint.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    CFirstPaintExit firstPaint(
        [](QWidget* widget) { return qobject_cast<QDialog*>(widget) != nullptr; });
    app.installEventFilter(&firstPaint);

    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Tolvex Update v2.00"));
    dialog.setFixedSize(427, 262);
    auto* progress = new QProgressBar(&dialog);
    progress->setGeometry(12, 13, 403, 27);
    auto* hint = new QLabel(QStringLiteral("Hold the pair button while you plug the controller in, "
                                           "then click USB Update and choose the firmware file."),
                            &dialog);
    hint->setWordWrap(true);
    hint->setGeometry(12, 47, 403, 104);
    auto* done = new QLabel(QStringLiteral("Firmware upgraded!"), &dialog);
    done->setGeometry(103, 173, 149, 23);
    auto* button = new QPushButton(QStringLiteral("USB Update"), &dialog);
    button->setGeometry(12, 207, 403, 42);
    return dialog.exec();
}
