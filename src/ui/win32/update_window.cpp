#include "ui/win32/update_window.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <vector>

#include "text/texts.h"
#include "base/debug_log.h"
#include "base/windows/utf16.h"
#include "ui/common/close_policy.h"
#include "ui/win32/resource_ids.h"

namespace {

// Where the notice line stands when it says why an update failed or why a controller cannot be
// opened, in dialog units: such a sentence is longer than the success notice's 85 units, so it
// spans the client width between the hint and the button, up to three lines.
constexpr int WIDE_NOTICE_X = 7;
constexpr int WIDE_NOTICE_Y = 83;
constexpr int WIDE_NOTICE_CX = 230;
constexpr int WIDE_NOTICE_CY = 24;
// The success notice's place in the template.
constexpr int DONE_TEXT_X = 59;
constexpr int DONE_TEXT_Y = 91;
constexpr int DONE_TEXT_CX = 85;
constexpr int DONE_TEXT_CY = 12;

// A box without a caption of its own shows the program's name, as the system's class library
// takes it from the file name.
std::wstring ProgramName() {
    std::wstring path(MAX_PATH, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    const size_t slash = path.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos ? name : name.substr(0, dot);
}

struct PromptSearch {
    HWND owner;
    HWND found;
};

// The stop prompt is a system message box: a dialog of the standard class owned by this window.
BOOL CALLBACK FindOwnedMessageBox(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<PromptSearch*>(param);
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    if (GetWindow(window, GW_OWNER) == search->owner && std::wstring(className) == L"#32770") {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

CUpdateWindow::CUpdateWindow(std::shared_ptr<IHidPlatform> platform, UpdateTimings timings)
    : m_Platform(std::move(platform)), m_Timings(std::move(timings)) {}

CUpdateWindow::~CUpdateWindow() {
    if (m_Dlg && m_Dlg->WorkerRunning()) {
        StopWorkerAndWait();
    }
    if (m_Dlg) {
        // No wake-up may be under way once the window goes.
        m_Dlg->Hid().SetDeviceNotifyCallback({});
    }
    KillAllTimers();
    // The worker has ended: the logic's own destructor joins it at once. The logic goes before
    // the window it shows in.
    m_Dlg.reset();
    if (m_hWnd != nullptr) {
        DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
    }
}

bool CUpdateWindow::Create() {
    m_UiThreadId = GetCurrentThreadId();
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    m_Dlg = std::make_unique<CUpdateDlg>(std::move(m_Platform), *this, std::move(m_Timings));
    m_hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_MAIN_ICON));
    return CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_UPDATE_DIALOG),
                              nullptr, &CUpdateWindow::DialogProc,
                              reinterpret_cast<LPARAM>(this)) != nullptr;
}

int CUpdateWindow::DoModal() {
    if (!Create()) {
        return -1;
    }
    MSG msg;
    while (!m_bEnded && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (!IsDialogMessageW(m_hWnd, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return 0;
}

INT_PTR CALLBACK CUpdateWindow::DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* window = reinterpret_cast<CUpdateWindow*>(lParam);
        SetWindowLongPtrW(hWnd, DWLP_USER, lParam);
        window->m_hWnd = hWnd;
        return window->OnInitDialog();
    }
    auto* window = reinterpret_cast<CUpdateWindow*>(GetWindowLongPtrW(hWnd, DWLP_USER));
    // WM_SETFONT comes before WM_INITDIALOG, and messages may still come while the window is
    // destroyed after its logic.
    if (window == nullptr || !window->m_Dlg) {
        return FALSE;
    }
    return window->OnMessage(message, wParam, lParam);
}

INT_PTR CUpdateWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_RUN_ON_UI_THREAD:
            (*reinterpret_cast<std::function<void()>*>(lParam))();
            return TRUE;
        case WM_PAINT:
            return OnPaint();
        case WM_QUERYDRAGICON:
            // Returned as it stands: the dialog manager passes this message's result on unchanged.
            return reinterpret_cast<INT_PTR>(m_hIcon);
        case WM_DEVICECHANGE:
            OnDeviceChangeMessage(wParam);
            SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, TRUE);
            return TRUE;
        case WM_TIMER:
            OnTimerMessage(wParam);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDC_USB_UPDATE && HIWORD(wParam) == BN_CLICKED) {
                OnBnClickedUsbUpdate();
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                OnClose();
                return TRUE;
            }
            return FALSE;
        case WM_CLOSE:
            OnClose();
            return TRUE;
        case WM_DEVICE_WATCH_WOKEN:
            OnDeviceWatchWoken();
            return TRUE;
        case WM_CLOSE_AFTER_QUERY:
            KillAllTimers();
            EndWindow();
            return TRUE;
        default:
            return FALSE;
    }
}

