/*
 * Runs one controller's update on a thread of its own, in two stages with a pause between them.
 * Run opens the lane's outputs, starts the session and marks the lane ready, then waits until Go
 * brings the answer for the update. After that it updates or not, closes its outputs and marks the
 * lane ended. The flags, the answer and the session pointer are shared with the controlling thread
 * under m_Lock.
 */
#include "cli/update_lane.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "base/debug_log.h"
#include "cli/output_file.h"
#include "cli/transcript.h"
#include "cli/transcript_format.h"

CUpdateLane::CUpdateLane(LaneTarget target, const LaneSettings& settings, CLaneOutput& out)
    : m_Target(std::move(target)), m_Settings(settings), m_Out(out) {}

// Go(false) releases a thread still waiting for its answer; without it Join would never return.
// Where Go(true) came earlier, that answer stands and the destructor waits for the update to
// finish.
CUpdateLane::~CUpdateLane() {
    Go(false);
    Join();
}

void CUpdateLane::Start() {
    m_Thread = std::thread([this] { Run(); });
}

bool CUpdateLane::Ready() const {
    std::lock_guard lock(m_Lock);
    return m_Ready;
}

bool CUpdateLane::Ended() const {
    std::lock_guard lock(m_Lock);
    return m_Ended;
}

// The first answer wins: `!m_Go` asks whether there is an answer, not what it is, so Go(false)
// after Go(true) changes nothing.
void CUpdateLane::Go(bool update) {
    std::lock_guard lock(m_Lock);
    if (!m_Go) {
        m_Go = update;
        m_Changed.notify_all();
    }
}

// Signals that come before the session exists are counted, and Run hands them on. Calling the
// session under the lock keeps it alive meanwhile, because Run needs the same lock to clear
// m_Session before the session is destroyed.
void CUpdateLane::Interrupt() {
    std::lock_guard lock(m_Lock);
    if (m_Session != nullptr) {
        m_Session->Interrupt();
    } else {
        ++m_PendingSignals;
    }
}

void CUpdateLane::Join() {
    if (m_Thread.joinable()) {
        m_Thread.join();
    }
}

void CUpdateLane::MarkReady() {
    {
        std::lock_guard lock(m_Lock);
        m_Ready = true;
    }
    // Called with the lock released, so that the callback can ask Ready() or Ended().
    if (m_Settings.onChange)
        m_Settings.onChange();
}

