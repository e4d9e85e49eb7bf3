#include "cli/many_update_command.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "base/format_text.h"
#include "base/utf8_path.h"
#include "cli/command_context.h"
#include "cli/device_choice.h"
#include "cli/event_loop.h"
#include "cli/exit_status.h"
#include "cli/guidance_text.h"
#include "cli/interrupt_pipe.h"
#include "cli/json_output.h"
#include "cli/lane_output.h"
#include "cli/process_setup.h"
#include "cli/single_path_platform.h"
#include "cli/update_lane.h"
#include "cli/update_result.h"
#include "device/controller_listing.h"
#include "device/hid_platform_factory.h"
#include "image/image_load.h"
#include "text/texts.h"

namespace {

// How often station mode looks for controllers when the platform's watch has no descriptor to
// wake it, and in any case, so that a notification the system dropped delays a controller by
// this much at most.
constexpr uint32_t kStationScanMs = 500;
constexpr uintptr_t kStationScanTimer = 0x5720;

// A controller's part of a file name: its number and its label with anything but letters,
// digits, '.', '-' and '_' made '_' ("2-sim_row3", "1-_dev_hidraw4").
std::string FileStem(int number, const std::string& label) {
    std::string stem = std::to_string(number) + "-";
    for (const char c : label) {
        const bool plain = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' ||
                           c == '-' || c == '_';
        stem += plain ? c : '_';
    }
    return stem;
}

// Creates the folder if it is missing; false, with the reason, when it cannot be a folder.
bool PrepareFolder(const std::string& folder, std::string* reason) {
    std::error_code error;
    const std::filesystem::path path = PathFromUtf8(folder);
    std::filesystem::create_directories(path, error);
    if (!std::filesystem::is_directory(path, error)) {
        *reason = error ? error.message() : "it is not a folder";
        return false;
    }
    return true;
}

// Simulated controllers in station mode stand on one bus and come one after another, as a person
// at a bench plugs them: the first at the start, each next once the one before has ended. The one
// before stays plugged in while the next arrives (the station must not take it again), and is
// pulled out right after; one of the same row (the bus has one place per row) is pulled out
// first.
class CSimBench {
public:
    explicit CSimBench(std::vector<SimDeviceSetup> setups) : m_Setups(std::move(setups)) {}

    std::shared_ptr<CSimHidPlatform> Bus() const { return m_Bus; }
    bool AnyLeft() const { return m_Next < m_Setups.size(); }
    // Plugs the next controller in (nothing when none is left); `beforePulling` runs while the
    // one before is still plugged in, when it can be.
    void PlugNext(const std::function<void()>& beforePulling) {
        const int previousRow = m_CurrentRow;
        if (!AnyLeft()) {
            PullOut(previousRow);
            m_CurrentRow = 0;
            return;
        }
        const SimDeviceSetup& setup = m_Setups[m_Next++];
        if (setup.row == previousRow) {
            PullOut(previousRow);
        }
        m_Current = PlugSimDevice(m_Bus, setup);
        m_CurrentRow = setup.row;
        if (setup.row != previousRow) {
            beforePulling();
            PullOut(previousRow);
        }
    }
    // The controller plugged in last.
    const SimDevice& Current() const { return m_Current; }

private:
    void PullOut(int row) {
        if (row != 0) {
            m_Bus->Unplug(row);
        }
    }

    std::shared_ptr<CSimHidPlatform> m_Bus = std::make_shared<CSimHidPlatform>();
    std::vector<SimDeviceSetup> m_Setups;
    size_t m_Next = 0;
    SimDevice m_Current;
    int m_CurrentRow = 0;
};

class CManyUpdate {
public:
    explicit CManyUpdate(const ManyUpdateOptions& options)
        : m_Options(options),
          m_Out(options.json ? stderr : stdout,
                EnableCursorMovement(options.json ? STDERR_FILENO : STDOUT_FILENO)) {}

