// CUpdateDlg: the main dialog's logic, free of any toolkit. It owns the device link and the
// update's state, and reaches the window only through IUpdateView, so the Qt window, the command
// line and the tests drive the same code.
//
// The operations are grouped by the subsystem that defines them and live in that subsystem's
// files: selection and identity in src/image/, the framed protocol in src/framed/, the block
// protocol in src/block/, start-up and event handlers here.
//
// Channel ownership: while an update worker runs it owns the device channel and the report
// buffers; the UI thread then neither queries the device nor starts a second worker.
//
// The UI thread never waits on the controller itself. The start-up and arrival queries and the
// type-80 frame run on a thread of their own (a query) while the UI thread waits in the view's
// modal loop (IUpdateView::RunModalUntil), as it waits under a message box. A modal wait rather
// than a completion posted back: the handlers stay synchronous for their callers (the command
// line's info, the tests), and whatever the query shows (caption, message boxes, log lines)
// comes in the order it always came. The query owns the channel as a worker does: while it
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

#include "app/dialog_state.h"
#include "session/update_end.h"
#include "session/update_host.h"
#include "session/update_timings.h"
#include "session/update_view.h"
#include "block/block_info.h"
#include "device/hid.h"
#include "image/firmware_file.h"
#include "image/firmware_header.h"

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
    // a later, more general end (FailUpdate's message, the stop flag it sets) does not hide it.
    void EndUpdate(UpdateEnd end) override;
    // Why the last update ended; None while one runs or before the first.
    UpdateEnd LastUpdateEnd() const { return m_UpdateEnd.load(); }
    // True once the last update has sent the controller something that changes its firmware (the
    // begin frame, a section start): ended early, it may have been left half updated.
    bool ControllerTouched() const { return m_bControllerTouched.load(); }
    void NoteControllerTouched() override { m_bControllerTouched = true; }
    // True once a message box of the last update has told the user that it failed (the framed
    // protocol's failure, boot mode, an image too short to send); the window then adds no notice.
    bool EndShownInBox() const { return m_bEndShownInBox.load(); }
    // What ends a wait of the worker: the controller removed (at once) or the user's stop (window
    // closed, Ctrl-C; once stopGraceMs have passed since it was first seen here), or None. Looks
    // without reading anything.
    UpdateEnd WaitInterruption() const override;
    // The user has told the running worker to stop.
    bool StopRequested() const override;
    // Why a report could not be written, for the update's end: Removed when the controller is
    // gone, WriteFailed otherwise (it refused the report, or took none within the bound). Logs
    // the device link's error code.
    UpdateEnd UnsentReportEnd() const;

    // --- image file and identity ---
    // BOOL: TRUE when an image was chosen and confirmed (and, for the framed protocol, its begin
    // frame went out).
    int SelectFirmware();
    void InstallMaskWords();
    void DeriveAppSerial();

    // --- framed protocol ---
    // 1 when every report of the frame was written.
    int SendFirmwarePacket(uint8_t command, const uint8_t* payload, int length);
    int SendShortFrame(uint8_t type, uint8_t value);
    // Each true when the whole frame was written.
    bool SendBeginFrame();
    // After a confirmed choice: refuses an image whose section the file cannot fill, clears away
    // what the controller sent meanwhile, and sends the begin frame; false, with the end
    // recorded, otherwise.
    bool BeginFramedTransfer();
    bool SendDataFrame(const uint8_t* data, int n);
    bool SendAppSerial();
    void QueryDeviceVersion();
    void DispatchFrame(const uint8_t* frame, uint8_t envelopeLength);
    int AcceptVerificationId(const uint8_t* record, uint16_t bodyLength);  // BOOL: always TRUE
    void HandleCommandReply(const uint8_t* command);
    void StopUpdate();
    void FailUpdate();
    // Ends the update because a frame could not be written, with FailUpdate's message.
    void FailUnsentFrame();
    void RunFramedUpdate();  // the body of Usb_UpdateThread
    // The transfer's loop, until the update ends or is stopped.
    void ReceiveUntilStopped();
    // One pass of the receive loops: read a report and dispatch it, or answer a failed read
    // with a type-29 frame. Returns ReadHid's code.
    uint32_t ReceivePass();
    // Takes every report already queued (and whatever comes within settleMs) without acting on
    // it; false, with the end recorded, when one was an error reply or (removalEnds) the
    // controller is gone.
    bool DrainFramedInput(uint32_t settleMs = 0, bool removalEnds = true);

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
    // they always go out, as before, and the next update's steps count from 0 again.
    void ResetProgress() override;
    const UpdateTimings& Timings() const override { return m_Timings; }
    // Sleeps through the timings' pause (the tests' replacement when set), in slices, and ends it
    // early when WaitInterruption says so; false then, with the end recorded.
    bool Pause(uint32_t milliseconds) override;
    // Marks that a step of the framed update went out, for the silence bound.
    void NoteStepSent();

    CHid m_Hid;
    // The framed update's own state, until it has a session of its own: the step it is at
    // (g_UpdateState), the report last read (g_RxReport), the frame being sent (g_TxFrame) and
    // its lock. The buffers belong to whoever owns the device channel at the time.
    std::atomic<uint32_t> m_UpdateState{UPDATE_STATE_IDLE};
    uint8_t m_RxReport[64] = {};
    uint8_t m_TxFrame[64] = {};
    std::mutex m_TxFrameLock;
    // g_bStopUsbThread: set by the user's stop (RequestStop) and by a framed update that is done;
    // 1 whenever no worker runs.
    std::atomic<int32_t> m_bStopUsbThread{0};
    uint8_t m_TransferBuf[128] = {};
    // The controller as the dialog knows it, kept from one update to the next and handed to each
    // update's session.
    uint32_t m_AppSerial[3] = {};
    uint32_t m_DevSerial[3] = {};
    std::atomic<uint32_t> m_DevVersion{0};       // g_DevVersion
    std::atomic<bool> m_bDevVersionKnown{false};  // g_bDevVersionKnown: it answered the last query
    std::atomic<uint32_t> m_FirmwareType{0};     // g_FirmwareType, from a verification id
    BlockInfoRecord m_BlockInfo[2];               // g_BlockInfo: the block controller's records
    SectionInfo m_Section;
    uint32_t m_BytesSent = 0;
    FirmwareHeader m_FileHeader;
    std::string m_FirmwarePath;
    std::thread m_hWorker;  // joined when the next worker starts or the dialog goes away
    bool m_bTitleFromDevice = false;
    CFirmwareFile m_FirmwareFile;
    // The image the user confirmed, as read once when it was chosen; what the transfer sends.
    std::shared_ptr<const std::vector<uint8_t>> m_Image;

    bool TransferSilentTooLong() const;
    // The last version query found another program holding the controller and asked nothing.
    bool QueryFoundControllerInUse() const { return m_bQueryInUse.load(); }

