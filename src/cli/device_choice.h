// --device: which controller a command talks to.
//
//   auto              the system's HID stack; the first supported controller in table order
//   PATH              the system's HID stack, searching only that interface (e.g. /dev/hidraw3)
//   sim:rowN[,...]    a simulated controller (sim/sim_device_setup.h), no hardware at all
//   replay:FILE       a simulated controller that answers as the one recorded in FILE did
//                     (sim/sim_replay_model.h); Simulated, with sim.replay set
//
// Every choice is wrapped in a CLinkGate, so an interrupted update can be cut off its controller
// whatever stands behind it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/link_gate.h"
#include "sim/sim_device_setup.h"

enum class DeviceKind { Auto, Path, Simulated };

struct DeviceChoice {
    DeviceKind kind = DeviceKind::Auto;
    std::string text;                  // as given on the command line
    std::shared_ptr<CLinkGate> platform;
    SimDevice sim;                     // Simulated only: keeps the controller's models alive
};

inline constexpr const char* DEVICE_AUTO = "auto";

// Nothing, with one sentence in *error, when the text is a usage error (an empty path, a
// simulated controller with an unknown or malformed setting).
std::optional<DeviceChoice> ChooseDevice(const std::string& text, std::string* error);

// "No supported controller" as an error sentence: where nothing was found, and for the system's
// stack any supported interface that is present but cannot be opened, with its fix. Where it
// names no controller (nothing was found to open), the lines of what to try follow it.
void PrintNoController(const DeviceChoice& choice);
// What PrintNoController prints: the sentence, then the lines of what to try (none when it names
// a controller, or for a simulated one), for a command that also hands the sentence to a script.
struct NoControllerText {
    std::string sentence;
    std::vector<std::string> guidance;
};
NoControllerText DescribeNoControllerText(const DeviceChoice& choice);

// For a replayed controller: its verdict (SIM_REPLAY_SAME or the first difference) on standard
// error when this goes out of scope, at the command's end. Declared before the command's session,
// so that it speaks once the session has stopped writing. Does nothing for any other choice.
class CReplayVerdictAtEnd {
public:
    explicit CReplayVerdictAtEnd(const DeviceChoice& choice) : m_Replay(choice.sim.replay) {}
    ~CReplayVerdictAtEnd();
    CReplayVerdictAtEnd(const CReplayVerdictAtEnd&) = delete;
    CReplayVerdictAtEnd& operator=(const CReplayVerdictAtEnd&) = delete;

private:
    std::shared_ptr<CSimReplayModel> m_Replay;
};
