// tolvex-bench-window: the window program's own start (CUpdateApp::InitInstance with --simulate,
// exactly as tolvex-update runs it) with probes around it that the real program has no room for:
//
//   first-frame SIM              ends at the window's first paint (first_paint.h).
//   stall-update SIM IMAGE       clicks "USB Update", answers the file dialog with IMAGE and every
//                                message box with OK, and reports the UI thread's longest stall
//                                from the confirmation to the worker's end.
//   stall-start SIM WATCH_MS     reports the UI thread's longest stall from the start of
//                                InitInstance (the start-up query included) for WATCH_MS.
//
// SIM is what --simulate takes ("1,latency=5"). The UI thread's stall is seen by a heartbeat: a
// 1 ms precise timer on the UI thread; the longest time between two of its beats is the longest
// time the thread served nothing. Output: "key=value" lines, times in nanoseconds.
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "first_paint.h"
#include "ui/qt/update_app.h"
#include "ui/qt/update_window.h"

namespace {

// The longest time between two beats of a 1 ms timer while it is armed.
class CHeartbeat {
public:
    CHeartbeat() {
        m_Timer.setTimerType(Qt::PreciseTimer);
        m_Timer.setInterval(1);
        QObject::connect(&m_Timer, &QTimer::timeout, [this] { Beat(); });
        m_Timer.start();
    }
    void Arm() {
        m_Armed = true;
        m_Last = MonotonicNs();
        m_Longest = 0;
        m_Beats = 0;
    }
    void Disarm() {
        Beat();
        m_Armed = false;
    }
    long long Longest() const { return m_Longest; }
    long long Beats() const { return m_Beats; }

private:
    void Beat() {
        if (!m_Armed)
            return;
        const long long now = MonotonicNs();
        m_Longest = std::max(m_Longest, now - m_Last);
        m_Last = now;
        ++m_Beats;
    }
    QTimer m_Timer;
    bool m_Armed = false;
    long long m_Last = 0;
    long long m_Longest = 0;
    long long m_Beats = 0;
};

// Finds the window and the modal dialogs as they are shown and answers them: the file dialog with
// the image, every message box with OK (its default button where it has no OK).
class CWindowDriver : public QObject {
public:
    CWindowDriver(CHeartbeat& heartbeat, std::string image, bool clickUpdate)
        : m_Heartbeat(heartbeat), m_Image(std::move(image)), m_ClickUpdate(clickUpdate) {}

    bool m_Finished = false;
    int m_MessageBoxes = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (auto* window = qobject_cast<CUpdateWindow*>(widget); window && !m_Window) {
            m_Window = window;
            if (m_ClickUpdate) {
                connect(window, &CUpdateWindow::WorkerFinished, this,
                        [this] { OnWorkerFinished(); });
                QTimer::singleShot(0, window, [window] {
                    if (auto* button = window->findChild<QPushButton*>())
                        button->click();
                });
            }
        } else if (auto* files = qobject_cast<QFileDialog*>(widget)) {
            QPointer<QFileDialog> dialog(files);
            QTimer::singleShot(0, files, [this, dialog] {
                if (!dialog)
                    return;
                dialog->selectFile(QString::fromStdString(m_Image));
                static_cast<QDialog*>(dialog.data())->accept();
            });
        } else if (auto* box = qobject_cast<QMessageBox*>(widget)) {
            QPointer<QMessageBox> dialog(box);
            QTimer::singleShot(0, box, [this, dialog] {
                if (!dialog)
                    return;
                QAbstractButton* ok = dialog->button(QMessageBox::Ok);
                if (ok == nullptr)
                    ok = dialog->defaultButton();
                // The first box of an update is the confirmation: the transfer starts with its OK.
                if (++m_MessageBoxes == 1 && m_ClickUpdate)
                    m_Heartbeat.Arm();
                if (ok != nullptr) {
                    ok->click();
                } else {
                    dialog->reject();
                }
            });
        }
        return false;
    }

private:
    void OnWorkerFinished() {
        m_Heartbeat.Disarm();
        m_Finished = true;
        if (m_Window)
            m_Window->reject();
    }

    CHeartbeat& m_Heartbeat;
    const std::string m_Image;
    const bool m_ClickUpdate;
    QPointer<CUpdateWindow> m_Window;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: tolvex-bench-window first-frame SIM\n"
                 "       tolvex-bench-window stall-update SIM IMAGE\n"
                 "       tolvex-bench-window stall-start SIM WATCH_MS\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 2)
        return Usage();
    const std::string& mode = args[0];
    // The window program's own command line.
    std::string program = "tolvex-update";
    std::string option = "--simulate";
    std::string simulate = args[1];
    char* appArgv[] = {program.data(), option.data(), simulate.data(), nullptr};
    int appArgc = 3;
    CUpdateApp app(appArgc, appArgv);

    if (mode == "first-frame" && args.size() == 2) {
        CFirstPaintExit firstPaint(
            [](QWidget* widget) { return qobject_cast<CUpdateWindow*>(widget) != nullptr; });
        app.installEventFilter(&firstPaint);
        app.InitInstance();
        std::fprintf(stderr, "tolvex-bench-window: the window closed without being painted\n");
        return 1;
    }

    const bool update = mode == "stall-update" && args.size() == 3;
    const bool start = mode == "stall-start" && args.size() == 3;
    if (!update && !start)
        return Usage();
    CHeartbeat heartbeat;
    CWindowDriver driver(heartbeat, update ? args[2] : std::string(), update);
    app.installEventFilter(&driver);
    int status = 0;
    QTimer::singleShot(0, &app, [&] {
        if (start) {
            heartbeat.Arm();
            // The watch ends by closing the window, which ends InitInstance.
            QTimer::singleShot(std::stoi(args[2]), &app, [&] {
                heartbeat.Disarm();
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    if (auto* window = qobject_cast<CUpdateWindow*>(widget))
                        window->reject();
                }
            });
        }
        status = app.InitInstance();
        QApplication::quit();
    });
    QApplication::exec();
    if (update && !driver.m_Finished) {
        std::fprintf(stderr, "tolvex-bench-window: the update's worker did not finish\n");
        return 1;
    }
    std::printf("stall_max_ns=%lld\nbeats=%lld\nmessage_boxes=%d\n", heartbeat.Longest(),
                heartbeat.Beats(), driver.m_MessageBoxes);
    return status;
}
