// One controller of several that one tolvex-cli updates at once: a dialog session of its own (its
// own device link, exclusive lock, protocol session, transcript and log), served by a thread of
// its own, which stands for that controller's window. The lanes share only the image's bytes and
// the screen (CLaneOutput).
//
// A lane runs in two steps: Start runs the dialog's start-up (search and version query) and
// reports what it found; once every lane has, the command asks one confirmation for all, and Go
// runs the update (or ends the lane without one).
//
// Threads: the methods are called from the command's thread; the lane's own thread does the work.
// The signals reach only the command's thread, which hands them on with Interrupt.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "cli/connected_controller.h"
#include "cli/dialog_session.h"
#include "cli/image_plan.h"
#include "cli/lane_output.h"
#include "cli/link_gate.h"
#include "cli/transcript.h"
#include "cli/update_result.h"
#include "image/image_load.h"
#include "session/update_end.h"
#include "sim/sim_device_setup.h"

// Which controller a lane updates.
struct LaneTarget {
    int number = 0;     // from 1, in the order the controllers were named or found
    std::string label;  // how the screen names it: its path, or the --device text of a simulation
    std::shared_ptr<CLinkGate> platform;  // with only this controller on it
    SimDevice sim;  // a simulated controller's models, for the check afterwards
    bool simulated = false;
    // What is said when the start-up finds no controller there; empty: "No supported controller
    // at LABEL."
    std::string notFoundSentence;
};

// What the lane shares with the others and with the command.
struct LaneSettings {
    std::shared_ptr<const ImagePlan> plan;  // what the updater makes of the image
    std::string imagePath;                  // as given on the command line
    std::string fullImagePath;              // what the file dialog answers
    ImageLoader loader;                     // the image's bytes, read once for every lane
    // Where the lane's transcript and log go; empty: none.
    std::string tracePath;
    TranscriptOrigin traceOrigin;  // what the transcript's header says of the run
    std::string logPath;
    std::vector<std::string> inputs;  // files a transcript or log must never write over
    // Called on the lane's thread when it has started or ended (the command's loop wakes).
    std::function<void()> onChange;
};

class CUpdateLane {
public:
    CUpdateLane(LaneTarget target, const LaneSettings& settings, CLaneOutput& out);
    // Ends the lane (as if Go(false) came) and waits for its thread.
    ~CUpdateLane();
    CUpdateLane(const CUpdateLane&) = delete;
    CUpdateLane& operator=(const CUpdateLane&) = delete;

    // Starts the lane's thread: the start-up. The thread is made with the signals blocked by the
    // caller (CInterruptsHeld), so that they reach only the command's thread.
    void Start();
    // True once the start-up is over; Result() then says what it found.
    bool Ready() const;
    // After Ready: `update` runs the update (the image checked for the controller's protocol
    // first), false ends the lane as not updated.
    void Go(bool update);
    // True once the lane has ended; Result() is then final.
    bool Ended() const;
    // A signal for this lane (Ctrl-C, SIGTERM, SIGHUP): it stops as a single update stops.
    void Interrupt();
    void Join();

    int Number() const { return m_Target.number; }
    const std::string& Label() const { return m_Target.label; }
    // Read after Ready (what the start-up found) or after Ended (everything).
    const LaneResult& Result() const { return m_Result; }

private:
    void Run();
    void StartUp(CDialogSession& session);
    void Update(CDialogSession& session);
    void MarkReady();

    LaneTarget m_Target;
    LaneSettings m_Settings;
    CLaneOutput& m_Out;
    std::thread m_Thread;
    LaneResult m_Result;

    mutable std::mutex m_Lock;
    std::condition_variable m_Changed;
    bool m_Ready = false;
    bool m_Ended = false;
    std::optional<bool> m_Go;
    int m_PendingSignals = 0;             // taken before the session existed
    CDialogSession* m_Session = nullptr;  // while the lane's thread has one
};