    int Run();

private:
    // What each controller is: the targets of the lanes, with the choice behind each.
    bool CollectTargets(std::string* error);
    // Why the image cannot be written to any controller; empty when it can.
    std::string PrepareImage();
    LaneSettings SettingsFor(int number, const std::string& label);
    CUpdateLane& AddLane(LaneTarget target);
    void OnSignal();
    // One confirmation for everything that follows; true for OK.
    bool Confirm(const std::string& question);
    // Station mode: the controllers present now that no lane has taken yet get lanes.
    void Scan();
    void StationLaneEnded(CUpdateLane& lane);
    void PrintControllerLine(const CUpdateLane& lane);
    std::string ResultLine(const CUpdateLane& lane) const;
    int Summarise();
    // The command ends before any controller's lane: the sentence, and with --json an empty
    // summary that carries it.
    int EndEarly(int status, const std::string& sentence);
    // `error`: empty when the command got as far as the controllers.
    void PrintSummaryJson(nlohmann::ordered_json controllers, size_t upgraded, int status,
                          const std::string& error);
    int RunTogether();
    int RunStation();

    ManyUpdateOptions m_Options;
    CLaneOutput m_Out;
    CEventLoop m_Loop;
    CInterruptPipe m_Interrupts;
    int m_Signals = 0;

    std::string m_FullImagePath;
    std::shared_ptr<const ImagePlan> m_Plan;
    ImageLoad m_Image;  // read once, shared by every lane

    std::vector<LaneTarget> m_Targets;
    std::vector<DeviceChoice> m_Choices;  // keep the simulated controllers' models alive
    std::vector<std::unique_ptr<CUpdateLane>> m_Lanes;

