// CUpdateDlg: the main dialog's logic, free of any toolkit. It coordinates: the window's events,
// the worker and query lifecycle, the stop request and the outcome of the last update. Each
// update or query runs a protocol session (framed/framed_session.h, block/block_session.h) that
// owns its exchange's state and reaches the dialog only as its host (session/update_host.h); the
// dialog owns the device link and what it knows of the controller between updates (its identity,
// the block information records), and reaches the window only through IUpdateView, so the Qt
// window, the command line and the tests drive the same code.
//
// Channel ownership: while an update worker runs it owns the device channel; the UI thread then
// neither queries the device nor starts a second worker.
//
// The UI thread never waits on the controller itself. The start-up and arrival queries and the
// type-80 frame run on a thread of their own (a query) while the UI thread waits in the view's
// modal loop (IUpdateView::RunModalUntil), as it waits under a message box. A modal wait rather
// than a completion posted back: the handlers stay synchronous for their callers (the command
// line's info, the tests), and whatever the query shows (caption, message boxes, log lines)
// comes in the order the exchange makes it. The query owns the channel as a worker does: while it
// runs, the handlers that the modal loop may call again do nothing with the device (a click is
// ignored, a timer tick skipped, a device notification left to the window to deliver once the
// query has ended), and the dialog must not be destroyed before it has ended.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/debug_log.h"
#include "session/update_end.h"
#include "session/update_host.h"
#include "session/update_timings.h"
#include "session/update_view.h"
#include "block/block_info.h"
#include "block/block_session.h"
#include "device/hid.h"
#include "image/firmware_file.h"
#include "image/firmware_header.h"
#include "image/firmware_selection.h"
#include "image/identity.h"
#include "framed/framed_session.h"

class CUpdateDlg : public IDeviceChangeTarget, public IUpdateHost {
public:
    // The view must outlive the dialog.
    CUpdateDlg(std::shared_ptr<IHidPlatform> platform, IUpdateView& view, UpdateTimings timings = {});
    // Stops a running worker and waits for it, so its data stays valid while it runs.
    ~CUpdateDlg() override;
    CUpdateDlg(const CUpdateDlg&) = delete;
    CUpdateDlg& operator=(const CUpdateDlg&) = delete;

    // --- start-up and events (UI thread) ---
    int OnInitDialog();  // BOOL: non-zero
    int OnDeviceChange(uint32_t nEventType, uintptr_t dwData) override;
    void OnBnClickedUsbUpdate();
    void OnTimer(uintptr_t nIDEvent);

    // --- dialog state ---
    void RefreshDevice();
    // True from a click that started a worker until that worker has ended.
    bool WorkerRunning() const { return m_bWorkerRunning.load(); }
    // Waits for the worker of the last click to end; for tests and for closing the program.
    void JoinWorker();
    // Waits at most timeoutMs for the running worker, if any, to end; true when none runs.
    bool WaitForWorkerEnd(uint32_t timeoutMs);
    // Called by the thread entries as their worker ends: the channel is the UI thread's again.
    void WorkerEnded();
    // Runs on the worker's thread as it ends, once WorkerRunning() is false, and on a query's
    // thread as the query ends, once QueryRunning() is false, so that a UI thread that sleeps
    // until something happens learns of the end. Set it before OnInitDialog.
    void SetWorkerEndedNotice(std::function<void()> notice) { m_WorkerEndedNotice = std::move(notice); }

    // The user's stop (window closed, Ctrl-C): the running worker ends after its current step,
    // and its waits end once the stop grace has passed. Sets m_bStopUsbThread; any thread.
    void RequestStop() { m_bStopUsbThread = 1; }

    // --- queries off the UI thread ---
    // True from the start of a query until it has ended (see the top of this file).
    bool QueryRunning() const { return m_bQueryRunning.load(); }
    // Ends the running query at its next wait, as a removal ends it (window closed, Ctrl-C);
    // nothing when none runs.
    void StopQuery();

    // --- how an update ends ---
    // Records why the running update ends and logs one line for it; the first cause counts, so
    // a later, more general end (the failure message, the worker's own Stopped) does not hide it.
    void EndUpdate(UpdateEnd end) override;
    // Why the last update ended; None while one runs or before the first.
    UpdateEnd LastUpdateEnd() const { return m_UpdateEnd.load(); }
    // True once the last update has sent the controller something that changes its firmware (the
    // begin frame, a section start): ended early, it may have been left half updated.
    bool ControllerTouched() const { return m_bControllerTouched.load(); }
    void NoteControllerTouched() override { m_bControllerTouched = true; }
    // What ends a wait of the worker: the controller removed (at once) or the user's stop (window
    // closed, Ctrl-C; once stopGraceMs have passed since it was first seen here), or None. Looks
    // without reading anything.
    UpdateEnd WaitInterruption() const override;
    // The user has told the running worker to stop.
    bool StopRequested() const override;

    // --- image file ---
    // BOOL: TRUE when an image was chosen and confirmed. What follows a confirmed choice is the
    // protocol session's (the framed begin frame, the block transfer).
    int SelectFirmware();
    // SelectFirmware for a framed session: the confirmed choice, or nothing.
    std::optional<FirmwareChoice> SelectConfirmedFirmware();
    // How SelectFirmware reads the chosen file (LoadImageFile unless set). Before OnInitDialog.
    void SetImageLoader(ImageLoader loader) { m_ImageLoader = std::move(loader); }

    // --- framed protocol ---
    // The body of Usb_UpdateThread: runs the update's framed session.
    void RunFramedUpdate();
    // Asks the controller for its firmware version on a query of its own (see the top).
    void QueryDeviceVersion();

