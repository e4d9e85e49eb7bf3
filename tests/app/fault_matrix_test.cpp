// The fault matrix: every step of each protocol crossed with every fault, each cell a whole update
// against the strict simulated controller, as the window drives it (start-up, click, worker).
//
// Every cell checks the same things: the update ends within its bound (within 1 s of a removal
// or a stop; after a controller stops taking reports, within the protocol's tries, each write
// held for the system's own write timeout); "Firmware upgraded!" is shown if and only if the controller holds the
// confirmed image (block: every section the walk says is written, intact, signed and committed;
// framed: the same and the end frame taken after App_Serial), but for one cell that shows a
// failure over a held image (HeldDespiteFailure); the end the user is told of is the
// one expected for the cell; the image is closed; one file choice, so no second worker; nothing
// is written after the update ended.
//
// Each row of the matrix is one test, so that rows run side by side; each writes its line of the
// table to fault-matrix/ in the working folder, and scripts/test prints the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "text/texts.h"
#include "app/update_dlg.h"
#include "device/device_change.h"
#include "sim/sim_device_setup.h"
#include "support/image_builder.h"
#include "support/recording_view.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class Fault {
    Silence,    // the controller stops carrying out and answering from the step on
    Removal,    // the controller drops off the bus as it takes the step's request
    Stall,      // the controller takes no report from the step's request on: each write blocks
    Hold,       // the controller carries the step out, then takes no report for 4 s (an erase)
    Refusal,    // the step's request is refused
    Late,       // the answer comes later than the host waits for it
    Lost,       // carried out, the answer lost
    Dup,        // the answer comes twice
    Stray,      // a report that answers nothing comes behind the answer
    SlowErase,  // the start's erase keeps the controller busy for a while
    BusyStorm,  // every start answered busy
    Notify,     // a device arrival notification during the step
    Click,      // a click on the update button during the step
    Stop,       // the user stops the update during the step (window closed, Ctrl-C)
};

constexpr Fault kFaults[] = {Fault::Silence, Fault::Removal,   Fault::Stall,     Fault::Hold,
                             Fault::Refusal, Fault::Late,      Fault::Lost,      Fault::Dup,
                             Fault::Stray,   Fault::SlowErase, Fault::BusyStorm, Fault::Notify,
                             Fault::Click,   Fault::Stop};

const char* FaultName(Fault fault) {
    switch (fault) {
        case Fault::Silence:
            return "silence";
        case Fault::Removal:
            return "removal";
        case Fault::Stall:
            return "stall";
        case Fault::Hold:
            return "hold";
        case Fault::Refusal:
            return "refusal";
        case Fault::Late:
            return "late";
        case Fault::Lost:
            return "lost";
        case Fault::Dup:
            return "dup";
        case Fault::Stray:
            return "stray";
        case Fault::SlowErase:
            return "slow-erase";
        case Fault::BusyStorm:
            return "busy-storm";
        case Fault::Notify:
            return "notify";
        case Fault::Click:
            return "click";
        case Fault::Stop:
            return "stop";
    }
    return "?";
}

bool IsHostFault(Fault fault) {
    return fault == Fault::Notify || fault == Fault::Click || fault == Fault::Stop;
}

// What the cell expects the user to be told. QueryFailed: the start-up query failed, so no
// update can be started at all ("Get gamepad info error", button disabled). NotApplicable: the
// fault means nothing at that step; Limit: see kLimit.
enum class Expect {
    Upgraded,
    QueryFailed,
    Removed,
    Refused,
    NoAnswer,
    Stopped,
    WriteFailed,
    NotApplicable,
    Limit
};

// The framed protocol answers neither App_Serial nor the end frame: a controller that stops dead
// exactly when it takes one of them cannot be told from one that took it (and one that leaves
// the bus after the end frame may be restarting into its new firmware). Shown, not run.
constexpr const char* kLimit =
    "limit: the framed protocol answers neither App_Serial nor the end frame, so a controller "
    "that stops dead on one cannot be told from one that took it";

