// One exchange of the framed protocol with a controller: an update, which the controller drives
// with its replies, or the version query. It owns what that exchange needs: the step the update is
// at (g_UpdateState), the report last read (g_RxReport), the frame being sent (g_TxFrame),
// the section being sent, the bytes sent and the image they are read from; it reaches the
// controller only through the report link and the dialog only through its host. What it learns of
// the controller (serial words, App_Serial, version, firmware type) goes into the identity the
// dialog hands it, which outlives the session.
//
// A session is used by one thread at a time (the update's worker or the query's thread) and lives
// as long as its exchange; the dialog keeps the last update's until the next one starts, so that
// what it ended with can still be read.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "device/report_link.h"
#include "framed/frame_format.h"
#include "framed/update_state.h"
#include "image/firmware_file.h"
#include "image/firmware_header.h"
#include "image/firmware_selection.h"
#include "image/identity.h"
#include "session/update_host.h"

// The connected controller as the search found it when the session started.
struct FramedController {
    uint8_t reportMode = 0;  // m_ReportMode: 1 takes an update; any other is still in boot mode
    bool row1 = false;       // its verification id carries no serial words the host takes
    bool found = false;      // m_bDeviceFound: after a failure the button comes back only then
};

class CHid;
// The controller CHid's last search found.
FramedController FramedControllerOf(const CHid& hid);

// The file choice and its confirmation, run when the controller's verification id has come: the
// confirmed choice, or nothing (the end recorded with the host).
using FramedImageChoice = std::function<std::optional<FirmwareChoice>()>;

class CFramedSession {
public:
    // An update session sends the update start and takes the verification id that answers it; a
    // query session only asks for the version, and takes no verification id (one read then is a
    // late copy of an earlier update's, or a garbled report).
    enum class Purpose { Update, Query };

    // The link, the host and the identity must outlive the session. `choose` is used by an update
    // session only.
    CFramedSession(IReportLink& link, IUpdateHost& host, ControllerIdentity& identity,
                   FramedController controller, Purpose purpose, FramedImageChoice choose = {});
    CFramedSession(const CFramedSession&) = delete;
    CFramedSession& operator=(const CFramedSession&) = delete;

    // --- the update ---
    // The body of Usb_UpdateThread: the update start, then the controller's replies until the
    // update ends or the user stops it. How it ended is recorded with the host.
    void RunFramedUpdate();
    // The transfer's loop, until the update ends or is stopped.
    void ReceiveUntilStopped();
    // One pass of the receive loops: read a report and dispatch it, or answer a failed read
    // with a type-29 frame. Returns ReadHid's code.
    uint32_t ReceivePass();
    void DispatchFrame(const uint8_t* frame, uint8_t envelopeLength);
    // The record of a verification id: the serial words and the firmware type, into the
    // identity (a row-1 controller's carries none the host takes). BOOL: always TRUE.
    int AcceptVerificationId(const uint8_t* record, uint16_t bodyLength);
    // The file choice the verification id opens; for a confirmed image, the begin frame.
    // BOOL: TRUE when the begin frame went out.
    int SelectFirmware();
    // After a confirmed choice: refuses an image whose section the file cannot fill, clears away
    // what the controller sent meanwhile, and sends the begin frame; false, with the end
    // recorded, otherwise.
    bool BeginFramedTransfer(const FirmwareChoice& choice);
    void HandleCommandReply(const uint8_t* command);
    // Ends the transfer's loop: the image closed, the type-80 timer stopped.
    void StopUpdate();
    // StopUpdate with the failure message.
    void FailUpdate();
    // Ends the update because a frame could not be written, with FailUpdate's message.
    void FailUnsentFrame();
    // Takes every report already queued (and whatever comes within settleMs) without acting on
    // it; false, with the end recorded, when one was an error reply or (removalEnds) the
    // controller is gone.
    bool DrainFramedInput(uint32_t settleMs = 0, bool removalEnds = true);

    // --- the version query ---
    // Asks for the version and reads until it is known, the controller is gone, the host's wait
    // is interrupted or limitMs have passed; the version reply sets the identity's version and
    // the caption.
    void AskDeviceVersion(uint32_t limitMs);

    // --- frames ---
    // 1 when every report of the frame was written.
    int SendFirmwarePacket(uint8_t command, const uint8_t* payload, int length);
    int SendShortFrame(uint8_t type, uint8_t value);
    // Each true when the whole frame was written.
    bool SendBeginFrame(const SectionInfo& section);
    bool SendDataFrame(const uint8_t* data, int n);
    // App_Serial, derived anew from the identity's serial words.
    bool SendAppSerial();

    // --- what the session is at ---
    uint32_t UpdateState() const { return m_UpdateState.load(); }
    // For a test that starts at a step of the transfer.
    void SetUpdateState(uint32_t state) { m_UpdateState = state; }
    // True once the update has ended, by success or failure; the transfer's loop then stops.
    bool Done() const { return m_bDone.load(); }
    const SectionInfo& Section() const { return m_Section; }
    uint32_t BytesSent() const { return m_BytesSent; }
    bool ImageFileOpen() const { return m_FirmwareFile.IsOpen(); }
    // No step of the transfer went out for longer than the timings allow.
    bool TransferSilentTooLong() const;

private:
    // One frame behind its one-byte length, in one report (m_TxFrame); WriteHid's result.
    int WriteEnveloped(const uint8_t* frame, size_t size);
    // Marks that a step of the update went out, for the silence bound.
    void NoteStepSent();
    void ShowFailureBox();

    IReportLink& m_Link;
    IUpdateHost& m_Host;
    ControllerIdentity& m_Identity;
    const FramedController m_Controller;
    const Purpose m_Purpose;
    FramedImageChoice m_Choose;

    std::atomic<uint32_t> m_UpdateState{UPDATE_STATE_IDLE};  // g_UpdateState
    std::atomic<bool> m_bDone{false};  // the "update is done" half of g_bStopUsbThread
    bool m_bBeginSent = false;         // the begin frame went out: no second verification id
    uint8_t m_RxReport[64] = {};       // g_RxReport: the report last read
    uint8_t m_TxFrame[64] = {};        // g_TxFrame: envelope length byte and frame
    CFirmwareFile m_FirmwareFile;      // m_FirmwareFile: the confirmed image, chunk by chunk
    std::shared_ptr<const std::vector<uint8_t>> m_Image;  // the confirmed image's bytes
    uint8_t m_TransferBuf[DATA_CHUNK] = {};  // m_TransferBuf: the chunk being sent
    SectionInfo m_Section;                   // m_Section: the section being sent
    uint32_t m_BytesSent = 0;                // m_BytesSent
    std::atomic<int64_t> m_LastStepSentMs{0};  // steady clock, ms
};