private:
    // One frame behind its one-byte length, in one report (m_TxFrame); WriteHid's result.
    int WriteEnveloped(const uint8_t* frame, size_t size);
    // Runs `exchange` on a thread of its own while the UI thread waits in the view's modal loop;
    // returns once it has ended. Called on the UI thread.
    void RunQuery(const std::function<void()>& exchange);
    // QueryDeviceVersion's exchange, on the query's thread.
    void ExchangeDeviceVersion();
    std::atomic<bool> m_bStartBusy{false};  // the last block update's, once it has ended

    IUpdateView& m_View;
    UpdateTimings m_Timings;
    std::atomic<bool> m_bWorkerRunning{false};
    // The position the view shows; set by the UI thread before a worker starts, then by the worker.
    std::atomic<uint32_t> m_ShownProgress{0};
    std::mutex m_WorkerLock;
    std::condition_variable m_WorkerEnded;
    std::function<void()> m_WorkerEndedNotice;
    std::atomic<int64_t> m_LastStepSentMs{0};  // steady clock, ms
    std::atomic<UpdateEnd> m_UpdateEnd{UpdateEnd::None};
    std::atomic<bool> m_bControllerTouched{false};
    std::atomic<bool> m_bEndShownInBox{false};
    std::atomic<bool> m_bQueryInUse{false};
    std::atomic<bool> m_bQueryRunning{false};
    std::atomic<bool> m_bQueryStop{false};
    mutable std::atomic<int64_t> m_StopSeenMs{0};  // steady clock, ms; 0: not seen
};

// Thread entries; the argument is the dialog whose worker the thread is.
unsigned long Usb_UpdateThread(void* param);
unsigned long Usb_BlockUpdateThread(void* param);

