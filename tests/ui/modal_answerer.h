// Answers the modal dialogs the window opens (message boxes, the file dialog) from a script, by
// finding each one as it is shown, and records what it saw. No sleeping: the answer is posted to
// the dialog's own event loop as soon as the dialog is shown.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <string>
#include <vector>

struct SeenModal {
    enum Kind { Message, File } kind = Message;
    QString title;
    QString text;             // message boxes
    QStringList nameFilters;  // file dialog
    QString directory;        // file dialog
    QStringList buttons;      // message boxes: "ok", "cancel"
    QString defaultButton;    // message boxes: the one Enter presses, "ok" or "cancel"
    QStringList buttonTexts;  // every push button's text, as shown
    bool modal = false;
    bool ownedByWindow = false;  // its parent is the window under test
    bool onUiThread = false;     // shown by the application's thread
    int width = 0;               // as laid out when it was answered
};

class ModalAnswerer : public QObject {
public:
    explicit ModalAnswerer(QWidget* window);
    ~ModalAnswerer() override;

    // Script, in the order the dialogs come. `then` runs right after the answer is given.
    void ChooseFile(const std::string& path);
    void CancelFile();
    void Press(QMessageBox::StandardButton button, std::function<void()> then = {});
    // Types `key` into a message box, as the user would with the box focused.
    void PressKey(Qt::Key key);
    // Leaves a message box open, for the window to close; `then` runs once it is shown.
    void Leave(std::function<void()> then);

    const std::vector<SeenModal>& Seen() const { return m_Seen; }
    size_t Unused() const { return m_Script.size(); }
    void SetWindow(QWidget* window) { m_Window = window; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Step {
        SeenModal::Kind kind;
        std::function<void(QWidget*)> act;
    };
    void Answer(QWidget* dialog, SeenModal::Kind kind);

    QPointer<QWidget> m_Window;
    std::deque<Step> m_Script;
    std::vector<SeenModal> m_Seen;
};