UpdateEnd EndOf(Expect expect) {
    switch (expect) {
        case Expect::Upgraded:
            return UpdateEnd::Upgraded;
        case Expect::Removed:
            return UpdateEnd::Removed;
        case Expect::Refused:
            return UpdateEnd::Refused;
        case Expect::NoAnswer:
            return UpdateEnd::NoAnswer;
        case Expect::Stopped:
            return UpdateEnd::Stopped;
        case Expect::WriteFailed:
            return UpdateEnd::WriteFailed;
        default:
            return UpdateEnd::None;
    }
}

// --- the two protocols' steps ---------------------------------------------------------------

enum class StepKind {
    Info,
    Start,
    Block,
    AppSerial,
    Commit,
    Finish,
    UpdateStart,
    Begin,
    Data,
    End
};

struct Step {
    const char* label;  // in the table
    const char* sim;    // the simulated controller's name for the request
    StepKind kind;
    // When the step's request has gone out: block, the output report number counted from the
    // first of the update (the host sends nothing but requests, so the sequence is fixed);
    // framed, the count the model's state reaches.
    uint32_t at;
};

// Block image: section 1 in the low area, 460 bytes (10 blocks); section 2 in the area addressed
// with bit 31, 100 bytes (3 blocks), the last thing in the file. Update requests in order: start,
// blocks 1-10, App_Serial, commit, start, blocks 11-13, App_Serial, commit, finish.
const Step kBlockSteps[] = {
    {"info record 0", "info", StepKind::Info, 0},
    {"info record 1", "info.2", StepKind::Info, 0},
    {"start", "start", StepKind::Start, 1},
    {"block 1", "block", StepKind::Block, 2},
    {"block 5", "block.5", StepKind::Block, 6},
    {"last block", "block.10", StepKind::Block, 11},
    {"App_Serial", "app-serial", StepKind::AppSerial, 12},
    {"commit", "commit", StepKind::Commit, 13},
    {"2nd start", "start.2", StepKind::Start, 14},
    {"2nd last block", "block.13", StepKind::Block, 17},
    {"2nd App_Serial", "app-serial.2", StepKind::AppSerial, 18},
    {"2nd commit", "commit.2", StepKind::Commit, 19},
    {"finish", "finish", StepKind::Finish, 20},
};

// Framed image: one section of 200 bytes, 7 chunks. The verification id is the controller's
// answer to the update start, so the faults of its answer are those of "update start".
const Step kFramedSteps[] = {
    {"update start / id", "update-start", StepKind::UpdateStart, 1},
    {"begin", "begin", StepKind::Begin, 1},
    {"data 1", "data", StepKind::Data, 1},
    {"data 4", "data.4", StepKind::Data, 4},
    {"last data", "data.7", StepKind::Data, 7},
    {"App_Serial", "app-serial", StepKind::AppSerial, 1},
    {"end", "end", StepKind::End, 1},
};

constexpr uint32_t kLastCommitAt = 19;  // the second commit, the last request before the finish

// The one cell that shows a failure over an image the controller holds: the last commit was
// carried out and its answer lost, and the commit asked again is refused by its own programmed
// word. The host cannot tell that from a commit never taken, and errs on the safe side.
bool HeldDespiteFailure(int row, const Step& step, Fault fault) {
    return row == 3 && fault == Fault::Lost && step.kind == StepKind::Commit &&
           step.at == kLastCommitAt;
}