    // --- block protocol ---
    // Each runs a CBlockSession of its own over m_Hid (block/block_session.h).
    void QueryBlockDeviceInfo();
    void RunBlockUpdate();
    // True when the controller's latest answer to a section start of the last block update was
    // busy: an update that ended then ended while the controller was still getting ready
    // (erasing), not silent.
    bool StartAnsweredBusy() const { return m_bStartBusy.load(); }

    IUpdateView& View() override { return m_View; }
    // A step of a transfer moves the progress bar: the position goes to the view only when it
    // differs from the one shown. A transfer reports after every step, thousands of them, but
    // the bar has 101 positions, and every hand-over is a round trip to the UI thread.
    void ShowProgress(uint32_t position) override;
    // The dialog's resets of the bar (start-up, a click, the start and the end of a transfer):
    // they always go out, and the next update's steps count from 0 again.
    void ResetProgress() override;
    const UpdateTimings& Timings() const override { return m_Timings; }
    // Sleeps through the timings' pause (the tests' replacement when set), in slices, and ends it
    // early when WaitInterruption says so; false then, with the end recorded.
    bool Pause(uint32_t milliseconds) override;

    // --- what the dialog holds ---
    CHid& Hid() { return m_Hid; }
    const CHid& Hid() const { return m_Hid; }
    // The controller as the dialog knows it, kept from one update to the next and handed to each
    // update's session. Written by the running session; a test may set it up before one.
    ControllerIdentity& Identity() { return m_Identity; }
    const ControllerIdentity& Identity() const { return m_Identity; }
    // g_BlockInfo: the block controller's two records, as the last query read them.
    BlockInfoRecord* BlockInfo() { return m_BlockInfo; }
    const BlockInfoRecord* BlockInfo() const { return m_BlockInfo; }
    // The image the user confirmed last, as read once when it was chosen: what the transfer sends.
    const std::shared_ptr<const std::vector<uint8_t>>& Image() const { return m_Image; }
    const FirmwareHeader& FileHeader() const { return m_FileHeader; }
    const std::string& FirmwarePath() const { return m_FirmwarePath; }
    // The caption shows what the block query read.
    bool TitleFromDevice() const { return m_bTitleFromDevice; }
    // g_bStopUsbThread: set by the user's stop; 1 whenever no worker runs.
    int32_t StopFlag() const { return m_bStopUsbThread.load(); }
    // The worker thread of the last click has not been joined yet.
    bool WorkerJoinable() const { return m_hWorker.joinable(); }
    // The running framed update's step; idle when none runs.
    uint32_t UpdateState() const;
    // What the last update's session had sent and held; read once its worker has ended.
    uint32_t BytesSent() const;
    bool ImageFileOpen() const;
    // The last version query found another program holding the controller and asked nothing.
    bool QueryFoundControllerInUse() const { return m_bQueryInUse.load(); }
    // Where the running worker's log lines go: the route of the thread that clicked
    // (base/debug_log.h), so that each dialog of a process that updates several controllers has
    // a log of its own. Queries take the route of the thread that runs them the same way.
    const LogRoute& WorkerLogRoute() const { return m_WorkerLogRoute; }

private:
    // Runs `exchange` on a thread of its own while the UI thread waits in the view's modal loop;
    // returns once it has ended. Called on the UI thread.
    void RunQuery(const std::function<void()>& exchange);
    // QueryDeviceVersion's exchange, on the query's thread.
    void ExchangeDeviceVersion();

    CHid m_Hid;
    ControllerIdentity m_Identity;
    BlockInfoRecord m_BlockInfo[2];  // g_BlockInfo
    // g_bStopUsbThread: set by the user's stop (RequestStop); 1 whenever no worker runs.
    std::atomic<int32_t> m_bStopUsbThread{0};
    FirmwareHeader m_FileHeader;
    std::string m_FirmwarePath;
    std::shared_ptr<const std::vector<uint8_t>> m_Image;
    bool m_bTitleFromDevice = false;
    std::thread m_hWorker;  // joined when the next worker starts or the dialog goes away
    // The session of the last update, made by the click that starts its worker and kept until
    // the next one, so that what it ended with can be read once the worker has ended. Declared
    // after what they use.
    std::unique_ptr<CFramedSession> m_FramedUpdate;
    std::unique_ptr<CBlockSession> m_BlockUpdate;
    std::atomic<bool> m_bStartBusy{false};  // the last block update's, once it has ended
    LogRoute m_WorkerLogRoute;  // set by the click before its worker starts
    ImageLoader m_ImageLoader;

    IUpdateView& m_View;
    UpdateTimings m_Timings;
    std::atomic<bool> m_bWorkerRunning{false};
    // The position the view shows; set by the UI thread before a worker starts, then by the worker.
    std::atomic<uint32_t> m_ShownProgress{0};
    std::mutex m_WorkerLock;
    std::condition_variable m_WorkerEnded;
    std::function<void()> m_WorkerEndedNotice;
    std::atomic<UpdateEnd> m_UpdateEnd{UpdateEnd::None};
    std::atomic<bool> m_bControllerTouched{false};
    std::atomic<bool> m_bQueryInUse{false};
    std::atomic<bool> m_bQueryRunning{false};
    std::atomic<bool> m_bQueryStop{false};
    mutable std::atomic<int64_t> m_StopSeenMs{0};  // steady clock, ms; 0: not seen
};

// Thread entries; the argument is the dialog whose worker the thread is.
unsigned long Usb_UpdateThread(void* param);
unsigned long Usb_BlockUpdateThread(void* param);