void CUpdateLane::Run() {
    // The lane's own transcript and log; the lines of its threads (this one, its dialog's worker
    // and queries) go nowhere else.
    std::unique_ptr<CTranscript> transcript;
    std::FILE* log = nullptr;
    std::string problem;
    if (!m_Settings.tracePath.empty()) {
        std::string reason;
        transcript = CTranscript::Create(m_Settings.tracePath, m_Settings.inputs,
                                         m_Settings.traceOrigin, &reason);
        if (!transcript) {
            problem = "Cannot write the transcript '" + m_Settings.tracePath + "': " + reason + ".";
        }
    }
    if (problem.empty() && !m_Settings.logPath.empty()) {
        std::string reason;
        log = OpenOutputFile(m_Settings.logPath, m_Settings.inputs, &reason);
        if (log == nullptr) {
            problem = "Cannot write the log '" + m_Settings.logPath + "': " + reason + ".";
        }
    }
    CTranscript* trace = transcript.get();
    // The route's function holds plain pointers to the transcript and the log, so the route has to
    // end before either is closed. It is held by pointer so that it can be reset at that point.
    auto route = std::make_unique<CScopedLogRoute>(
        std::make_shared<CLogRoute>([trace, log](std::string_view text) {
            if (log != nullptr) {
                std::fwrite(text.data(), 1, text.size(), log);
                std::fflush(log);
            }
            if (trace != nullptr) {
                trace->Append(TranscriptLog(text));
            }
        }));

    // A lane without its outputs opens no session but still reports ready, or whoever waits for
    // all lanes would wait for ever.
    if (!problem.empty()) {
        m_Result.outcome = LaneOutcome::NotReady;
        m_Result.sentence = problem;
        MarkReady();
    } else {
        ConsoleViewOptions options;
        options.confirm = ConfirmMode::Yes;  // asked once for every lane
        options.fileChoice = m_Settings.fullImagePath;
        const int number = m_Target.number;
        options.laneLine = [this, number](const std::string& line) { m_Out.Line(number, line); };
        options.laneProgress = [this, number](uint32_t position) {
            m_Out.Progress(number, position);
        };
        if (m_Out.Terminal()) {
            options.laneWait = [this, number](const std::string& text) { m_Out.Wait(number, text); };
        }
        CDialogSession session(m_Target.platform, trace, std::move(options), false);
        session.Dialog().SetImageLoader(m_Settings.loader);
        {
            // Publishing the session and handing on the counted signals under one lock leaves no
            // gap in which a signal could be lost.
            std::lock_guard lock(m_Lock);
            m_Session = &session;
            for (; m_PendingSignals > 0; --m_PendingSignals) {
                session.Interrupt();
            }
        }
        StartUp(session);
        MarkReady();
        bool update = false;
        {
            // A yes is not enough: a lane that StartUp ended with another outcome or a sentence,
            // say Refused, keeps that result and sends no update.
            std::unique_lock lock(m_Lock);
            m_Changed.wait(lock, [this] { return m_Go.has_value(); });
            update =
                *m_Go && m_Result.outcome == LaneOutcome::NotUpdated && m_Result.sentence.empty();
        }
        if (update) {
            Update(session);
        }
        // Declared after the session, the lock is released before the session is destroyed, with
        // m_Session already null by then.
        std::lock_guard lock(m_Lock);
        m_Result.interrupted = session.SignalArrived();
        m_Session = nullptr;
    }
    {
        // Returns at once after a session, whose answer is already there; it holds back the lane
        // whose outputs failed, so that no lane ends before Go.
        std::unique_lock lock(m_Lock);
        m_Changed.wait(lock, [this] { return m_Go.has_value(); });
    }
    route.reset();  // nothing of this lane logs any more
    // Only a success is turned into a failure; a lane that failed earlier keeps its own sentence.
    // If the log fails too, the transcript's sentence stays, as the outcome is then Failed.
    if (transcript && transcript->WriteError() != 0 && m_Result.outcome == LaneOutcome::Upgraded) {
        m_Result.outcome = LaneOutcome::Failed;
        m_Result.sentence =
            "The transcript '" + m_Settings.tracePath +
            "' could not be written completely: " + std::strerror(transcript->WriteError()) + ".";
    }
    if (log != nullptr) {
        // ferror also catches a write that failed earlier, when this last flush succeeds.
        if ((std::fflush(log) != 0 || std::ferror(log) != 0) &&
            m_Result.outcome == LaneOutcome::Upgraded) {
            m_Result.outcome = LaneOutcome::Failed;
            m_Result.sentence =
                "The log '" + m_Settings.logPath + "' could not be written completely.";
        }
        std::fclose(log);
    }
    {
        std::lock_guard lock(m_Lock);
        m_Ended = true;
    }
    if (m_Settings.onChange)
        m_Settings.onChange();
}

void CUpdateLane::StartUp(CDialogSession& session) {
    if (!session.Start()) {
        m_Result.outcome = LaneOutcome::NotFound;
        m_Result.sentence = !m_Target.notFoundSentence.empty()
                                ? m_Target.notFoundSentence
                                : "No supported controller at " + m_Target.label + ".";
        return;
    }
    // Comes before the checks because their sentences and the row test read m_Result.controller.
    RecordStartUp(session.Dialog(), &m_Result);
    if (session.Interrupted()) {
        m_Result.outcome = LaneOutcome::NotReady;
        m_Result.sentence = "Interrupted before the update started.";
        return;
    }
    // The window would leave its button disabled: only a failed information query does that.
    if (!session.View().ButtonEnabled()) {
        m_Result.outcome = LaneOutcome::NotReady;
        m_Result.sentence = "The update cannot start: the controller at " +
                            m_Result.controller.path + " did not answer the information query.";
        return;
    }
    // Row 3 is checked as Block, any other row as Framed. Without a refusal the outcome stays as
    // it was, which Run takes as leave to update.
    const std::string refusal =
        ImageRefusal(*m_Settings.plan,
                     m_Result.controller.row == 3 ? ImageProtocol::Block : ImageProtocol::Framed);
    if (!refusal.empty()) {
        m_Result.outcome = LaneOutcome::Refused;
        m_Result.sentence = ImageRefusalSentence(m_Settings.imagePath, refusal);
    }
}

void CUpdateLane::Update(CDialogSession& session) {
    // Timed from here, so the wait for Go does not count; the steady clock ignores changes to the
    // system time.
    const auto started = std::chrono::steady_clock::now();
    const UpdateOutcome outcome = session.RunUpdate();
    m_Result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    RecordUpdateEnd(outcome, session.Dialog(), m_Target.simulated ? &m_Target.sim : nullptr,
                    m_Settings.imagePath, &m_Result);
}