Expect ExpectBlock(const Step& step, Fault fault) {
    if ((fault == Fault::SlowErase || fault == Fault::BusyStorm) && step.kind != StepKind::Start) {
        return Expect::NotApplicable;
    }
    if (step.kind == StepKind::Info) {
        // The query runs at start-up on the UI thread, before any click.
        if (IsHostFault(fault))
            return Expect::NotApplicable;
        switch (fault) {
            case Fault::Silence:
            case Fault::Removal:
            case Fault::Stall:
                return Expect::QueryFailed;
            default:
                // The retry asks for the same record; a refused record is no answer, and the
                // controller asked again gives it.
                return Expect::Upgraded;
        }
    }
    if (step.kind == StepKind::Finish) {
        // Everything is committed once the finish goes out: its answer decides nothing.
        return Expect::Upgraded;
    }
    switch (fault) {
        case Fault::Silence:
            return Expect::NoAnswer;
        case Fault::Removal:
            return Expect::Removed;
        case Fault::Stall:
            // Every try of the request goes unwritten: the controller never took it.
            return Expect::WriteFailed;
        case Fault::Hold:
            // The writes wait for the controller to take them again, and its answer is read.
            return Expect::Upgraded;
        case Fault::Refusal:
            // A start or a block refused once is asked again and taken; App_Serial or a commit
            // refused ends the update: the controller has decided about those words.
            return step.kind == StepKind::Block || step.kind == StepKind::Start ? Expect::Upgraded
                                                                                : Expect::Refused;
        case Fault::Lost:
            // A start is asked again and taken again; a block sent again is refused by flash
            // that is already programmed.
            if (step.kind == StepKind::AppSerial || step.kind == StepKind::Commit)
                return Expect::Refused;  // asked again, its words are programmed flash already
            return step.kind == StepKind::Block ? Expect::Refused : Expect::Upgraded;
        case Fault::BusyStorm:
            // A busy controller is getting ready: it is waited for as long as it says so.
            return Expect::Upgraded;
        case Fault::Stop:
            // The answer to the request already out is still taken; after the last commit only
            // the finish is left, and the update is complete.
            return step.kind == StepKind::Commit && step.at == kLastCommitAt ? Expect::Upgraded
                                                                             : Expect::Stopped;
        default:
            return Expect::Upgraded;
    }
}

Expect ExpectFramed(const Step& step, Fault fault) {
    if (fault == Fault::SlowErase || fault == Fault::BusyStorm) {
        return Expect::NotApplicable;
    }
    if (step.kind == StepKind::End) {
        // The update is over once the end frame is out: a click or a notification then is an
        // ordinary one, and a stop has nothing left to stop.
        if (IsHostFault(fault))
            return Expect::NotApplicable;
        switch (fault) {
            case Fault::Silence:
            case Fault::Removal:
                return Expect::Limit;
            case Fault::Stall:
                return Expect::WriteFailed;  // unlike silence, a write not taken is known at once
            case Fault::Refusal:
                return Expect::Refused;  // an error reply right after it is still heard
            default:
                return Expect::Upgraded;
        }
    }
    if (step.kind == StepKind::AppSerial) {
        // App_Serial has no answer: losing, delaying or doubling it changes nothing.
        switch (fault) {
            case Fault::Silence:
                return Expect::Limit;
            case Fault::Removal:
                return Expect::Removed;
            case Fault::Stall:
                return Expect::WriteFailed;
            case Fault::Refusal:
                return Expect::Refused;
            case Fault::Stop:
                return Expect::Stopped;
            default:
                return Expect::Upgraded;
        }
    }
    switch (fault) {
        case Fault::Silence:
        case Fault::Lost:
            return Expect::NoAnswer;  // the controller drives the transfer; nothing drives it now
        case Fault::Removal:
            return Expect::Removed;
        case Fault::Stall:
            return Expect::WriteFailed;
        case Fault::Refusal:
            return Expect::Refused;
        case Fault::Stop:
            return Expect::Stopped;
        default:
            return Expect::Upgraded;
    }
}

// --- running one cell ------------------------------------------------------------------------

// How long the system holds a write to a stalled controller before it fails it, in the stall
// column: scaled down from the kernel's 5 s as the other bounds are.
constexpr uint32_t kStallWriteMs = 300;
// How long the hold column's controller takes no report: below the kernel's own 5 s.
constexpr uint32_t kHoldMs = 4000;