    // Station mode.
    std::shared_ptr<IHidPlatform> m_Bus;
    std::unique_ptr<IHidWatch> m_Watch;
    std::unique_ptr<CSimBench> m_SimBench;
    std::set<std::string> m_Busy;  // paths a lane is working on
    std::set<std::string> m_Done;  // paths whose lane has ended, while they stay present
    uint32_t m_Ended = 0;
    uint32_t m_Upgraded = 0;
    bool m_Accepting = true;
};

std::string CManyUpdate::PrepareImage() {
    m_Image = LoadImageFile(m_Options.imagePath);
    if (!m_Image.Ok()) {
        return ImageLoadSentence(m_Image, m_Options.imagePath);
    }
    auto plan = std::make_shared<ImagePlan>(PlanImageBytes(*m_Image.bytes));
    if (const std::string refusal = ImageRefusal(*plan, ImageProtocol::Any); !refusal.empty()) {
        return ImageRefusalSentence(m_Options.imagePath, refusal);
    }
    m_Plan = std::move(plan);
    m_FullImagePath = AbsoluteUtf8Path(m_Options.imagePath);
    return {};
}

LaneSettings CManyUpdate::SettingsFor(int number, const std::string& label) {
    LaneSettings settings;
    settings.plan = m_Plan;
    settings.imagePath = m_Options.imagePath;
    settings.fullImagePath = m_FullImagePath;
    // The file dialog of every lane answers this path; its bytes are the ones read above, so the
    // image is in memory once however many controllers take it. Another path (none is asked
    // for) is read as usual.
    settings.loader = [image = m_Image, full = m_FullImagePath](const std::string& path) {
        return path == full ? image : LoadImageFile(path);
    };
    const std::string stem = FileStem(number, label);
    if (!m_Options.traceFolder.empty()) {
        settings.tracePath = Utf8FromPath(PathFromUtf8(m_Options.traceFolder) / (stem + ".trace"));
        settings.traceOrigin = m_Options.traceOrigin;
    }
    if (!m_Options.logFolder.empty()) {
        settings.logPath = Utf8FromPath(PathFromUtf8(m_Options.logFolder) / (stem + ".log"));
    }
    settings.inputs = {m_Options.imagePath};
    settings.onChange = [this] { m_Loop.Wake(); };
    return settings;
}

bool CManyUpdate::CollectTargets(std::string* error) {
    std::set<std::string> seen;
    if (m_Options.all) {
        // Every supported controller present, each behind a platform that holds it alone, so that
        // each lane's search finds its own.
        std::shared_ptr<IHidPlatform> system = CreateSystemHidPlatform();
        for (const ListedController& listed : ListSupportedControllers(*system)) {
            LaneTarget target;
            target.label = listed.path;
            target.platform = std::make_shared<CLinkGate>(
                std::make_shared<CSinglePathPlatform>(system, listed.path));
            // On a fresh system a controller's node belongs to root until the package's udev
            // rule is in place: the lane's search passes it over, and this says why.
            if (!listed.Accessible()) {
                target.notFoundSentence = "The controller at " + listed.path +
                                          " cannot be opened (" + HidErrorName(listed.openError) +
                                          ")" + (listed.fix.empty() ? "." : ": " + listed.fix);
            }
            m_Targets.push_back(std::move(target));
        }
        return true;
    }
    for (const std::string& text : m_Options.devices) {
        if (text == DEVICE_AUTO) {
            *error = "--device auto cannot stand beside other controllers; --all updates every "
                     "supported controller present.";
            return false;
        }
        if (!seen.insert(text).second) {
            *error = "--device " + text + " is named twice.";
            return false;
        }
        std::optional<DeviceChoice> choice = ChooseDevice(text, error);
        if (!choice) {
            return false;
        }
        LaneTarget target;
        target.label = text;
        target.platform = choice->platform;
        target.simulated = choice->kind == DeviceKind::Simulated;
        target.sim = choice->sim;
        m_Targets.push_back(std::move(target));
        m_Choices.push_back(std::move(*choice));
    }
    return true;
}

CUpdateLane& CManyUpdate::AddLane(LaneTarget target) {
    target.number = static_cast<int>(m_Lanes.size()) + 1;
    const LaneSettings settings = SettingsFor(target.number, target.label);
    m_Lanes.push_back(std::make_unique<CUpdateLane>(std::move(target), settings, m_Out));
    CUpdateLane& lane = *m_Lanes.back();
    {
        // The lane's threads keep the signals blocked for good: they reach only this one.
        CInterruptsHeld held;
        lane.Start();
    }
    // A signal that came before the lane existed stops it too.
    for (int i = 0; i < std::min(m_Signals, 2); ++i) {
        lane.Interrupt();
    }
    return lane;
}

void CManyUpdate::OnSignal() {
    const int arrived = std::min(m_Interrupts.Take(), 2);
    for (int i = 0; i < arrived; ++i) {
        ++m_Signals;
        m_Out.Print(m_Signals == 1
                        ? "Stopping every update (Ctrl-C again cuts the links to the controllers at once)."
                        : "Cutting the links to the controllers.");
        m_Accepting = false;
        for (const auto& lane : m_Lanes) {
            lane->Interrupt();
        }
    }
    m_Loop.Wake();
}

bool CManyUpdate::Confirm(const std::string& question) {
    if (m_Signals > 0) {
        return false;
    }
    if (m_Options.assumeYes) {
        m_Out.Print(question + " y (--yes)");
        return true;
    }
    if (!IsTerminal(STDIN_FILENO)) {
        m_Out.Print(question + " n (no terminal to ask; confirm with --yes)");
        return false;
    }
    std::FILE* out = m_Options.json ? stderr : stdout;
    std::fprintf(out, "%s ", question.c_str());
    std::fflush(out);
    std::optional<bool> answer;
    m_Loop.WatchFd(STDIN_FILENO, [&] {
        char line[256];
        const ssize_t got = read(STDIN_FILENO, line, sizeof line);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            return;
        }
        size_t first = 0;
        while (got > 0 && first < static_cast<size_t>(got) &&
               std::isspace(static_cast<unsigned char>(line[first]))) {
            ++first;
        }
        answer = got > 0 && first < static_cast<size_t>(got) &&
                 (line[first] == 'y' || line[first] == 'Y');
    });
    m_Loop.RunUntil([&] { return answer.has_value() || m_Signals > 0; });
    m_Loop.UnwatchFd(STDIN_FILENO);
    if (!answer) {
        std::fputc('\n', out);
        std::fflush(out);
    }
    return answer.value_or(false);
}

