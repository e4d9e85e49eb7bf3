#include "ui/qt/update_window.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QTimerEvent>
#include <QSpacerItem>
#include <QStyle>

#include <algorithm>

#include "base/win_bool.h"
#include "ui/common/close_policy.h"
#include "ui/qt/dialog_layout.h"
#include "ui/qt/display_text.h"
#include "ui/qt/resource_ids.h"

#include "text/texts.h"

namespace {

template <class Widget>
Widget* MakeControl(QWidget* parent, int id, const char* name, const QRect& geometry) {
    auto* control = new Widget(parent);
    control->setObjectName(QLatin1String(name));
    control->setProperty(CONTROL_ID_PROPERTY, id);
    control->setGeometry(geometry);
    return control;
}

}  // namespace

CUpdateWindow::CUpdateWindow(std::shared_ptr<IHidPlatform> platform, UpdateTimings timings)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    // The template: caption "s", 9-point font, fixed size, no menu. Controls in template order,
    // which is also the tab order.
    setObjectName(QLatin1String("IDD_UPDATE_DIALOG"));
    setProperty(CONTROL_ID_PROPERTY, IDD_UPDATE_DIALOG);
    setWindowTitle(QLatin1String("s"));
    setFont(DialogFont());
    m_Units = BaseUnitsOf(font());
    const DialogBaseUnits units = m_Units;
    setFixedSize(MapDialogRect(DLG_102_CLIENT, units).size());

    m_pProgress = MakeControl<QProgressBar>(this, IDC_PROGRESS, "IDC_PROGRESS",
                                            MapDialogRect(DLG_102_PROGRESS, units));
    m_pProgress->setTextVisible(false);

    m_pBtnUpdate = MakeControl<QPushButton>(this, IDC_USB_UPDATE, "IDC_USB_UPDATE",
                                            MapDialogRect(DLG_102_USB_UPDATE, units));
    m_pBtnUpdate->setText(QLatin1String("USB_Update"));
    connect(m_pBtnUpdate, &QPushButton::clicked, this, &CUpdateWindow::OnBnClickedUsbUpdate);

    m_pDoneText = MakeControl<QLabel>(this, IDC_DONE_TEXT, "IDC_DONE_TEXT",
                                      MapDialogRect(DLG_102_DONE_TEXT, units));
    m_pDoneText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_pDoneText->setText(QLatin1String("Firmware upgraded!"));

    m_pHintText = MakeControl<QLabel>(this, IDC_HINT, "IDC_HINT", MapDialogRect(DLG_102_HINT, units));
    m_pHintText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pHintText->setWordWrap(true);
    m_pHintText->setText(QString::fromUtf8("\xE9\x9D\x99\xE6\x80\x81"));

    m_hIcon = LoadMainIcon();

    m_pWorkerWatch = new QTimer(this);
    m_pWorkerWatch->setInterval(WORKER_WATCH_PERIOD_MS);
    connect(m_pWorkerWatch, &QTimer::timeout, this, &CUpdateWindow::OnWorkerWatch);

    m_Dlg = std::make_unique<CUpdateDlg>(std::move(platform), *this, std::move(timings));
}

CUpdateWindow::~CUpdateWindow() {
    if (m_Dlg->WorkerRunning()) {
        StopWorkerAndWait();
    }
    KillAllTimers();
    delete m_pDeviceNotifier;
    m_pDeviceNotifier = nullptr;
    // The worker has ended: the logic's own destructor joins it at once.
    m_Dlg.reset();
}