BOOL CUpdateWindow::OnInitDialog() {
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    m_hBtnUpdate = GetDlgItem(m_hWnd, IDC_USB_UPDATE);
    m_hProgress = GetDlgItem(m_hWnd, IDC_PROGRESS);
    m_hDoneText = GetDlgItem(m_hWnd, IDC_DONE_TEXT);
    m_hHintText = GetDlgItem(m_hWnd, IDC_HINT);
    m_Dlg->OnInitDialog();
    m_NoticeLine.ShowUnopenableController(m_Dlg->Hid());
    if (!m_bEnded) {
        // The first search made the watch. The callback runs on the watch's thread with its
        // locks held: it only posts. Events already queued wake the window at once.
        const HWND window = m_hWnd;
        m_Dlg->Hid().SetDeviceNotifyCallback(
            [window] { PostMessageW(window, WM_DEVICE_WATCH_WOKEN, 0, 0); });
    }
    return TRUE;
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
        SetTimer(m_hWnd, TIMER_WORKER_WATCH, WORKER_WATCH_PERIOD_MS, nullptr);
    } else if (taken) {
        // Ended before a worker started: another program holds the controller.
        m_NoticeLine.ShowUpdateEnd(*m_Dlg);
    }
}

void CUpdateWindow::OnTimerMessage(UINT_PTR id) {
    switch (id) {
        case TIMER_WORKER_WATCH:
            OnWorkerWatch();
            break;
        case TIMER_STOP_PROMPT:
            CloseStaleStopPrompt();
            break;
        default:
            m_Dlg->OnTimer(id);
            break;
    }
}

void CUpdateWindow::OnDeviceChangeMessage(WPARAM eventType) {
    const uint32_t event = static_cast<uint32_t>(eventType) & 0xFFFF;
    if (event != DBT_DEVNODES_CHANGED && event != DBT_DEVICEARRIVAL &&
        event != DBT_DEVICEREMOVECOMPLETE) {
        return;
    }
    // The worker owns the device link until it ends: a search now would re-point the connected
    // row under it. The event waits and is delivered once the worker has ended.
    m_DeferredDeviceEvents.push_back(event);
    if (!DeviceNotificationsWait()) {
        DeliverDeviceNotifications();
    }
}

bool CUpdateWindow::DeviceNotificationsWait() const {
    return m_Dlg->WorkerRunning() || m_Dlg->QueryRunning() || m_bDispatching || m_bClosing;
}

void CUpdateWindow::DeliverDeviceNotifications() {
    // An arrival's version query may show a message box whose loop would deliver the next
    // notification inside this one; those wait for this delivery to end.
    m_bDispatching = true;
    m_bWatchWoken = false;
    while (!m_DeferredDeviceEvents.empty() && !m_Dlg->QueryRunning()) {
        const uint32_t event = m_DeferredDeviceEvents.front();
        m_DeferredDeviceEvents.pop_front();
        m_Dlg->OnDeviceChange(event, 0);
    }
    m_Dlg->Hid().DispatchDeviceNotifications();
    m_bDispatching = false;
    m_NoticeLine.ShowUnopenableController(m_Dlg->Hid());
    // The watch may have woken the window while these were delivered (inside a message box's
    // loop), or an event may still wait for a query that ran meanwhile.
    ResumeDeviceNotifications();
}

