// Whole updates through the Win32 window: a click on the button, the file choice and the message
// boxes answered through the window's hooks on the UI thread, the worker's view calls sent to the
// window; device arrival and removal from the simulated bus; closing during an update.
#include <algorithm>
#include <set>

#include "text/texts.h"
#include "base/windows/utf16.h"
#include "block/block_packet.h"
#include "support/image_builder.h"
#include "support/pause_gate.h"
#include "win32_window_fixture.h"

// After windows.h, which the window's header brings in its own order.
#include <commctrl.h>

namespace {

struct UpdateCase {
    const char* name;
    int row;
    const char* confirmation;
};

class WholeUpdateTest : public Win32WindowTest, public testing::WithParamInterface<UpdateCase> {};

TEST_P(WholeUpdateTest, ClickFileConfirmationProgressAndSuccess) {
    const UpdateCase& c = GetParam();
    Start(c.row);
    const TestSection section = PatternSection(105, 300);
    TempImageFile image(ImageBytes({section}));
    files.push_back(image.Path());
    answers = {MessageBoxAnswer::Ok, MessageBoxAnswer::Ok};  // confirmation, success
    positions.clear();
    ASSERT_TRUE(ClickAndFinish());

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, c.confirmation);
    EXPECT_EQ(seen[0].buttons, MessageBoxButtons::OkCancel);
    EXPECT_EQ(seen[1].text, "\n Firmware upgraded! \n");
    EXPECT_EQ(seen[1].buttons, MessageBoxButtons::Ok);
    for (const SeenBox& box : seen) {
        EXPECT_TRUE(box.onUiThread) << "a worker's box is shown by the window's own thread";
        EXPECT_EQ(box.caption, "Tolvex Update v2.00");
    }

    // The bar went up to the end step by step and back to 0 with the notice; the button is back.
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(*std::max_element(positions.begin(), positions.end()), 100);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end() - 1));
    EXPECT_EQ(SendMessageW(Control(IDC_PROGRESS), PBM_GETPOS, 0, 0), 0);
    EXPECT_TRUE(IsWindowVisible(Control(IDC_DONE_TEXT)));
    EXPECT_TRUE(IsWindowEnabled(Control(IDC_USB_UPDATE)));

    if (c.row == 1) {
        EXPECT_EQ(framed->State().data,
                  std::vector<uint8_t>(section.payload.begin(), section.payload.end()));
        EXPECT_EQ(framed->State().endFrames, 1u);
    } else {
        EXPECT_EQ(block->FlashBytes(section.address, 300), section.payload);
        EXPECT_EQ(block->State().requests.back().command, BLOCK_CMD_FINISH);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WholeUpdateTest,
    testing::Values(UpdateCase{"FramedRow1", 1, "Fw 1.05 and current is 1.10\n"},
                    UpdateCase{"BlockRow3", 3, "Fw 1.05 and current is 1.00\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The simulated bus queues arrivals and removals in the platform's watch, which has nothing to
// wait on under Windows: its wake-up, a message posted to the window, must bring both to the
// logic.
TEST_F(Win32WindowTest, ArrivalAndRemovalReachTheLogic) {
    Start(0);
    block = CSimBlockModel::Attach(platform->Controller(3), blockSettings);
    HWND button = Control(IDC_USB_UPDATE);
    ASSERT_FALSE(IsWindowEnabled(button));
    platform->Plug(3);
    ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(button) != FALSE; }));
    // The arrival's query read the controller's version into the caption.
    ASSERT_TRUE(PumpUntil([&] { return Text(window->Handle()) != "Tolvex Update v2.00"; }));
    platform->Unplug(3);
    ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(button) == FALSE; }));
    EXPECT_EQ(Text(window->Handle()), "Tolvex Update v2.00");
}