QIcon CUpdateWindow::LoadMainIcon() {
    QIcon icon;
    for (int size : {32, 48, 128, 256}) {
        icon.addFile(QStringLiteral(":/tolvex/icon-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

int CUpdateWindow::OnInitDialog() {
    // One icon serves as big and small icon: Qt picks the size each place needs from it.
    setWindowIcon(m_hIcon);
    m_Dlg->OnInitDialog();
    m_NoticeLine.ShowUnopenableController(m_Dlg->Hid());

    // The first search registered the notifications (also with no controller present). The
    // descriptor stays readable while events are pending, so none that came before is lost.
    const int fd = m_Dlg->Hid().DeviceNotifyFd();
    if (fd >= 0 && m_pDeviceNotifier == nullptr) {
        m_pDeviceNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(m_pDeviceNotifier, &QSocketNotifier::activated, this, &CUpdateWindow::OnDeviceNotify);
    }
    return TRUE;
}

int CUpdateWindow::DoModal() {
    OnInitDialog();
    return exec();
}

// --- events ---

void CUpdateWindow::OnBnClickedUsbUpdate() {
    if (m_bClosing) {
        return;
    }
    // A click that the logic ignores leaves the last update's end as it was.
    const bool taken = !m_Dlg->WorkerRunning() && !m_Dlg->QueryRunning();
    m_Dlg->OnBnClickedUsbUpdate();
    if (m_Dlg->WorkerRunning()) {
        m_pWorkerWatch->start();
    } else if (taken) {
        // Ended before a worker started: another program holds the controller.
        m_NoticeLine.ShowUpdateEnd(*m_Dlg);
    }
}

void CUpdateWindow::OnDeviceNotify() {
    // The worker owns the device link until it ends: a search now would re-point the connected
    // row under it. The events stay queued (the notifier is off meanwhile, as the descriptor
    // stays readable) and are delivered once the worker has ended.
    if (m_Dlg->WorkerRunning() || m_Dlg->QueryRunning() || m_bDispatching || m_bClosing) {
        m_bNotifyDeferred = true;
        m_pDeviceNotifier->setEnabled(false);
        return;
    }
    DeliverDeviceNotifications();
}

void CUpdateWindow::DeliverDeviceNotifications() {
    // An arrival's version query may show a message box whose event loop would deliver the next
    // notification inside this one; those wait for this delivery to end.
    m_bDispatching = true;
    m_Dlg->Hid().DispatchDeviceNotifications();
    m_bDispatching = false;
    m_NoticeLine.ShowUnopenableController(m_Dlg->Hid());
    ResumeDeferredNotifications();
}

void CUpdateWindow::ResumeDeferredNotifications() {
    if (m_bNotifyDeferred && m_pDeviceNotifier != nullptr && !m_bDispatching &&
        !m_Dlg->WorkerRunning() && !m_Dlg->QueryRunning() && !m_bClosing) {
        m_bNotifyDeferred = false;
        m_pDeviceNotifier->setEnabled(true);
    }
}

void CUpdateWindow::OnWorkerWatch() {
    if (m_Dlg->WorkerRunning()) {
        return;
    }
    m_pWorkerWatch->stop();
    // The worker has called its last view call and ended: release its thread now rather than at
    // the next click or at the end of the program.
    m_Dlg->JoinWorker();
    if (!m_bClosing) {
        m_NoticeLine.ShowUpdateEnd(*m_Dlg);
    }
    if (m_bNotifyDeferred && m_pDeviceNotifier != nullptr && !m_bClosing) {
        m_bNotifyDeferred = false;
        m_pDeviceNotifier->setEnabled(true);
        DeliverDeviceNotifications();
    }
    emit WorkerFinished();
}

void CUpdateWindow::timerEvent(QTimerEvent* event) {
    for (const auto& [id, qtId] : m_Timers) {
        if (qtId == event->timerId()) {
            m_Dlg->OnTimer(id);
            return;
        }
    }
    QDialog::timerEvent(event);
}

void CUpdateWindow::StopQueryThenClose() {
    // The window closes once the wait the query runs under has ended (RunModalUntil); meanwhile
    // the query's boxes are answered unseen.
    m_bClosing = true;
    m_bCloseAfterQuery = true;
    m_Dlg->StopQuery();
}

void CUpdateWindow::reject() {
    if (m_bClosing) {
        return;
    }
    const bool closeNow = CloseNow(*m_Dlg, {.stopQueryThenClose = [&] { StopQueryThenClose(); },
                                            .askToStop = [&] { return AskToStop(); },
                                            .stopWorkerAndWait = [&] { StopWorkerAndWait(); }});
    if (!closeNow) {
        return;
    }
    KillAllTimers();
    QDialog::reject();
}

MessageBoxAnswer CUpdateWindow::AskToStop() {
    // The worker goes on while the prompt is open. Its own boxes close the prompt first (see
    // MessageBox); an end that shows none is seen by this watch.
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, &CUpdateWindow::CloseStaleStopPrompt);
    watch.start(static_cast<int>(MODAL_DONE_CHECK_MS));
    const MessageBoxAnswer answer = ShowMessageBox(LoadText(TXT_STOP_PROMPT), LoadText(TXT_CAPTION),
                                                   MessageBoxButtons::OkCancel, true);
    m_pStopPrompt = nullptr;
    return answer;
}

void CUpdateWindow::CloseStaleStopPrompt() {
    if (m_pStopPrompt == nullptr || !m_pStopPrompt->isVisible()) {
        return;
    }
    if (StopPromptIsStale(*m_Dlg)) {
        QMessageBox* prompt = m_pStopPrompt;
        m_pStopPrompt = nullptr;
        prompt->button(QMessageBox::Cancel)->click();
    }
}

void CUpdateWindow::PlaceNoticeLabel(bool wide) {
    m_pDoneText->setGeometry(MapDialogRect(wide ? DLG_102_WIDE_NOTICE : DLG_102_DONE_TEXT, m_Units));
    m_pDoneText->setWordWrap(wide);
}

void CUpdateWindow::SetNoticeLabelText(const std::string& text) {
    m_pDoneText->setText(ToDisplayText(text));
}

void CUpdateWindow::ShowNoticeLabel(bool shown) {
    m_pDoneText->setVisible(shown);
}

void CUpdateWindow::SetHintLabelText(const std::string& text) {
    m_pHintText->setText(ToDisplayText(text));
}

void CUpdateWindow::StopWorkerAndWait() {
    m_bClosing = true;
    m_Dlg->RequestStop();
    if (m_Dlg->WorkerRunning()) {
        // The worker may be inside a view call or about to make one: it needs this thread's
        // event loop to finish. User input stays out, so nothing new is started meanwhile.
        QEventLoop loop;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!m_Dlg->WorkerRunning()) {
                loop.quit();
            }
        });
        poll.start(WORKER_WATCH_PERIOD_MS);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    m_pWorkerWatch->stop();
    m_Dlg->JoinWorker();
}

void CUpdateWindow::RunModalUntil(const std::function<bool()>& done) {
    if (!done()) {
        QEventLoop loop;
        QTimer check;
        check.setTimerType(Qt::PreciseTimer);
        connect(&check, &QTimer::timeout, &loop, [&] {
            if (done()) {
                loop.quit();
            }
        });
        check.start(static_cast<int>(MODAL_DONE_CHECK_MS / 4));
        loop.exec();
    }
    if (m_bCloseAfterQuery) {
        // Queued: the handler that waited (start-up, an arrival, a tick) finishes first, and at
        // start-up the dialog's own event loop takes the close as soon as it runs.
        m_bCloseAfterQuery = false;
        QMetaObject::invokeMethod(
            this,
            [this] {
                KillAllTimers();
                QDialog::reject();
            },
            Qt::QueuedConnection);
        return;
    }
    ResumeDeferredNotifications();
}

void CUpdateWindow::KillAllTimers() {
    for (const auto& [id, qtId] : m_Timers) {
        QObject::killTimer(qtId);
    }
    m_Timers.clear();
}

// --- IUpdateView ---

void CUpdateWindow::SetCaption(const std::string& text) {
    OnUiThread([&] { setWindowTitle(QString::fromStdString(text)); });
}

std::string CUpdateWindow::Caption() const {
    return OnUiThread([&] { return windowTitle().toStdString(); });
}

void CUpdateWindow::EnableUpdateButton(bool enabled) {
    OnUiThread([&] { m_pBtnUpdate->setEnabled(enabled); });
}

void CUpdateWindow::SetUpdateButtonText(const std::string& text) {
    OnUiThread([&] { m_pBtnUpdate->setText(ToDisplayText(text)); });
}

void CUpdateWindow::SetProgressRange(uint32_t low, uint32_t high) {
    OnUiThread([&] {
        m_pProgress->setRange(static_cast<int>(std::min<uint32_t>(low, INT32_MAX)),
                              static_cast<int>(std::min<uint32_t>(high, INT32_MAX)));
    });
}

void CUpdateWindow::SetProgress(uint32_t position) {
    // A position outside the range stands at its nearer end, as the system's progress bar
    // clamps it; QProgressBar would ignore it.
    OnUiThread([&] {
        const int low = m_pProgress->minimum();
        const int high = m_pProgress->maximum();
        const uint32_t clamped = std::clamp<uint32_t>(position, static_cast<uint32_t>(low),
                                                      static_cast<uint32_t>(high));
        m_pProgress->setValue(static_cast<int>(clamped));
    });
}

void CUpdateWindow::SetDoneNoticeText(const std::string& text) {
    OnUiThread([&] { m_NoticeLine.SetDoneNoticeText(text); });
}

void CUpdateWindow::ShowDoneNotice(bool shown) {
    OnUiThread([&] { m_NoticeLine.ShowDoneNotice(shown); });
}

void CUpdateWindow::SetHintText(const std::string& text) {
    OnUiThread([&] { m_NoticeLine.SetHintText(text); });
}

int CUpdateWindow::MessageBoxMinimumWidth(const QString& caption, const QWidget* box) {
    // The window manager draws the caption in its own font; the platform's title font is the
    // closest the toolkit knows. Beside the caption the frame holds the box's icon and up to
    // three buttons, each about a title bar's height wide, and its margins.
    const QFontMetrics title(QFontDatabase::systemFont(QFontDatabase::TitleFont));
    const int titleBar = std::max(box->style()->pixelMetric(QStyle::PM_TitleBarHeight), title.height());
    const int frame = 2 * box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const int width = title.horizontalAdvance(caption) + 4 * titleBar + 2 * frame;
    const QScreen* screen = box->screen();
    return screen != nullptr ? std::min(width, screen->availableGeometry().width()) : width;
}

MessageBoxAnswer CUpdateWindow::MessageBox(const std::string& text, const std::string& caption,
                                           MessageBoxButtons buttons) {
    return OnUiThread([&] {
        // A box of the worker's comes after its update has ended (the success message): the stop
        // prompt goes first, so the two never stack.
        CloseStaleStopPrompt();
        return ShowMessageBox(text, caption, buttons, false);
    });
}

MessageBoxAnswer CUpdateWindow::ShowMessageBox(const std::string& text, const std::string& caption,
                                               MessageBoxButtons buttons, bool stopPrompt) {
    const bool okCancel = buttons == MessageBoxButtons::OkCancel;
    if (m_bClosing) {
        return okCancel ? MessageBoxAnswer::Cancel : MessageBoxAnswer::Ok;
    }
    QMessageBox box(this);
    box.setIcon(QMessageBox::NoIcon);
    box.setTextFormat(Qt::PlainText);
    box.setText(ToDisplayText(text));
    box.setWindowTitle(caption.empty() ? QGuiApplication::applicationDisplayName()
                                       : QString::fromStdString(caption));
    box.setStandardButtons(okCancel ? (QMessageBox::Ok | QMessageBox::Cancel) : QMessageBox::Ok);
    // Enter must not brick a controller: on the stop prompt it keeps the update going, and only
    // a deliberate OK stops the flash. Every other box takes Enter as OK.
    box.setDefaultButton(stopPrompt ? QMessageBox::Cancel : QMessageBox::Ok);
    box.setEscapeButton(okCancel ? QMessageBox::Cancel : QMessageBox::Ok);
    // QMessageBox fixes its own size from its layout when shown, so a minimum width set on the
    // box is lost; a spacer across the layout's columns holds.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(new QSpacerItem(MessageBoxMinimumWidth(box.windowTitle(), &box), 0,
                                      QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (stopPrompt) {
        m_pStopPrompt = &box;
    }
    const int answer = box.exec();
    // The close box of an OK/Cancel box gives its escape button, Cancel.
    return answer == QMessageBox::Ok ? MessageBoxAnswer::Ok
                                     : (okCancel ? MessageBoxAnswer::Cancel : MessageBoxAnswer::Ok);
}

std::optional<std::string> CUpdateWindow::ChooseFile(const std::string& filter,
                                                     const std::string& initialFolder) {
    return OnUiThread([&]() -> std::optional<std::string> {
        if (m_bClosing) {
            return std::nullopt;
        }
        QFileDialog dialog(this, QString(), QString::fromStdString(initialFolder),
                           ToQtFileFilter(filter));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return std::nullopt;
        }
        return dialog.selectedFiles().constFirst().toStdString();
    });
}

void CUpdateWindow::StartTimer(uintptr_t id, uint32_t periodMs) {
    OnUiThread([&] {
        // Starting a running timer again restarts it with the new period, as SetTimer does.
        if (const auto found = m_Timers.find(id); found != m_Timers.end()) {
            QObject::killTimer(found->second);
            m_Timers.erase(found);
        }
        const int qtId = startTimer(static_cast<int>(periodMs), Qt::PreciseTimer);
        if (qtId != 0) {
            m_Timers[id] = qtId;
        }
    });
}

void CUpdateWindow::KillTimer(uintptr_t id) {
    OnUiThread([&] {
        if (const auto found = m_Timers.find(id); found != m_Timers.end()) {
            QObject::killTimer(found->second);
            m_Timers.erase(found);
        }
    });
}