void CManyUpdate::PrintControllerLine(const CUpdateLane& lane) {
    const LaneResult& result = lane.Result();
    if (result.controller.row == 0 || !result.sentence.empty()) {
        m_Out.Line(lane.Number(), lane.Label() + ": " + result.sentence);
        return;
    }
    // Named as on the command line: two simulated controllers of one row have the same path.
    ConnectedController shown = result.controller;
    shown.path = lane.Label();
    m_Out.Line(lane.Number(), ControllerSummary(shown) + ", firmware " + result.versionText);
    // As a single update's confirmation says it, for the one confirmation of them all.
    const std::vector<ImageSection>& leading = m_Plan->scan.leading;
    if (!leading.empty()) {
        const std::string note = ImageVersionNote(leading.front().header.dwVersion,
                                                  result.versionWord, result.versionKnown);
        if (!note.empty()) {
            m_Out.Line(lane.Number(), note);
        }
    }
}

std::string CManyUpdate::ResultLine(const CUpdateLane& lane) const {
    const LaneResult& result = lane.Result();
    std::string line = FormatText("[%d] %s", lane.Number(), lane.Label().c_str());
    if (result.controller.row != 0) {
        line += FormatText(" (row %d, firmware %s)", result.controller.row,
                           result.versionText.c_str());
    }
    line += ": ";
    line += LaneOutcomeName(result.outcome);
    if (result.outcome == LaneOutcome::Upgraded || result.outcome == LaneOutcome::Failed) {
        line += FormatText(" in %.1f s", result.seconds);
    }
    if (!result.sentence.empty()) {
        line += ": " + result.sentence;
    }
    return line;
}

int CManyUpdate::Summarise() {
    size_t upgraded = 0;
    std::vector<const LaneResult*> results;
    nlohmann::ordered_json controllers = nlohmann::ordered_json::array();
    m_Out.Print("Summary:");
    for (const auto& lane : m_Lanes) {
        const LaneResult& result = lane->Result();
        results.push_back(&result);
        upgraded += result.outcome == LaneOutcome::Upgraded ? 1 : 0;
        m_Out.Print("  " + ResultLine(*lane));
        if (!result.simulatedCheck.empty()) {
            m_Out.Print(FormatText("  [%d] ", lane->Number()) + result.simulatedCheck);
        }
        if (!result.guidance.empty()) {
            m_Out.Print(FormatText("  [%d] ", lane->Number()) + result.guidance);
        }
        if (result.resetHint) {
            m_Out.Print(FormatText("  [%d] ", lane->Number()) + LoadText(TXT_RESET_HINT));
        }
        controllers.push_back(UpdateResultJson(result, lane->Number(), lane->Label()));
    }
    m_Out.Print(FormatText("Upgraded %u of %u controller%s.", static_cast<unsigned>(upgraded),
                           static_cast<unsigned>(m_Lanes.size()),
                           m_Lanes.size() == 1 ? "" : "s"));
    int status = ManyUpdateExitStatus(results);
    if (m_Out.OutputLost() && status == EXIT_STATUS_OK) {
        status = EXIT_STATUS_FAILED;
    }
    PrintSummaryJson(std::move(controllers), upgraded, status, "");
    return status;
}

int CManyUpdate::EndEarly(int status, const std::string& sentence) {
    PrintError(sentence);
    PrintSummaryJson(nlohmann::ordered_json::array(), 0, status, sentence);
    return status;
}

void CManyUpdate::PrintSummaryJson(nlohmann::ordered_json controllers, size_t upgraded,
                                   int status, const std::string& error) {
    if (!m_Options.json) {
        return;
    }
    nlohmann::ordered_json summary;
    summary["image"] = m_Options.imagePath;
    summary["controllers"] = std::move(controllers);
    summary["upgraded"] = upgraded;
    summary["total"] = summary["controllers"].size();
    summary["exit_status"] = status;
    summary["error"] = error.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(error);
    PrintJson(summary);
}