// The system's own notification reaches the logic as it comes: sent without any message loop
// running, so that the watch's wake-up cannot be what brings the change.
TEST_F(Win32WindowTest, DeviceChangeMessageSearchesAtOnce) {
    Start(0);
    block = CSimBlockModel::Attach(platform->Controller(3), blockSettings);
    HWND button = Control(IDC_USB_UPDATE);
    platform->Plug(3);
    ASSERT_FALSE(IsWindowEnabled(button));
    EXPECT_EQ(SendMessageW(window->Handle(), WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0), TRUE);
    EXPECT_TRUE(IsWindowEnabled(button));
    platform->Unplug(3);
    SendMessageW(window->Handle(), WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    EXPECT_FALSE(IsWindowEnabled(button));
    EXPECT_EQ(Text(window->Handle()), "Tolvex Update v2.00");
}

// A block update of a 200-byte section, held by its gate after the start request.
class HeldBlockUpdateTest : public Win32WindowTest {
protected:
    void StartHeld() {
        Start(3, gate.Timings());
        gate.Arm();
        files.push_back(image.Path());
    }
    // The click on the button; true once the worker is held.
    bool ClickUntilHeld() {
        SendMessageW(Control(IDC_USB_UPDATE), BM_CLICK, 0, 0);
        return PumpUntil([&] { return gate.Reached(); });
    }

    PauseGate gate;
    const TestSection section = PatternSection(105, 200);
    TempImageFile image{ImageBytes({section})};
};

// The watch wakes the window while a worker owns the device link: a search then would re-point
// the link at a row-1 controller (listed before row 3) under the update. The arrival waits, and
// is delivered once the worker has ended.
TEST_F(HeldBlockUpdateTest, ArrivalDuringAnUpdateWaitsForItsEnd) {
    StartHeld();
    answers = {MessageBoxAnswer::Ok, MessageBoxAnswer::Ok};  // confirmation, success
    ASSERT_TRUE(ClickUntilHeld()) << "held after the start request";

    auto row1 = std::make_shared<CSimFramedModel>();
    platform->Controller(1).SetModel(row1);
    platform->Plug(1);
    // Long enough for the wake-up to be taken: nothing may come of it yet.
    const ULONGLONG until = GetTickCount64() + 300;
    PumpUntil([&] { return GetTickCount64() > until; });
    EXPECT_EQ(row1->State().versionQueries, 0u);
    EXPECT_FALSE(IsWindowEnabled(Control(IDC_USB_UPDATE)));

    gate.Open();
    ASSERT_TRUE(PumpUntil([&] { return row1->State().versionQueries == 1; }))
        << "the arrival was lost";
    EXPECT_FALSE(window->Dlg().WorkerRunning());
    EXPECT_EQ(block->FlashBytes(0x4000, 200), section.payload) << "the update was disturbed";
    EXPECT_EQ(seen.size(), 2u);
    ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(Control(IDC_USB_UPDATE)) != FALSE; }));
    EXPECT_EQ(Text(window->Handle()), "Tolvex Update v2.00(GamePad V1.10)");
}

// What the system's message box showed, found by the thread timer that answers it.
struct SystemBox {
    HWND owner = nullptr;
    std::string title;
    std::string text;
};
SystemBox* g_pAnsweredBox = nullptr;

BOOL CALLBACK AnswerOwnedBox(HWND box, LPARAM) {
    wchar_t className[16] = {};
    GetClassNameW(box, className, 16);
    if (std::wstring(className) != L"#32770" || !IsWindowVisible(box)) {
        return TRUE;
    }
    wchar_t text[512] = {};
    g_pAnsweredBox->owner = GetWindow(box, GW_OWNER);
    GetWindowTextW(box, text, 512);
    g_pAnsweredBox->title = WideToUtf8(text);
    // The box's text is its static control 0xFFFF.
    GetDlgItemTextW(box, 0xFFFF, text, 512);
    g_pAnsweredBox->text = WideToUtf8(text);
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return FALSE;
}

void CALLBACK LookForBox(HWND, UINT, UINT_PTR, DWORD) {
    if (g_pAnsweredBox->owner == nullptr) {
        EnumThreadWindows(GetCurrentThreadId(), &AnswerOwnedBox, 0);
    }
}