// Shorter than the product's, so that a cell takes well under a second when nothing goes wrong;
// the relations between them are the product's.
UpdateTimings MatrixTimings(Fault fault) {
    UpdateTimings timings;
    timings.versionQueryLimitMs = 500;
    timings.transferSilenceLimitMs = 600;
    timings.blockStartPauseMs = 50;
    timings.blockWritePauseMs = 1;
    timings.blockInfoRetryPauseMs = 20;
    timings.blockSettleMs = 200;
    timings.framedEndSettleMs = 50;
    if (fault == Fault::Stall) {
        // Each write to a stalled controller waits for the system to give it up (kStallWriteMs
        // here, 5 s on a real kernel); the host's own bound lies above it, as the product's does.
        timings.writeBoundMs = kStallWriteMs + 100;
    }
    if (fault == Fault::Hold) {
        // The hold is real time (4 s against the system's 5 s and the host's 6 s); the framed
        // silence bound keeps the product's relation to it.
        timings.transferSilenceLimitMs = UpdateTimings{}.transferSilenceLimitMs;
    }
    return timings;
}

// Later than the host waits for the answer (a write: 50 reads of 10 ms after 1 ms pauses; an
// information record: one read of 200 ms), early enough to come within the host's wait for late
// answers, or, framed, within the silence bound.
uint32_t LateMs(int row, const Step& step) {
    if (row != 3)
        return 300;
    return step.kind == StepKind::Info ? 300 : 650;
}

std::string SimSetting(int row, const Step& step, Fault fault) {
    const std::string at = step.sim;
    switch (fault) {
        case Fault::Silence:
            return "silent-from=" + at;
        case Fault::Removal:
            return "unplug-at=" + at;
        case Fault::Stall:
            return "stall-from=" + at;
        case Fault::Hold:
            return "hold=" + at + ":" + std::to_string(kHoldMs);
        case Fault::Refusal:
            return "refuse=" + at;
        case Fault::Late:
            return "late=" + at + ":" + std::to_string(LateMs(row, step));
        case Fault::Lost:
            return "lost=" + at;
        case Fault::Dup:
            return "dup=" + at;
        case Fault::Stray:
            return "stray=" + at;
        case Fault::SlowErase:
            return "erase-ms=300";
        case Fault::BusyStorm:
            return "busy=30";
        default:
            return {};
    }
}

std::vector<uint8_t> BlockImage() {
    TestSection first;
    first.version = 0x0000006E;
    first.address = 0x00001000;
    first.targetArea = 1;
    first.payload = PatternBytes(460, 3);
    TestSection second;
    second.version = 0x0000006F;
    second.address = 0x00002000;
    second.targetArea = 0;
    second.payload = PatternBytes(100, 9);
    return ImageBytes({first, second});
}

std::vector<uint8_t> FramedImage() {
    TestSection section;
    section.version = 0x0000006E;
    section.address = 0x00004000;
    section.payload = PatternBytes(200, 5);
    return ImageBytes({section});
}

struct CellResult {
    std::string verdict;  // the table's text for the cell
    bool passed = true;
};

// The outcome as a table cell: what the user was told.
std::string ShortEnd(UpdateEnd end) {
    switch (end) {
        case UpdateEnd::Upgraded:
            return "upgraded";
        case UpdateEnd::Removed:
            return "removed";
        case UpdateEnd::Refused:
            return "refused";
        case UpdateEnd::NoAnswer:
            return "no answer";
        case UpdateEnd::Stopped:
            return "stopped";
        default:
            return UpdateEndName(end);
    }
}

class CCell {
public:
    CCell(int row, const Step& step, Fault fault, Expect expect)
        : m_Row(row), m_Step(step), m_Fault(fault), m_Expect(expect) {}