void CUpdateWindow::OnDeviceWatchWoken() {
    m_bWatchWoken = true;
    if (!DeviceNotificationsWait()) {
        DeliverDeviceNotifications();
    }
}

void CUpdateWindow::ResumeDeviceNotifications() {
    if ((m_bWatchWoken || !m_DeferredDeviceEvents.empty()) && !DeviceNotificationsWait()) {
        PostMessageW(m_hWnd, WM_DEVICE_WATCH_WOKEN, 0, 0);
    }
}

bool CUpdateWindow::OnPaint() {
    if (!IsIconic(m_hWnd)) {
        return false;
    }
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_hWnd, &paint);
    SendMessageW(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    const int iconWidth = GetSystemMetrics(SM_CXICON);
    const int iconHeight = GetSystemMetrics(SM_CYICON);
    RECT client;
    GetClientRect(m_hWnd, &client);
    const int x = (client.right - client.left - iconWidth + 1) / 2;
    const int y = (client.bottom - client.top - iconHeight + 1) / 2;
    DrawIcon(dc, x, y, m_hIcon);
    EndPaint(m_hWnd, &paint);
    return true;
}

void CUpdateWindow::OnWorkerWatch() {
    if (m_Dlg->WorkerRunning()) {
        return;
    }
    ::KillTimer(m_hWnd, TIMER_WORKER_WATCH);
    // The worker has made its last view call and ended: release its thread now rather than at the
    // next click or at the end of the program.
    m_Dlg->JoinWorker();
    if (!m_bClosing) {
        m_NoticeLine.ShowUpdateEnd(*m_Dlg);
        DeliverDeviceNotifications();
    }
}

void CUpdateWindow::StopQueryThenClose() {
    // The window closes once the wait the query runs under has ended (RunModalUntil); meanwhile
    // the query's boxes are answered unseen.
    m_bClosing = true;
    m_bCloseAfterQuery = true;
    m_Dlg->StopQuery();
}

void CUpdateWindow::OnClose() {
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
    EndWindow();
}

void CUpdateWindow::EndWindow() {
    m_bClosing = true;
    m_bEnded = true;
    ShowWindow(m_hWnd, SW_HIDE);
}

MessageBoxAnswer CUpdateWindow::AskToStop() {
    // The worker goes on while the prompt is open. An end that shows no box of its own is seen
    // by this timer, which the prompt's own message loop delivers.
    m_bStopPromptOpen = true;
    SetTimer(m_hWnd, TIMER_STOP_PROMPT, MODAL_DONE_CHECK_MS, nullptr);
    const MessageBoxAnswer answer = ShowMessageBox(LoadText(TXT_STOP_PROMPT), LoadText(TXT_CAPTION),
                                                   MessageBoxButtons::OkCancel, true);
    ::KillTimer(m_hWnd, TIMER_STOP_PROMPT);
    m_bStopPromptOpen = false;
    return answer;
}

void CUpdateWindow::CloseStaleStopPrompt() {
    if (!m_bStopPromptOpen) {
        return;
    }
    if (StopPromptIsStale(*m_Dlg)) {
        PromptSearch search{m_hWnd, nullptr};
        EnumThreadWindows(GetCurrentThreadId(), &FindOwnedMessageBox,
                          reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) {
            m_bStopPromptOpen = false;
            // Ends the box as its Cancel button does; the box's own loop takes it up.
            PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        }
    }
}

RECT CUpdateWindow::DialogRect(int x, int y, int cx, int cy) const {
    RECT rect{x, y, x + cx, y + cy};
    MapDialogRect(m_hWnd, &rect);
    return rect;
}