int CManyUpdate::RunTogether() {
    std::string error;
    if (!CollectTargets(&error)) {
        PrintError(error);
        return EXIT_STATUS_USAGE;
    }
    if (m_Targets.empty()) {
        return EndEarly(EXIT_STATUS_NO_DEVICE, "No supported controller found.");
    }
    for (LaneTarget& target : m_Targets) {
        m_Out.AddLane(static_cast<int>(m_Lanes.size()) + 1, target.label);
        AddLane(std::move(target));
    }
    m_Loop.RunUntil([&] {
        return std::all_of(m_Lanes.begin(), m_Lanes.end(), [](const auto& l) { return l->Ready(); });
    });
    size_t ready = 0;
    // The version each confirmation of a single update shows beside the controller's: the first
    // section's.
    const std::vector<ImageSection>& leading = m_Plan->scan.leading;
    m_Out.Print("Image: " + m_Options.imagePath +
                (leading.empty() ? std::string()
                                 : ", firmware " + FormatVersionText(leading.front().header.dwVersion)));
    for (const auto& lane : m_Lanes) {
        PrintControllerLine(*lane);
        ready += lane->Result().sentence.empty() ? 1 : 0;
    }
    const bool go = ready > 0 &&
                    Confirm(FormatText("Update the firmware of %u controller%s? [y/N]",
                                       static_cast<unsigned>(ready), ready == 1 ? "" : "s"));
    for (const auto& lane : m_Lanes) {
        lane->Go(go);
    }
    m_Loop.RunUntil([&] {
        bool all = true;
        for (const auto& lane : m_Lanes) {
            if (lane->Ended()) {
                m_Out.EndLane(lane->Number());  // its bar goes as soon as it has ended
            } else {
                all = false;
            }
        }
        return all;
    });
    for (const auto& lane : m_Lanes) {
        lane->Join();
        m_Out.EndLane(lane->Number());
    }
    return Summarise();
}

void CManyUpdate::Scan() {
    if (!m_Accepting) {
        return;
    }
    std::set<std::string> present;
    for (const ListedController& listed : ListSupportedControllers(*m_Bus)) {
        present.insert(listed.path);
    }
    // A controller that has gone may come back (or another take its place): it is new then.
    for (auto it = m_Done.begin(); it != m_Done.end();) {
        it = present.count(*it) != 0 ? std::next(it) : m_Done.erase(it);
    }
    for (const std::string& path : present) {
        if (m_Busy.count(path) != 0 || m_Done.count(path) != 0) {
            continue;
        }
        if (m_Options.count != 0 && m_Ended + m_Busy.size() >= m_Options.count) {
            return;
        }
        LaneTarget target;
        target.label = path;
        target.platform =
            std::make_shared<CLinkGate>(std::make_shared<CSinglePathPlatform>(m_Bus, path));
        if (m_SimBench) {
            target.simulated = true;
            target.sim = m_SimBench->Current();
        }
        m_Busy.insert(path);
        const int number = static_cast<int>(m_Lanes.size()) + 1;
        m_Out.AddLane(number, path);
        AddLane(std::move(target));
    }
}

void CManyUpdate::StationLaneEnded(CUpdateLane& lane) {
    lane.Join();
    m_Out.EndLane(lane.Number());
    ++m_Ended;
    m_Upgraded += lane.Result().outcome == LaneOutcome::Upgraded ? 1 : 0;
    const uint32_t failed = m_Ended - m_Upgraded;
    m_Out.Print(ResultLine(lane) +
                FormatText(" (upgraded %u, not upgraded %u)", m_Upgraded, failed));
    const std::string path = lane.Label();
    m_Busy.erase(path);
    m_Done.insert(path);
    if (m_Options.count != 0 && m_Ended >= m_Options.count) {
        m_Accepting = false;
    }
    if (m_SimBench) {
        // The person at the bench plugs the next one in; the station looks while the one that
        // has ended is still there, and that one is not taken again.
        const bool more = m_SimBench->AnyLeft();
        m_SimBench->PlugNext([this] { Scan(); });
        // When the last has been pulled out no other can come.
        if (!more) {
            m_Accepting = false;
        }
    }
}

