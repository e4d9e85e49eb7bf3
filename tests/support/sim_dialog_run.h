// The dialog's logic driven step by step against simulated controllers on one bus, as a window
// drives it (start-up, clicks, the controller replaced by another), with everything it did kept
// in order: the view's events and log lines (RecordingView) and every report each controller took
// and handed over. The golden transcripts are made from it.
//
// Threads: every step runs on the calling thread, which stands for the UI thread; a click returns
// once its worker has ended, so between steps nothing runs but the test.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/update_dlg.h"
#include "session/update_timings.h"
#include "sim/sim_device_setup.h"
#include "support/image_builder.h"
#include "support/recording_view.h"

// How long a click's worker may run before the step is called hung, in ms: far beyond any run
// here (a few seconds at most), with room for a loaded machine and Wine.
inline constexpr uint32_t SIM_DIALOG_WORKER_BOUND_MS = 60000;

class SimDialogRun {
public:
    // Plugs the controller that `device` names ("sim:row3,busy=2", as --device takes it) into a
    // bus of its own and makes the dialog with `timings`; nothing is asked of the controller yet.
    // Throws std::invalid_argument when `device` names no simulated controller.
    SimDialogRun(const std::string& device, UpdateTimings timings);
    ~SimDialogRun();
    SimDialogRun(const SimDialogRun&) = delete;
    SimDialogRun& operator=(const SimDialogRun&) = delete;

    // OnInitDialog: the start-up query (or row 2's type-80 frame).
    void StartUp();
    // A click on the update button, with `image` written to a file of its own and chosen in the
    // file choice (nothing: the choice is cancelled, as it is when no file choice comes), and the
    // version confirmation answered `confirmation`. Returns when the click's worker has ended.
    void Click(std::optional<std::vector<uint8_t>> image,
               MessageBoxAnswer confirmation = MessageBoxAnswer::Ok);
    // The controller of `row` pulled out and the window told so, then the one `device` names
    // plugged in and the window told of its arrival (which queries it).
    void Replace(int row, const std::string& device);

    CUpdateDlg& Dialog() { return *m_Dlg; }
    RecordingView& View() { return m_View; }
    // The controller set up last for `row` (1, 2 or 3); its models are empty for a row never
    // set up.
    const SimDevice& Device(int row) const { return m_Devices.at(static_cast<size_t>(row - 1)); }

    // Everything so far, one entry per line, in two sections:
    //   "== view and log", then every view event and log line as RecordingView records them;
    //   "== wire", then every report in the order each controller saw it, as
    //     "row<N> out|in [<length>] <hex bytes>", the zero fill behind the last byte that is not
    //     zero left out (the length says how long the report was).
    // Each section has a "-- <step>" line where each step began. Entries are escaped as C string
    // literals are ("\t", "\n", "\\"), so that none holds a line break. The paths of the image
    // files, which differ from run to run, read "<image N>" (N: the click that chose it).
    std::vector<std::string> Transcript();

private:
    void Mark(const std::string& step);
    // Moves what the controllers' wire logs hold into m_Wire and empties them: the logs keep only
    // their latest records, and every step's are kept here.
    void TakeWire();

    RecordingView m_View;
    std::array<SimDevice, 3> m_Devices;
    std::shared_ptr<CSimHidPlatform> m_Platform;
    std::unique_ptr<CUpdateDlg> m_Dlg;
    // The files chosen so far, each with what the transcript writes for its path.
    struct ChosenImage {
        std::unique_ptr<TempImageFile> file;
        std::string placeholder;
    };
    std::vector<ChosenImage> m_Images;
    std::vector<std::pair<size_t, std::string>> m_Marks;  // view event index, step
    std::vector<std::string> m_Wire;
    int m_Clicks = 0;
};
