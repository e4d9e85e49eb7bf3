/*
 * Drives modal dialogs through an event filter on the whole application. The script methods only
 * queue steps, each pairing a dialog kind with an action, and touch no dialog themselves. A
 * dialog's first Show event makes the filter append a record to m_Seen and post a zero timer; when
 * that fires, the width is filled in and Answer runs the front step. A step must therefore be
 * queued before its dialog's timer fires.
 */
#include "modal_answerer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

namespace {

constexpr const char* kSeenProperty = "modalAnswererSeen";

}  // namespace

ModalAnswerer::ModalAnswerer(QWidget* window) : m_Window(window) {
    qApp->installEventFilter(this);
}

ModalAnswerer::~ModalAnswerer() { qApp->removeEventFilter(this); }

void ModalAnswerer::ChooseFile(const std::string& path) {
    const QString file = QString::fromStdString(path);
    m_Script.push_back({SeenModal::File, [file](QWidget* widget) {
                            // The cast holds because Answer runs a File step only for a widget
                            // that eventFilter recognised as a QFileDialog.
                            auto* dialog = static_cast<QFileDialog*>(widget);
                            dialog->selectFile(file);
                            // QDialog's accept is public; it runs the file dialog's own checks.
                            static_cast<QDialog*>(dialog)->accept();
                        }});
}

void ModalAnswerer::CancelFile() {
    m_Script.push_back({SeenModal::File, [](QWidget* widget) { static_cast<QDialog*>(widget)->reject(); }});
}

void ModalAnswerer::Press(QMessageBox::StandardButton button, std::function<void()> then) {
    m_Script.push_back({SeenModal::Message, [button, then](QWidget* widget) {
                            auto* box = static_cast<QMessageBox*>(widget);
                            QAbstractButton* pressed = box->button(button);
                            ASSERT_NE(pressed, nullptr) << "the box has no such button";
                            pressed->click();
                            // A box running in exec() returns to its caller only after this action
                            // unwinds, so `then` runs before the code that opened the box
                            // continues.
                            if (then) then();
                        }});
}

void ModalAnswerer::PressKey(Qt::Key key) {
    m_Script.push_back({SeenModal::Message, [key](QWidget* widget) { QTest::keyClick(widget, key); }});
}

void ModalAnswerer::Leave(std::function<void()> then) {
    // Called without a check for empty, unlike in Press, so `then` must hold a function.
    m_Script.push_back({SeenModal::Message, [then](QWidget*) { then(); }});
}

bool ModalAnswerer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Show || !watched->isWidgetType()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    auto* box = qobject_cast<QMessageBox*>(widget);
    auto* files = qobject_cast<QFileDialog*>(widget);
    // Qt sends Show again when a hidden dialog reappears; the property keeps one dialog object to
    // one record and one step.
    if ((box == nullptr && files == nullptr) || widget->property(kSeenProperty).toBool()) {
        return false;
    }
    widget->setProperty(kSeenProperty, true);

    SeenModal seen;
    seen.kind = box ? SeenModal::Message : SeenModal::File;
    seen.title = widget->windowTitle();
    seen.modal = widget->isModal();
    // Without the null test, a dialog with no parent would count as owned once the window is gone,
    // since both pointers would be null.
    seen.ownedByWindow = m_Window && widget->parentWidget() == m_Window;
    seen.onUiThread = QThread::currentThread() == qApp->thread();
    if (box) {
        seen.text = box->text();
        if (box->button(QMessageBox::Ok)) seen.buttons << QStringLiteral("ok");
        if (box->button(QMessageBox::Cancel)) seen.buttons << QStringLiteral("cancel");
        if (QPushButton* pressed = box->defaultButton()) {
            seen.defaultButton = pressed == box->button(QMessageBox::Cancel) ? QStringLiteral("cancel")
                                 : pressed == box->button(QMessageBox::Ok)   ? QStringLiteral("ok")
                                                                             : pressed->text();
        }
    } else {
        seen.nameFilters = files->nameFilters();
        seen.directory = files->directory().absolutePath();
    }
    for (const QPushButton* button : widget->findChildren<QPushButton*>()) {
        seen.buttonTexts << button->text();
    }
    m_Seen.push_back(seen);

    // Answered from the dialog's own event loop, once it runs: by then it has its final size.
    QPointer<QWidget> dialog(widget);
    const SeenModal::Kind kind = seen.kind;
    // An index stays valid if another dialog's record makes the vector reallocate before the timer
    // fires; a reference would not.
    const size_t index = m_Seen.size() - 1;
    QTimer::singleShot(0, widget, [this, dialog, kind, index] {
        if (!dialog) return;
        m_Seen[index].width = dialog->width();
        Answer(dialog, kind);
    });
    return false;
}

void ModalAnswerer::Answer(QWidget* dialog, SeenModal::Kind kind) {
    // A mismatched step stays queued: with only a File step scripted, a message box fails the test
    // and is closed, and Unused() still returns 1.
    if (m_Script.empty() || m_Script.front().kind != kind) {
        ADD_FAILURE() << "unexpected " << (kind == SeenModal::File ? "file dialog" : "message box")
                      << ": " << m_Seen.back().text.toStdString();
        // Closed all the same, so the test goes on instead of hanging.
        if (auto* box = qobject_cast<QMessageBox*>(dialog); box && box->escapeButton()) {
            box->escapeButton()->click();
        } else {
            static_cast<QDialog*>(dialog)->reject();
        }
        return;
    }
    // Removed before it runs, so that a dialog opened from within the action finds the next step
    // at the front.
    Step step = std::move(m_Script.front());
    m_Script.pop_front();
    step.act(dialog);
}