int CManyUpdate::RunStation() {
    std::vector<SimDeviceSetup> simulated;
    for (const std::string& text : m_Options.devices) {
        if (text == DEVICE_AUTO) {
            continue;
        }
        std::string error;
        if (!IsSimDeviceName(text)) {
            PrintError("Station mode watches the system's HID stack (--device auto) or simulated "
                       "controllers, not " + text + ".");
            return EXIT_STATUS_USAGE;
        }
        std::optional<SimDeviceSetup> setup = ParseSimDeviceSetup(text, &error);
        if (!setup) {
            PrintError(error);
            return EXIT_STATUS_USAGE;
        }
        simulated.push_back(*setup);
    }
    if (!simulated.empty()) {
        m_SimBench = std::make_unique<CSimBench>(std::move(simulated));
        m_Bus = m_SimBench->Bus();
    } else {
        m_Bus = CreateSystemHidPlatform();
    }
    HidError watchError = HidError::None;
    m_Watch = m_Bus->WatchInterfaces(&watchError);
    const std::string question =
        "Update every controller that is plugged in with " + m_Options.imagePath + "? [y/N]";
    if (!Confirm(question)) {
        // Nothing was sent: a Ctrl-C at the prompt is the user's interrupt, any other no a
        // cancellation.
        return m_Signals > 0 ? EndEarly(EXIT_STATUS_INTERRUPTED, "Interrupted before the update started.")
                             : EndEarly(EXIT_STATUS_FAILED, "The update was cancelled.");
    }
    m_Out.Print(m_Options.count != 0
                    ? FormatText("Waiting for controllers (%u in all; Ctrl-C ends).", m_Options.count)
                    : std::string("Waiting for controllers (Ctrl-C ends)."));
    if (m_Watch && m_Watch->NotifyFd() >= 0) {
        m_Loop.WatchFd(m_Watch->NotifyFd(), [this] {
            m_Watch->TakeEvents();
            Scan();
        });
    }
    m_Loop.StartTimer(kStationScanTimer, kStationScanMs, [this] {
        if (m_Watch) m_Watch->TakeEvents();
        Scan();
    });
    if (m_SimBench) {
        m_SimBench->PlugNext([] {});
    }
    Scan();
    // 0: started, 1: announced and sent on, 2: ended and counted.
    std::map<const CUpdateLane*, int> stage;
    auto serve = [&] {
        for (const auto& lane : m_Lanes) {
            int& at = stage[lane.get()];
            if (at == 0 && lane->Ready()) {
                // Confirmed once at the start: each controller goes as soon as it is known.
                PrintControllerLine(*lane);
                lane->Go(m_Signals == 0);
                at = 1;
            }
            if (at == 1 && lane->Ended()) {
                StationLaneEnded(*lane);
                at = 2;
            }
        }
        return !m_Accepting && m_Busy.empty();
    };
    m_Loop.RunUntil(serve);
    m_Loop.KillTimer(kStationScanTimer);
    if (m_Watch && m_Watch->NotifyFd() >= 0) {
        m_Loop.UnwatchFd(m_Watch->NotifyFd());
    }
    return Summarise();
}

int CManyUpdate::Run() {
    if (!m_Options.traceFolder.empty() || !m_Options.logFolder.empty()) {
        for (const std::string* folder : {&m_Options.traceFolder, &m_Options.logFolder}) {
            std::string reason;
            if (!folder->empty() && !PrepareFolder(*folder, &reason)) {
                return EndEarly(EXIT_STATUS_FAILED,
                                "Cannot use the folder '" + *folder + "': " + reason + ".");
            }
        }
    }
    if (const std::string problem = PrepareImage(); !problem.empty()) {
        return EndEarly(EXIT_STATUS_FAILED, problem);
    }
    m_Loop.WatchFd(m_Interrupts.Fd(), [this] { OnSignal(); });
    const int status = m_Options.station ? RunStation() : RunTogether();
    m_Loop.UnwatchFd(m_Interrupts.Fd());
    return status;
}

}  // namespace

int RunManyUpdateCommand(const ManyUpdateOptions& options) {
    CManyUpdate update(options);
    return update.Run();
}