void CUpdateWindow::PlaceNoticeLabel(bool wide) {
    // A static breaks its text at words by itself.
    const RECT place = wide ? DialogRect(WIDE_NOTICE_X, WIDE_NOTICE_Y, WIDE_NOTICE_CX, WIDE_NOTICE_CY)
                            : DialogRect(DONE_TEXT_X, DONE_TEXT_Y, DONE_TEXT_CX, DONE_TEXT_CY);
    MoveWindow(m_hDoneText, place.left, place.top, place.right - place.left,
               place.bottom - place.top, TRUE);
}

void CUpdateWindow::SetNoticeLabelText(const std::string& text) {
    SetControlText(m_hDoneText, text);
}

void CUpdateWindow::ShowNoticeLabel(bool shown) {
    ShowWindow(m_hDoneText, shown ? SW_SHOW : SW_HIDE);
}

void CUpdateWindow::SetHintLabelText(const std::string& text) {
    SetControlText(m_hHintText, text);
}

void CUpdateWindow::PumpMessages(bool input) {
    MSG msg;
    const UINT filter =
        input ? PM_REMOVE : (PM_REMOVE | PM_QS_SENDMESSAGE | PM_QS_PAINT | PM_QS_POSTMESSAGE);
    while (PeekMessageW(&msg, nullptr, 0, 0, filter)) {
        if (msg.message == WM_QUIT) {
            // Not this loop's to take: the outer loop ends on it.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        if (!IsDialogMessageW(m_hWnd, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

void CUpdateWindow::StopWorkerAndWait() {
    m_bClosing = true;
    m_Dlg->RequestStop();
    // The worker may be inside a view call or about to make one: it needs this thread to take
    // its sent messages. User input stays out, so nothing new is started meanwhile.
    while (m_Dlg->WorkerRunning()) {
        MsgWaitForMultipleObjectsEx(0, nullptr, WORKER_WATCH_PERIOD_MS,
                                    QS_SENDMESSAGE | QS_PAINT | QS_POSTMESSAGE, 0);
        PumpMessages(false);
    }
    ::KillTimer(m_hWnd, TIMER_WORKER_WATCH);
    m_Dlg->JoinWorker();
}

void CUpdateWindow::RunModalUntil(const std::function<bool()>& done) {
    while (!done()) {
        // Sent calls, timers, painting and input wake the wait; the bound makes sure that the end
        // of the exchange is seen within MODAL_DONE_CHECK_MS even when nothing else happens.
        MsgWaitForMultipleObjectsEx(0, nullptr, MODAL_DONE_CHECK_MS / 4, QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
        PumpMessages(true);
    }
    if (m_bCloseAfterQuery) {
        // Posted: the handler that waited (start-up, an arrival, a tick) finishes first.
        m_bCloseAfterQuery = false;
        PostMessageW(m_hWnd, WM_CLOSE_AFTER_QUERY, 0, 0);
    }
    ResumeDeviceNotifications();
}

void CUpdateWindow::KillAllTimers() {
    if (m_hWnd == nullptr) {
        return;
    }
    for (UINT_PTR id : {TIMER_TYPE80, TIMER_WORKER_WATCH, TIMER_STOP_PROMPT}) {
        ::KillTimer(m_hWnd, id);
    }
}

// --- IUpdateView ---

void CUpdateWindow::SetControlText(HWND control, const std::string& text) {
    SetWindowTextW(control, WideFromUtf8(text).c_str());
}

void CUpdateWindow::SetCaption(const std::string& text) {
    OnUiThread([&] { SetControlText(m_hWnd, text); });
}

std::string CUpdateWindow::Caption() const {
    return OnUiThread([&] {
        std::wstring text(static_cast<size_t>(GetWindowTextLengthW(m_hWnd)) + 1, L'\0');
        text.resize(static_cast<size_t>(
            GetWindowTextW(m_hWnd, text.data(), static_cast<int>(text.size()))));
        return WideToUtf8(text);
    });
}

void CUpdateWindow::EnableUpdateButton(bool enabled) {
    OnUiThread([&] { EnableWindow(m_hBtnUpdate, enabled ? TRUE : FALSE); });
}

void CUpdateWindow::SetUpdateButtonText(const std::string& text) {
    OnUiThread([&] { SetControlText(m_hBtnUpdate, text); });
}

void CUpdateWindow::SetProgressRange(uint32_t low, uint32_t high) {
    OnUiThread([&] {
        SendMessageW(m_hProgress, PBM_SETRANGE32,
                     static_cast<WPARAM>(std::min<uint32_t>(low, INT32_MAX)),
                     static_cast<LPARAM>(std::min<uint32_t>(high, INT32_MAX)));
    });
}

void CUpdateWindow::SetProgress(uint32_t position) {
    // The progress bar itself holds a position outside its range at the nearer end.
    OnUiThread([&] {
        SendMessageW(m_hProgress, PBM_SETPOS,
                     static_cast<WPARAM>(std::min<uint32_t>(position, INT32_MAX)), 0);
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
    // The stop prompt is asked while closing began; every other box is answered unseen then.
    if (m_bClosing && !stopPrompt) {
        return okCancel ? MessageBoxAnswer::Cancel : MessageBoxAnswer::Ok;
    }
    if (m_MessageBoxHook) {
        return m_MessageBoxHook(text, caption, buttons);
    }
    const std::wstring title = caption.empty() ? ProgramName() : WideFromUtf8(caption);
    // Enter must not brick a controller: on the stop prompt it keeps the update going (Cancel,
    // the second button), and only a deliberate OK stops the flash.
    const UINT style = okCancel ? MB_OKCANCEL | (stopPrompt ? MB_DEFBUTTON2 : MB_DEFBUTTON1) : MB_OK;
    const int answer = MessageBoxW(m_hWnd, WideFromUtf8(text).c_str(), title.c_str(), style);
    // The close box of an OK/Cancel box gives Cancel, that of an OK box OK.
    return answer == IDOK ? MessageBoxAnswer::Ok
                          : (okCancel ? MessageBoxAnswer::Cancel : MessageBoxAnswer::Ok);
}

std::optional<std::string> CUpdateWindow::ChooseFile(const std::string& filter,
                                                     const std::string& initialFolder) {
    return OnUiThread([&]() -> std::optional<std::string> {
        if (m_bClosing) {
            return std::nullopt;
        }
        if (m_FileChoiceHook) {
            return m_FileChoiceHook(filter, initialFolder);
        }
        // The logic's "label|pattern||" is the dialog's list of NUL-separated strings with '|'
        // for NUL; the final "||" gives the two NULs that end it.
        std::wstring filters = WideFromUtf8(filter);
        std::replace(filters.begin(), filters.end(), L'|', L'\0');
        filters.push_back(L'\0');
        const std::wstring folder = WideFromUtf8(initialFolder);
        std::vector<wchar_t> path(32768, L'\0');
        OPENFILENAMEW dialog{};
        dialog.lStructSize = sizeof dialog;
        dialog.hwndOwner = m_hWnd;
        dialog.lpstrFilter = filters.c_str();
        dialog.lpstrFile = path.data();
        dialog.nMaxFile = static_cast<DWORD>(path.size());
        dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
        dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
                       OFN_EXPLORER;
        if (!GetOpenFileNameW(&dialog)) {
            return std::nullopt;
        }
        return WideToUtf8(path.data());
    });
}

void CUpdateWindow::StartTimer(uintptr_t id, uint32_t periodMs) {
    // Starting a running timer again restarts it with the new period, as SetTimer does itself.
    OnUiThread([&] { SetTimer(m_hWnd, id, periodMs, nullptr); });
}

void CUpdateWindow::KillTimer(uintptr_t id) {
    OnUiThread([&] { ::KillTimer(m_hWnd, id); });
}