// The worker's box as the system shows it: by the window's own thread (a box the worker made
// itself would belong to the worker's thread and not be found here), owned by the dialog, with
// the caption the logic gave; its OK lets the worker end.
TEST_F(Win32WindowTest, WorkersBoxIsASystemBoxOwnedByTheDialog) {
    systemMessageBoxes = true;
    Start(2);
    SystemBox answered;
    g_pAnsweredBox = &answered;
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, &LookForBox);
    ASSERT_TRUE(ClickAndFinish());
    KillTimer(nullptr, timer);
    g_pAnsweredBox = nullptr;
    EXPECT_EQ(answered.owner, window->Handle());
    EXPECT_EQ(answered.title, "Tolvex Update v2.00");
    EXPECT_EQ(answered.text, "Firmware update failure, please handle work in BOOT mode\n");
    EXPECT_EQ(window->Dlg().LastUpdateEnd(), UpdateEnd::BootMode);
}

struct CloseCase {
    const char* name;
    MessageBoxAnswer answer;
    bool closes;
    UpdateEnd end;
};

class CloseDuringUpdateTest : public Win32WindowTest,
                              public testing::WithParamInterface<CloseCase> {};

// The close box during an update asks first; OK stops the worker and closes, Cancel lets the
// update run to its end and keeps the window.
TEST_P(CloseDuringUpdateTest, AsksThenStopsOrGoesOn) {
    const CloseCase& c = GetParam();
    PauseGate gate;
    Start(3, gate.Timings());
    gate.Arm();
    TempImageFile image(ImageBytes({PatternSection(105, 3000)}));
    files.push_back(image.Path());
    answers.push_back(MessageBoxAnswer::Ok);  // confirmation
    SendMessageW(Control(IDC_USB_UPDATE), BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return gate.Reached(); }));

    answers.push_back(c.answer);  // the stop prompt
    if (!c.closes) {
        answers.push_back(MessageBoxAnswer::Ok);  // success
    }
    // The worker is held while the prompt is open, so the prompt cannot be stale.
    onBox = [&](const SeenBox& box) {
        if (box.text == LoadText(TXT_STOP_PROMPT)) {
            gate.Open();
        }
    };
    SendMessageW(window->Handle(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !window->Dlg().WorkerRunning(); }));

    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[1].text, "The new firmware is updating,and it is turned off");
    EXPECT_EQ(seen[1].buttons, MessageBoxButtons::OkCancel);
    EXPECT_EQ(window->Ended(), c.closes);
    EXPECT_EQ(IsWindowVisible(window->Handle()) != FALSE, !c.closes);
    EXPECT_EQ(window->Dlg().LastUpdateEnd(), c.end);
}