    // A write still blocked on a stalled controller ends with the unplug, and the dialog goes: no
    // writer thread outlives the cell.
    ~CCell() {
        if (m_Fault != Fault::Stall || !m_Sim.platform)
            return;
        Controller().Unplug();
        m_Dlg.reset();
        const Clock::time_point bound = Clock::now() + std::chrono::seconds(15);
        while (m_Sim.platform->OpenCounts().writeChannels != 0 && Clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(m_Sim.platform->OpenCounts().writeChannels, 0) << "a write still stuck";
    }
    CCell(const CCell&) = delete;
    CCell& operator=(const CCell&) = delete;

    CellResult Run() {
        const std::string name =
            "sim:row" + std::to_string(m_Row) + ",latency=" + (IsHostFault(m_Fault) ? "20" : "1");
        std::string setting = SimSetting(m_Row, m_Step, m_Fault);
        std::string error;
        const auto setup =
            ParseSimDeviceSetup(setting.empty() ? name : name + "," + setting, &error);
        EXPECT_TRUE(setup) << error;
        if (!setup)
            return {"bad setting", false};
        m_Sim = CreateSimDevice(*setup);
        if (m_Fault == Fault::Stall) {
            Controller().SetStalledWriteMs(kStallWriteMs);
        }

        const std::vector<uint8_t> image = m_Row == 3 ? BlockImage() : FramedImage();
        TempImageFile file(image);
        m_Dlg = std::make_unique<CUpdateDlg>(m_Sim.platform, m_View, MatrixTimings(m_Fault));
        m_Dlg->OnInitDialog();
        const size_t startUpReports = Controller().Log().Count(SimDirection::Out);
        const std::string startUpCaption = m_View.Caption();

        if (m_Expect == Expect::QueryFailed) {
            EXPECT_FALSE(m_View.ButtonEnabled()) << "no update can start after a failed query";
            const auto messages = m_View.EventsOf("message");
            EXPECT_FALSE(messages.empty());
            EXPECT_FALSE(m_View.ButtonEnabled());
            return Verdict(!m_View.ButtonEnabled() && !messages.empty() &&
                               messages.back() == "message\t\tGet gamepad info error\tok",
                           "query failed");
        }
        EXPECT_TRUE(m_View.ButtonEnabled()) << "start-up query";

        m_View.QueueFileChoice(file.Path());
        const Clock::time_point click = Clock::now();
        m_Dlg->OnBnClickedUsbUpdate();
        Clock::time_point faultAt{};
        if (IsHostFault(m_Fault)) {
            EXPECT_TRUE(WaitForStep(startUpReports)) << "the step was never reached";
            faultAt = Clock::now();
            Act();
        }
        const Clock::time_point unplugged = WatchForUnplug();
        Clock::time_point stalled{};
        if (m_Fault == Fault::Stall && Controller().WaitForStalledWrites(1, 15000))
            stalled = Clock::now();
        const bool ended = m_Dlg->WaitForWorkerEnd(15000);
        const Clock::time_point end = Clock::now();
        m_Dlg->JoinWorker();
        EXPECT_TRUE(ended) << "the worker did not end";

        const size_t writesAtEnd = Controller().Log().Count(SimDirection::Out);
        // A late reply the controller still had queued must not make anything go out now.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const bool nothingAfter = Controller().Log().Count(SimDirection::Out) == writesAtEnd;

        const SimImageCheck check =
            m_Row == 3 ? m_Sim.block->CheckImage(image) : m_Sim.framed->CheckImage(image);
        const bool holds = m_Row == 3 ? check.holds : check.holds && check.finished;
        const auto messages = m_View.EventsOf("message");
        const std::string upgraded =
            "message\t" + LoadText(TXT_CAPTION) + "\t\n " + LoadText(TXT_UPGRADED) + " \n\tok";
        const bool successShown =
            std::find(messages.begin(), messages.end(), upgraded) != messages.end();

        // A removal or a stop is final within a second, whatever the step.
        int64_t reactMs = -1;
        if (m_Fault == Fault::Stop && m_Expect == Expect::Stopped) {
            reactMs = Ms(end - faultAt);
        } else if (m_Fault == Fault::Removal && unplugged != Clock::time_point{}) {
            reactMs = Ms(end - unplugged);
        }

        bool ok = true;
        auto require = [&](bool condition, const std::string& what) {
            EXPECT_TRUE(condition) << what;
            ok = ok && condition;
        };
        require(ended, "ended");
        const bool heldAnyway = HeldDespiteFailure(m_Row, m_Step, m_Fault);
        require(heldAnyway ? !successShown && holds : successShown == holds,
                std::string("success shown ") +
                                           (successShown ? "yes" : "no") + " but holds " +
                                           (holds ? "yes" : "no") + ": " + check.Describe());
        require(m_Dlg->LastUpdateEnd() == EndOf(m_Expect),
                std::string("end: ") + UpdateEndName(m_Dlg->LastUpdateEnd()) + ", expected " +
                    UpdateEndName(EndOf(m_Expect)));
        require(reactMs <= 1000, "ended " + std::to_string(reactMs) + " ms after the fault");
        // A stalled controller holds each write for the system's timeout; the user hears of it
        // once the request's tries are used up (a start's eleven sends take the longest).
        if (m_Fault == Fault::Stall) {
            const int64_t stallMs = stalled == Clock::time_point{} ? -1 : Ms(end - stalled);
            require(stallMs >= 0 && stallMs <= 6000,
                    "ended " + std::to_string(stallMs) + " ms after the controller stopped");
        }
        require(!m_Dlg->ImageFileOpen(), "image closed");
        require(m_View.EventsOf("choose").size() <= 1, "one file choice at most");
        require(nothingAfter, "nothing written after the end");
        require(m_View.ButtonEnabled() == Controller().IsPlugged(),
                "button enabled as the controller is present");
        // The framed protocol says "Firmware update failure" for its failures, except the user's
        // own stop; the block protocol shows no message for its own.
        if (!successShown && m_Row != 3 && m_Expect != Expect::Stopped) {
            require(!messages.empty() &&
                        messages.back().find(LoadText(TXT_UPDATE_FAILED)) != std::string::npos,
                    "the failure message");
        }
        // A success leaves the done notice shown and the bar back at 0; any other end leaves the
        // notice hidden. No update changes the caption the start-up query set.
        require(m_View.NoticeShown() == successShown, "done notice shown only after success");
        if (successShown) {
            require(m_View.Progress() == 0, "bar back at 0 after success");
        }
        require(m_View.Caption() == startUpCaption, "caption unchanged");
        (void)click;
        const std::string shown = ShortEnd(m_Dlg->LastUpdateEnd());
        return {ok ? shown : "FAIL " + shown, ok};
    }

private:
    static int64_t Ms(Clock::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    }

    CellResult Verdict(bool ok, const std::string& what) {
        return {ok ? what : "FAIL " + what, ok};
    }

    CSimController& Controller() { return m_Sim.platform->Controller(m_Row); }

    // Until the step's request has gone out, bounded.
    bool WaitForStep(size_t startUpReports) {
        if (m_Row != 3) {
            const StepKind kind = m_Step.kind;
            const uint32_t at = m_Step.at;
            return m_Sim.framed->WaitForState(
                [kind, at](const SimFramedState& s) {
                    switch (kind) {
                        case StepKind::UpdateStart:
                            return s.updateStarts >= at;
                        case StepKind::Begin:
                            return s.beginFrames >= at;
                        case StepKind::Data:
                            return s.dataFrames >= at;
                        case StepKind::AppSerial:
                            return s.appSerialFrames >= at;
                        default:
                            return s.endFrames >= at;
                    }
                },
                10000);
        }
        return Controller().Log().WaitForCount(SimDirection::Out, startUpReports + m_Step.at,
                                               10000);
    }

    void Act() {
        switch (m_Fault) {
            case Fault::Notify:
                m_Dlg->OnDeviceChange(DBT_DEVICEARRIVAL, 0);
                break;
            case Fault::Click:
                m_Dlg->OnBnClickedUsbUpdate();
                break;
            default:
                m_Dlg->RequestStop();
                break;
        }
    }

    // When the controller went off the bus, if it did while the worker ran: polled, since the
    // controller drops off inside the worker's write.
    Clock::time_point WatchForUnplug() {
        if (m_Fault != Fault::Removal)
            return {};
        const Clock::time_point bound = Clock::now() + std::chrono::seconds(15);
        while (m_Dlg->WorkerRunning() && Clock::now() < bound) {
            if (!Controller().IsPlugged())
                return Clock::now();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return Controller().IsPlugged() ? Clock::time_point{} : Clock::now();
    }

    const int m_Row;
    const Step m_Step;
    const Fault m_Fault;
    const Expect m_Expect;
    SimDevice m_Sim;
    RecordingView m_View;
    std::unique_ptr<CUpdateDlg> m_Dlg;
};

// --- the rows --------------------------------------------------------------------------------

struct MatrixRow {
    int row;  // table row of the controller: 1 (framed) or 3 (block)
    const Step* step;
    int order;  // the row's place in its protocol's table
};

std::vector<MatrixRow> Rows() {
    std::vector<MatrixRow> rows;
    int order = 0;
    for (const Step& step : kFramedSteps)
        rows.push_back({1, &step, order++});
    order = 0;
    for (const Step& step : kBlockSteps)
        rows.push_back({3, &step, order++});
    return rows;
}

class FaultMatrixTest : public testing::TestWithParam<MatrixRow> {};

constexpr int kLabelWidth = 26;
constexpr int kCellWidth = 14;

std::string Cell(const std::string& text) {
    char cell[64];
    std::snprintf(cell, sizeof cell, "%-*s", kCellWidth, text.c_str());
    return cell;
}

std::string HeaderLine() {
    char head[64];
    std::snprintf(head, sizeof head, "%-*s", kLabelWidth, "step \\ fault");
    std::string line = head;
    for (Fault fault : kFaults)
        line += Cell(FaultName(fault));
    return line;
}

TEST_P(FaultMatrixTest, EveryFaultAtThisStep) {
    const MatrixRow& row = GetParam();
    char label[64];
    std::snprintf(label, sizeof label, "%-*s", kLabelWidth,
                  ((row.row == 3 ? "block  " : "framed ") + std::string(row.step->label)).c_str());
    std::string line = label;
    for (Fault fault : kFaults) {
        const Expect expect =
            row.row == 3 ? ExpectBlock(*row.step, fault) : ExpectFramed(*row.step, fault);
        if (expect == Expect::NotApplicable) {
            line += Cell("-");
            continue;
        }
        if (expect == Expect::Limit) {
            line += Cell("limit");
            continue;
        }
        SCOPED_TRACE(std::string(row.step->label) + " x " + FaultName(fault));
        line += Cell(CCell(row.row, *row.step, fault, expect).Run().verdict);
    }
    // One file per row; scripts/test prints them in order as the matrix, under the header and
    // above the legend, which every row writes alike.
    std::filesystem::create_directories("fault-matrix");
    std::ofstream("fault-matrix/0-header.txt") << HeaderLine() << "\n";
    std::ofstream("fault-matrix/9-legend.txt")
        << "Each cell: what the user was told (upgraded = \"Firmware upgraded!\"), checked "
           "against what the simulated controller holds; FAIL marks a cell that broke a check.\n"
           "-: the fault means nothing at that step. "
        << kLimit << ".\n";
    char name[64];
    std::snprintf(name, sizeof name, "fault-matrix/%d-%02d.txt", row.row, row.order);
    std::ofstream(name) << line << "\n";
    std::printf("%s\n", line.c_str());
}

INSTANTIATE_TEST_SUITE_P(Steps, FaultMatrixTest, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<MatrixRow>& info) {
                             std::string name = (info.param.row == 3 ? "Block_" : "Framed_") +
                                                std::string(info.param.step->label);
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             }
                             return name;
                         });

}  // namespace
