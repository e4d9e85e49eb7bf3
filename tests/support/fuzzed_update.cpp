#include "support/fuzzed_update.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/update_dlg.h"
#include "text/texts.h"
#include "sim/sim_device_setup.h"
#include "support/image_builder.h"
#include "support/recording_view.h"
#include "support/reply_fault_platform.h"

namespace {

// A worker that has not ended by then never will.
constexpr uint32_t kWorkerBoundMs = 20000;

// Block: two sections, the second in the area addressed with bit 31 and the last thing in the
// file, so both records and both commits count. Framed: one section of three data frames.
std::vector<uint8_t> ImageFor(int row) {
    TestSection first;
    first.version = 0x0000006E;
    first.address = 0x00001000;
    first.targetArea = 1;
    first.payload = PatternBytes(row == 3 ? 92 : 70, 3);
    if (row != 3) {
        return ImageBytes({first});
    }
    TestSection second;
    second.version = 0x0000006F;
    second.address = 0x00002000;
    second.targetArea = 0;
    second.payload = PatternBytes(46, 9);
    return ImageBytes({first, second});
}

const std::vector<uint8_t>& Image(int row) {
    static const std::vector<uint8_t> framed = ImageFor(1);
    static const std::vector<uint8_t> block = ImageFor(3);
    return row == 3 ? block : framed;
}

const std::string& ImagePath(int row) {
    static const TempImageFile framed(Image(1));
    static const TempImageFile block(Image(3));
    return (row == 3 ? block : framed).Path();
}

// Short enough that an execution takes milliseconds, with every wait of the host still longer
// than the latest answer the script makes (CReplyScript::kMaxLateMs). Pauses pass on the
// platform's virtual clock.
UpdateTimings FuzzTimings(CReplyFaultPlatform& platform, uint32_t boundScale) {
    UpdateTimings timings;
    timings.versionQueryLimitMs = 3 * boundScale;
    timings.transferSilenceLimitMs = 10 * boundScale;
    timings.blockStartPauseMs = 20;
    timings.blockWritePauseMs = 1;
    timings.blockInfoRetryPauseMs = 20;
    timings.blockSettleMs = 10;
    timings.framedEndSettleMs = 5 * boundScale;
    timings.blockInfoQuietMs = 5 * boundScale;
    timings.stopGraceMs = 5 * boundScale;
    timings.pause = [&platform](uint32_t ms) { platform.AdvanceMs(ms); };
    return timings;
}

bool SuccessShown(const RecordingView& view) {
    const std::string upgraded =
        "message\t" + LoadText(TXT_CAPTION) + "\t\n " + LoadText(TXT_UPGRADED) + " \n\tok";
    const auto messages = view.EventsOf("message");
    return std::find(messages.begin(), messages.end(), upgraded) != messages.end();
}

}  // namespace

FuzzedUpdateOutcome RunFuzzedUpdate(std::span<const uint8_t> input, uint32_t boundScale) {
    FuzzedUpdateOutcome outcome;
    outcome.row = !input.empty() && (input[0] & 1) != 0 ? 3 : 1;
    const uint32_t writeToRefuse = input.size() > 1 ? input[1] : 0;
    const std::span<const uint8_t> script =
        input.size() > 2 ? input.subspan(2) : input.subspan(0, 0);

    std::string error;
    const SimDevice sim =
        CreateSimDevice(*ParseSimDeviceSetup("sim:row" + std::to_string(outcome.row), &error));
    CReplyScript replies(script, outcome.row, writeToRefuse);
    // As the window's close or Ctrl-C on the command line tell the worker; the dialog is made
    // after the platform that holds the script, and is gone before it.
    std::atomic<CUpdateDlg*> stopTarget{nullptr};
    replies.SetStop([&stopTarget] {
        if (CUpdateDlg* dlg = stopTarget.load()) {
            dlg->RequestStop();
        }
    });
    auto platform =
        std::make_shared<CReplyFaultPlatform>(sim.platform, outcome.row, std::move(replies));
    RecordingView view;
    {
        CUpdateDlg dlg(platform, view, FuzzTimings(*platform, boundScale));
        stopTarget = &dlg;
        dlg.OnInitDialog();
        outcome.queryPassed = view.ButtonEnabled();
        if (outcome.queryPassed) {
            view.QueueFileChoice(ImagePath(outcome.row));
            dlg.OnBnClickedUsbUpdate();
            outcome.ended = dlg.WaitForWorkerEnd(kWorkerBoundMs);
            if (!outcome.ended) {
                // Said by the outcome; the worker is still ended, so the dialog can go.
                dlg.RequestStop();
                sim.platform->Unplug(outcome.row);
            }
            dlg.JoinWorker();
        }
        outcome.end = dlg.LastUpdateEnd();
        stopTarget = nullptr;
    }
    outcome.successShown = SuccessShown(view);
    outcome.fileChoices = view.EventsOf("choose").size();
    const std::vector<uint8_t>& image = Image(outcome.row);
    const SimImageCheck check =
        outcome.row == 3 ? sim.block->CheckImage(image) : sim.framed->CheckImage(image);
    outcome.holds = outcome.row == 3 ? check.holds : check.holds && check.finished;
    return outcome;
}