INSTANTIATE_TEST_SUITE_P(Answers, CloseDuringUpdateTest,
                         testing::Values(CloseCase{"OkStops", MessageBoxAnswer::Ok, true,
                                                   UpdateEnd::Stopped},
                                         CloseCase{"CancelGoesOn", MessageBoxAnswer::Cancel, false,
                                                   UpdateEnd::Upgraded}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The stop prompt as the system shows it, answered by the thread timer that finds it: the button
// that has the focus (the one Enter presses) is recorded and Enter typed into it; every other box
// gets OK.
struct PromptKeys {
    HWND owner = nullptr;  // the window under test, which is a dialog of the same class
    HWND prompt = nullptr;
    int focusedId = 0;
    std::set<HWND> others;  // boxes answered OK (a box stays visible a moment after its answer)
};
PromptKeys* g_pPromptKeys = nullptr;

BOOL CALLBACK EnterIntoOwnedBox(HWND box, LPARAM) {
    wchar_t className[16] = {};
    GetClassNameW(box, className, 16);
    if (std::wstring(className) != L"#32770" || !IsWindowVisible(box) ||
        GetWindow(box, GW_OWNER) != g_pPromptKeys->owner || box == g_pPromptKeys->prompt ||
        g_pPromptKeys->others.contains(box)) {
        return TRUE;
    }
    wchar_t text[512] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 512);
    if (WideToUtf8(text) == LoadText(TXT_STOP_PROMPT)) {
        g_pPromptKeys->prompt = box;
        const HWND focused = GetFocus();
        g_pPromptKeys->focusedId = IsChild(box, focused) ? GetDlgCtrlID(focused) : 0;
        // Taken by the box's own dialog loop as a key pressed in it.
        PostMessageW(box, WM_KEYDOWN, VK_RETURN, 0);
        PostMessageW(box, WM_KEYUP, VK_RETURN, 0);
    } else {
        g_pPromptKeys->others.insert(box);
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
    return FALSE;
}

void CALLBACK LookForPrompt(HWND, UINT, UINT_PTR, DWORD) {
    EnumThreadWindows(GetCurrentThreadId(), &EnterIntoOwnedBox, 0);
}

// Enter on the stop prompt presses its default button, Cancel: a key pressed by habit must leave
// the flash running, where a stop would leave the controller half written.
TEST_F(HeldBlockUpdateTest, EnterOnTheStopPromptKeepsTheUpdate) {
    systemMessageBoxes = true;
    StartHeld();
    PromptKeys keys;
    keys.owner = window->Handle();
    g_pPromptKeys = &keys;
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, &LookForPrompt);
    ASSERT_TRUE(ClickUntilHeld()) << "held after the start request";

    // The worker is held, so the prompt cannot go as stale: only the key can end it.
    SendMessageW(window->Handle(), WM_CLOSE, 0, 0);
    const bool promptSeen = keys.prompt != nullptr;
    gate.Open();
    const bool ended = PumpUntil([&] { return !window->Dlg().WorkerRunning(); });
    KillTimer(nullptr, timer);
    g_pPromptKeys = nullptr;
    ASSERT_TRUE(promptSeen);
    ASSERT_TRUE(ended);
    EXPECT_EQ(keys.focusedId, IDCANCEL);
    EXPECT_FALSE(window->Ended());
    EXPECT_EQ(window->Dlg().LastUpdateEnd(), UpdateEnd::Upgraded);
    EXPECT_EQ(keys.others.size(), 2u) << "the confirmation and the success message";
    EXPECT_EQ(block->FlashBytes(0x4000, 200), section.payload);
}

// A framed failure: after its box, the notice says why, the hint how to recover, and the bar is
// back at 0 (the notice line itself is shared with the Qt window, whose tests cover each cause).
TEST_F(Win32WindowTest, FramedFailureNoticeAfterItsBox) {
    framedSettings.errorAtDataFrame = 5;
    Start(1);
    TempImageFile image(ImageBytes({PatternSection(105, 320)}));
    files.push_back(image.Path());
    answers = {MessageBoxAnswer::Ok, MessageBoxAnswer::Ok};  // confirmation, failure
    std::string noticeUnderBox;
    onBox = [&](const SeenBox& box) {
        if (box.text == LoadText(TXT_UPDATE_FAILED) + "\n") {
            noticeUnderBox = IsWindowVisible(Control(IDC_DONE_TEXT)) ? Text(Control(IDC_DONE_TEXT))
                                                                     : "";
        }
    };
    ASSERT_TRUE(ClickAndFinish());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(noticeUnderBox, "");
    EXPECT_TRUE(IsWindowVisible(Control(IDC_DONE_TEXT)));
    EXPECT_EQ(Text(Control(IDC_DONE_TEXT)), "Update failed: the controller refused the update.");
    EXPECT_EQ(Text(Control(IDC_HINT)), LoadText(TXT_RESET_HINT));
    ASSERT_FALSE(positions.empty());
    EXPECT_GT(*std::max_element(positions.begin(), positions.end()), 0);
    EXPECT_EQ(positions.back(), 0);
    EXPECT_EQ(SendMessageW(Control(IDC_PROGRESS), PBM_GETPOS, 0, 0), 0);
}

}  // namespace
