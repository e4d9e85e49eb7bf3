// The command line runs the dialog's logic, not a copy of it: the transcript tolvex-cli writes
// for an update carries exactly the reports, log lines and window events that CUpdateDlg
// produces in process for the same simulated controller and image.
#include <gtest/gtest.h>

#include <mutex>
#include <utility>

#include "app/update_dlg.h"
#include "cli/transcript_format.h"
#include "sim/sim_device_setup.h"
#include "support/cli_fixture.h"
#include "support/recording_view.h"

namespace {

// Reports seen by the device link, each with the number of view events recorded before it, so
// the two streams can be merged in the order they happened.
class COrderedTrace : public IHidTraceSink {
public:
    explicit COrderedTrace(const RecordingView& view) : m_View(view) {}

    void OnOutputReport(const uint8_t* report, size_t length) override {
        Add(TranscriptOutputReport(report, length));
    }
    void OnInputReport(const uint8_t* report, size_t length) override {
        Add(TranscriptInputReport(report, length));
    }
    void OnReadFailed(uint32_t code) override { Add(TranscriptReadFailed(code)); }

    std::vector<std::pair<size_t, std::string>> Lines() const {
        std::lock_guard lock(m_Lock);
        return m_Lines;
    }

private:
    void Add(std::string line) {
        const size_t before = m_View.Events().size();
        std::lock_guard lock(m_Lock);
        m_Lines.emplace_back(before, std::move(line));
    }

    const RecordingView& m_View;
    mutable std::mutex m_Lock;
    std::vector<std::pair<size_t, std::string>> m_Lines;
};

std::string Field(const std::string& event, size_t from) {
    return event.substr(std::min(from, event.size()));
}

// A recorded view event as the transcript writes it; nothing for the static texts (button label,
// progress range, notice and hint texts), which the transcript leaves out.
std::optional<std::string> AsTranscriptLine(const std::string& event) {
    const size_t tab = event.find('\t');
    const std::string kind = event.substr(0, tab);
    const std::string rest = Field(event, tab + 1);
    if (kind == "L") return TranscriptLog(rest);
    if (kind == "caption") return TranscriptCaption(rest);
    if (kind == "button") return TranscriptButton(rest == "1");
    if (kind == "progress") return TranscriptProgress(static_cast<uint32_t>(std::stoul(rest)));
    if (kind == "notice") return TranscriptNotice(rest == "1");
    if (kind == "message") {
        // caption TAB text TAB answer; captions and answers hold no TAB, texts may.
        const size_t first = rest.find('\t');
        const size_t last = rest.rfind('\t');
        return TranscriptMessage(rest.substr(0, first), rest.substr(first + 1, last - first - 1),
                                 Field(rest, last + 1) == "ok" ? MessageBoxAnswer::Ok
                                                               : MessageBoxAnswer::Cancel);
    }
    if (kind == "choose") {
        const std::string answer = Field(rest, rest.rfind('\t') + 1);  // behind the filter
        return TranscriptChoose(answer == "cancel" ? std::nullopt : std::optional(answer));
    }
    if (kind == "timer") {
        const size_t between = rest.find('\t');
        return TranscriptTimer(rest.substr(0, between) == "start",
                               static_cast<uintptr_t>(std::stoul(Field(rest, between + 1))));
    }
    return std::nullopt;
}

// The window's sequence: start-up, a click, the worker to its end; answers: the image, then OK.
std::vector<std::string> InProcessTranscript(const std::string& device, const std::string& image) {
    std::string error;
    const std::optional<SimDeviceSetup> simulated = ParseSimDeviceSetup(device, &error);
    EXPECT_TRUE(simulated) << error;
    if (!simulated) return {};
    SimDevice sim = CreateSimDevice(*simulated);
    RecordingView view;
    COrderedTrace trace(view);
    view.QueueFileChoice(image);
    {
        CUpdateDlg dlg(sim.platform, view);
        dlg.Hid().SetTraceSink(&trace);
        dlg.OnInitDialog();
        dlg.OnBnClickedUsbUpdate();
        EXPECT_TRUE(dlg.WaitForWorkerEnd(CliTest::kBoundMs));
        dlg.JoinWorker();
    }
    const std::vector<std::string> events = view.Events();
    const std::vector<std::pair<size_t, std::string>> reports = trace.Lines();
    std::vector<std::string> merged;
    size_t next = 0;
    for (size_t i = 0; i <= events.size(); ++i) {
        while (next < reports.size() && reports[next].first == i) {
            merged.push_back(reports[next++].second);
        }
        if (i < events.size()) {
            if (std::optional<std::string> line = AsTranscriptLine(events[i])) {
                merged.push_back(*line);
            }
        }
    }
    return merged;
}

class CliTranscriptTest : public CliTest, public testing::WithParamInterface<const char*> {};

TEST_P(CliTranscriptTest, FramedUpdateMatchesTheDialogLogicLineByLine) {
    const std::string device = GetParam();
    const std::string image = WriteImage("image.dat", {TestSection(0x00020105, 150)});
    const std::vector<std::string> expected = InProcessTranscript(device, image);
    ASSERT_FALSE(expected.empty());

    const ChildResult result = Run({"update", image, "--device", device, "--yes", "--trace",
                                    Path("trace.txt")});
    ASSERT_TRUE(result.exited) << result.err;
    const std::vector<std::string> written = ReadTranscript(Path("trace.txt"));
    ASSERT_EQ(written.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(written[i], expected[i]) << "line " << i + 1;
    }
}

// A successful update, and one that the controller fails half-way, where the failure message
// and the button come from the dialog's failure path.
INSTANTIATE_TEST_SUITE_P(Cli, CliTranscriptTest,
                         testing::Values("sim:row1", "sim:row1,error-at=2,error-command=24"),
                         [](const auto& info) {
                             return std::string(info.index == 0 ? "Succeeds" : "FailsHalfWay");
                         });

}  // namespace
