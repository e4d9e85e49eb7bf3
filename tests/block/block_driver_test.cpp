// Whole block updates against the simulated row-3 controller, driven as the window drives them:
// start-up, a file choice, a click, and the worker's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "text/texts.h"
#include "app/update_dlg.h"
#include "base/little_endian.h"
#include "block/block_packet.h"
#include "block/block_rig.h"
#include "image/identity.h"
#include "sim/sim_block_model.h"
#include "sim/sim_hid_platform.h"
#include "support/image_builder.h"
#include "support/recording_view.h"

namespace {

constexpr uint32_t kHighArea = 0x80000000;

std::string SuccessMessage() {
    return "message\t" + LoadText(TXT_CAPTION) + "\t\n " + LoadText(TXT_UPGRADED) + " \n\tok";
}

std::vector<uint8_t> Le32(uint32_t value) {
    std::vector<uint8_t> bytes(4);
    StoreLe32(bytes.data(), value);
    return bytes;
}

class BlockDriverTest : public testing::Test {
protected:
    // A fresh controller and dialog through start-up, which reads the information records.
    void StartUp(const SimBlockSettings& settings = {}) {
        this->settings = settings;
        platform->Plug(3);
        model = CSimBlockModel::Attach(platform->Controller(3), settings);
        // Confirming the image sets a 10 ms read bound; a silent controller would make every
        // unanswered read of the worker wait that long. The pause before those reads cuts it.
        dlg = std::make_unique<CUpdateDlg>(
            platform, view, pauses.Timings([this] { dlg->Hid().SetReadTimeout(1); }));
        dlg->OnInitDialog();
        ASSERT_TRUE(view.ButtonEnabled()) << "the information query succeeded";
        requestsAtStartUp = model->State().requests.size();
        view.ClearEvents();
    }

    void Update(std::optional<std::string> path) {
        view.QueueFileChoice(std::move(path));
        dlg->OnBnClickedUsbUpdate();
        dlg->JoinWorker();
    }

    // The requests the click brought, in order.
    std::vector<SimBlockRequest> UpdateRequests() const {
        const auto all = model->State().requests;
        return std::vector<SimBlockRequest>(all.begin() + static_cast<long>(requestsAtStartUp),
                                            all.end());
    }

    size_t CountOf(uint16_t command) const {
        const auto requests = UpdateRequests();
        return static_cast<size_t>(std::count_if(
            requests.begin(), requests.end(), [&](const auto& r) { return r.command == command; }));
    }

    std::vector<uint32_t> ProgressSteps() const {
        std::vector<uint32_t> steps;
        for (const std::string& event : view.EventsOf("progress")) {
            steps.push_back(static_cast<uint32_t>(std::stoul(event.substr(event.find('\t') + 1))));
        }
        return steps;
    }

    std::vector<uint8_t> AppSerialBytes() const {
        uint32_t words[3];
        const uint32_t serial[3] = {settings.records[0].serial[0], settings.records[0].serial[1],
                                    settings.records[0].serial[2]};
        IdMaskTable maskTable = ShippedIdMaskTable();
        InstallMaskWordsIntoTable(maskTable);
        DeriveAppSerialWords(maskTable, serial, words);
        std::vector<uint8_t> bytes;
        for (uint32_t word : words) {
            const auto le = Le32(word);
            bytes.insert(bytes.end(), le.begin(), le.end());
        }
        return bytes;
    }

    // The requests that write one section as the device must see them.
    void ExpectSectionRequests(const TestSection& section,
                               std::vector<SimBlockRequest>& out) const {
        const uint32_t flag = section.targetArea == 0 ? kHighArea : 0;
        const uint32_t address = section.address | flag;
        const auto length = static_cast<uint32_t>(section.payload.size());
        out.push_back({BLOCK_CMD_START, 0, 0, (length + 0x7FFF) / 0x8000 * 0x8000, address, {}});
        for (uint32_t offset = 0; offset < length; offset += 46) {
            const uint32_t n = std::min(length - offset, 46u);
            out.push_back({BLOCK_CMD_WRITE_DATA, 0, n, length, (address + offset) | flag,
                           std::vector<uint8_t>(section.payload.begin() + offset,
                                                section.payload.begin() + offset + n)});
        }
        out.push_back(
            {BLOCK_CMD_WRITE, 0, 12, 12, settings.records[0].serialAddr | flag, AppSerialBytes()});
        const uint32_t commit = settings.records[flag != 0 ? 1 : 0].versionAddr;
        out.push_back({BLOCK_CMD_WRITE, 0, 4, 4, commit | flag, Le32(section.version)});
    }

    // An update that ended without finishing: nothing after it was sent, no success shown, the
    // file closed, and the search of the end run.
    void ExpectEndedEarly(bool devicePresent) {
        EXPECT_EQ(CountOf(BLOCK_CMD_FINISH), 0u);
        const auto messages = view.EventsOf("message");
        EXPECT_TRUE(std::find(messages.begin(), messages.end(), SuccessMessage()) ==
                    messages.end());
        EXPECT_FALSE(view.NoticeShown());
        EXPECT_FALSE(dlg->ImageFileOpen());
        EXPECT_EQ(dlg->Hid().m_bDeviceFound.load(), devicePresent ? 1 : 0)
            << "the device was searched for";
        const auto events = view.Events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), devicePresent ? "button\t1" : "button\t0");
    }

    std::shared_ptr<CSimHidPlatform> platform = std::make_shared<CSimHidPlatform>();
    RecordingView view;
    PauseLog pauses;
    SimBlockSettings settings;
    std::shared_ptr<CSimBlockModel> model;
    size_t requestsAtStartUp = 0;
    std::unique_ptr<CUpdateDlg> dlg;
};

// --- images that end as finished ---

TestSection Section(uint32_t version, uint32_t address, size_t length, uint8_t seed,
                    uint16_t targetArea = 1) {
    return PatternSectionAt(version, address, length, seed, targetArea);
}

struct ImageCase {
    const char* name;
    std::vector<TestSection> sections;
    size_t written;     // the first `written` sections go to the device
    uint32_t lastStep;  // the bar's last position before the success message
};

void PrintTo(const ImageCase& c, std::ostream* os) {
    *os << c.name;
}

class BlockImageTest : public BlockDriverTest, public testing::WithParamInterface<ImageCase> {};

TEST_P(BlockImageTest, WritesTheSectionsTheBlockProtocolTakesAndFinishes) {
    const ImageCase& c = GetParam();
    StartUp();
    TempImageFile image(ImageBytes(c.sections));
    Update(image.Path());

    std::vector<SimBlockRequest> expected;
    for (size_t i = 0; i < c.written; ++i) {
        ExpectSectionRequests(c.sections[i], expected);
    }
    expected.push_back({BLOCK_CMD_FINISH, 0, 0, 0, 0, {}});
    EXPECT_EQ(UpdateRequests(), expected);

    for (size_t i = 0; i < c.written; ++i) {
        const TestSection& s = c.sections[i];
        const uint32_t address = s.address | (s.targetArea == 0 ? kHighArea : 0);
        EXPECT_EQ(model->FlashBytes(address, static_cast<uint32_t>(s.payload.size())), s.payload)
            << "section " << i;
    }

    // The bar's last step, then the message, the notice and the bar back at 0.
    const auto events = view.Events();
    const auto message = std::find(events.begin(), events.end(), SuccessMessage());
    ASSERT_NE(message, events.end());
    const auto lastStep =
        std::find_if(std::make_reverse_iterator(message), events.rend(),
                     [](const std::string& e) { return e.rfind("progress\t", 0) == 0; });
    ASSERT_NE(lastStep, events.rend());
    EXPECT_EQ(*lastStep, "progress\t" + std::to_string(c.lastStep));
    std::vector<std::string> after;
    std::copy_if(message + 1, events.end(), std::back_inserter(after),
                 [](const std::string& e) { return e.rfind("L\t", 0) != 0; });
    EXPECT_EQ(after, (std::vector<std::string>{"notice\t1", "progress\t0", "button\t1"}));
    EXPECT_FALSE(dlg->ImageFileOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Images, BlockImageTest,
    testing::Values(
        // ceil(100 / 46) = 3 blocks, the last one 8 bytes.
        ImageCase{"OneSection", {Section(105, 0x00304000, 100, 0)}, 1, 100},
        ImageCase{"WholeBlocksOnly", {Section(105, 0x00304000, 92, 3)}, 1, 100},
        // The bar counts both sections, so it reaches 100 only at the end of the second.
        ImageCase{
            "TwoSections", {Section(105, 0x1000, 70, 1), Section(106, 0x9000, 50, 2)}, 2, 100},
        // A second section with version 0 is not written; 70 of 120 bytes went out.
        ImageCase{
            "SecondVersionZero", {Section(105, 0x1000, 70, 1), Section(0, 0x9000, 50, 2)}, 1, 58},
        // The second of three sections does not end at the end of the file.
        ImageCase{
            "ThreeSections",
            {Section(105, 0x1000, 60, 1), Section(106, 0x2000, 60, 2), Section(107, 0x3000, 60, 3)},
            1,
            33},
        // An empty section still gets its start (total 0), App_Serial and commit.
        ImageCase{
            "EmptyFirstSection", {Section(105, 0x2000, 0, 0), Section(106, 0x3000, 30, 4)}, 2, 100},
        // Area 0 goes out with bit 31 and commits at the second record's address.
        ImageCase{"HighAreaThenLowArea",
                  {Section(105, 0x00010000, 60, 5, 0), Section(106, 0x00020000, 40, 6, 1)},
                  2,
                  100}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BlockDriverTest, TargetAreaDecidesFlagAddressesAndCommitRecord) {
    SimBlockSettings s;
    s.records[0].serialAddr = 0x0000F000;
    s.records[0].versionAddr = 0x0000F010;
    s.records[1].serialAddr = 0x0000E000;  // never used: App_Serial always goes to record 0's
    s.records[1].versionAddr = 0x0000F020;
    StartUp(s);
    TempImageFile image(
        ImageBytes({Section(105, 0x00010000, 50, 1, 0), Section(106, 0x00020000, 10, 2, 7)}));
    Update(image.Path());

    std::vector<std::pair<uint16_t, uint32_t>> wire;
    for (const SimBlockRequest& r : UpdateRequests()) {
        wire.emplace_back(r.command, r.address);
    }
    EXPECT_EQ(wire, (std::vector<std::pair<uint16_t, uint32_t>>{
                        {BLOCK_CMD_START, 0x80010000},
                        {BLOCK_CMD_WRITE_DATA, 0x80010000},
                        {BLOCK_CMD_WRITE_DATA, 0x8001002E},
                        {BLOCK_CMD_WRITE, 0x8000F000},  // App_Serial
                        {BLOCK_CMD_WRITE, 0x8000F020},  // commit, second record
                        {BLOCK_CMD_START, 0x00020000},
                        {BLOCK_CMD_WRITE_DATA, 0x00020000},
                        {BLOCK_CMD_WRITE, 0x0000F000},
                        {BLOCK_CMD_WRITE, 0x0000F010},  // commit, first record
                        {BLOCK_CMD_FINISH, 0},
                    }));
    EXPECT_EQ(model->FlashBytes(0x8000F020, 4), Le32(105));
    EXPECT_EQ(model->FlashBytes(0x0000F010, 4), Le32(106));
}

TEST_F(BlockDriverTest, BlockAcknowledgedOnItsThirdAttemptGoesOnAsUsual) {
    SimBlockSettings s;
    s.refuseBlock = 2;
    s.refuseTimes = 2;
    StartUp(s);
    const TestSection section = Section(105, 0x4000, 100, 9);
    TempImageFile image(ImageBytes({section}));
    Update(image.Path());

    const auto requests = UpdateRequests();
    std::vector<SimBlockRequest> data;
    std::copy_if(requests.begin(), requests.end(), std::back_inserter(data),
                 [](const auto& r) { return r.command == BLOCK_CMD_WRITE_DATA; });
    ASSERT_EQ(data.size(), 5u);
    EXPECT_EQ(data[2], data[1]) << "the same bytes again, not read anew";
    EXPECT_EQ(data[3], data[1]);
    EXPECT_EQ(data[4].address, 0x4000u + 92);
    EXPECT_EQ(model->FlashBytes(0x4000, 100), section.payload);
    EXPECT_EQ(ProgressSteps(), (std::vector<uint32_t>{0, 0, 46, 92, 100, 0}))
        << "one step per block";
    EXPECT_EQ(view.EventsOf("message").back(), SuccessMessage());
}

TEST_F(BlockDriverTest, UnansweredFinishStillCountsAsFinished) {
    SimBlockSettings s;
    s.noFinish = true;
    StartUp(s);
    const TestSection section = Section(105, 0x4000, 60, 2);
    TempImageFile image(ImageBytes({section}));
    Update(image.Path());

    EXPECT_EQ(CountOf(BLOCK_CMD_FINISH), 1u) << "not repeated";
    EXPECT_EQ(model->FlashBytes(0x4000, 60), section.payload);
    EXPECT_EQ(view.EventsOf("message").back(), SuccessMessage());
    EXPECT_TRUE(view.NoticeShown());
}

TEST_F(BlockDriverTest, BusyStartIsWaitedFor) {
    SimBlockSettings s;
    s.busyCount = 3;
    StartUp(s);
    TempImageFile image(ImageBytes({Section(105, 0x4000, 10, 2)}));
    Update(image.Path());

    EXPECT_EQ(CountOf(BLOCK_CMD_START), 4u);
    EXPECT_EQ(pauses.CountOf(1000), 4u);
    EXPECT_EQ(view.EventsOf("message").back(), SuccessMessage());
}

TEST_F(BlockDriverTest, StaleReplyToTheStartIsNotTakenForItsAcknowledgement) {
    SimBlockSettings s;
    s.staleEchoCommand = BLOCK_CMD_START;  // answered with the echo of the information request
    StartUp(s);
    TempImageFile image(ImageBytes({Section(105, 0x4000, 10, 2)}));
    Update(image.Path());

    // The second start's stale reply names the first start, which is the command asked for.
    EXPECT_EQ(CountOf(BLOCK_CMD_START), 2u);
    EXPECT_EQ(view.EventsOf("message").back(), SuccessMessage());
}

// --- updates that end early ---

struct AbortCase {
    const char* name;
    SimBlockSettings settings;
    uint16_t lastCommand;  // of the last request the controller took
    uint32_t bar;          // where the bar stays
    bool devicePresent;
};

void PrintTo(const AbortCase& c, std::ostream* os) {
    *os << c.name;
}

SimBlockSettings With(void (*change)(SimBlockSettings&)) {
    SimBlockSettings s;
    change(s);
    return s;
}

class BlockAbortTest : public BlockDriverTest, public testing::WithParamInterface<AbortCase> {};

// The image: one section of 100 bytes, three blocks (46, 92, 100 %).
TEST_P(BlockAbortTest, EndsWithoutMessageWithTheBarWhereItStopped) {
    const AbortCase& c = GetParam();
    StartUp(c.settings);
    TempImageFile image(ImageBytes({Section(105, 0x4000, 100, 1)}));
    Update(image.Path());

    const auto requests = UpdateRequests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().command, c.lastCommand);
    EXPECT_EQ(view.Progress(), c.bar);
    EXPECT_EQ(view.EventsOf("message").size(), 1u) << "the confirmation only";
    ExpectEndedEarly(c.devicePresent);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BlockAbortTest,
    testing::Values(
        // Ten tries of the start, then nothing more.
        AbortCase{"StartNeverAnswered",
                  With([](SimBlockSettings& s) { s.silentCommand = BLOCK_CMD_START; }),
                  BLOCK_CMD_START, 0, true},
        // Block 2 refused on each of its three attempts: the bar stays at block 1.
        AbortCase{"BlockRefusedThreeTimes", With([](SimBlockSettings& s) {
                      s.refuseBlock = 2;
                      s.refuseTimes = 3;
                  }),
                  BLOCK_CMD_WRITE_DATA, 46, true},
        // App_Serial refused: a refusal is final, it is not sent again.
        AbortCase{"AppSerialRefused", With([](SimBlockSettings& s) {
                      s.faults.push_back({SimFaultKind::Refuse, {"app-serial", 1}, 0});
                  }),
                  BLOCK_CMD_WRITE, 100, true},
        // Reports: 2 information requests, start, 3 blocks, App_Serial, commit (8th).
        AbortCase{"ControllerGoneAtCommit", With([](SimBlockSettings& s) { s.unplugAfter = 8; }),
                  BLOCK_CMD_WRITE, 100, false},
        AbortCase{"ControllerGoneAtSecondBlock",
                  With([](SimBlockSettings& s) { s.unplugAfter = 5; }), BLOCK_CMD_WRITE_DATA, 46,
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BlockDriverTest, RefusedBlockIsTriedThreeTimesAndNothingFollows) {
    SimBlockSettings s;
    s.refuseBlock = 2;
    s.refuseTimes = 3;
    StartUp(s);
    TempImageFile image(ImageBytes({Section(105, 0x4000, 100, 1)}));
    Update(image.Path());

    std::vector<uint32_t> addresses;
    for (const SimBlockRequest& r : UpdateRequests()) {
        addresses.push_back(r.address);
    }
    EXPECT_EQ(addresses, (std::vector<uint32_t>{0x4000, 0x4000, 0x402E, 0x402E, 0x402E}));
    EXPECT_EQ(pauses.CountOf(10), 1u + 3 * 50)
        << "each attempt reads its fifty times before the block is sent again";
    EXPECT_EQ(dlg->LastUpdateEnd(), UpdateEnd::Refused);
}

TEST_F(BlockDriverTest, StopRequestEndsTheUpdateBetweenBlocks) {
    // The stop comes from another thread (the window closing) while the third block is out.
    platform->Plug(3);
    model = CSimBlockModel::Attach(platform->Controller(3), settings);
    int pausesSeen = 0;
    dlg = std::make_unique<CUpdateDlg>(platform, view, pauses.Timings([&] {
        dlg->Hid().SetReadTimeout(1);
        if (CountOf(BLOCK_CMD_WRITE_DATA) == 3 && pausesSeen++ == 0) {
            dlg->RequestStop();
        }
    }));
    dlg->OnInitDialog();
    requestsAtStartUp = model->State().requests.size();
    view.ClearEvents();
    TempImageFile image(ImageBytes({Section(105, 0x4000, 46 * 10, 1)}));
    Update(image.Path());

    EXPECT_EQ(CountOf(BLOCK_CMD_WRITE_DATA), 3u) << "no block after the stop";
    EXPECT_EQ(CountOf(BLOCK_CMD_WRITE), 0u) << "no App_Serial, no commit";
    const auto log = view.EventsOf("L");
    EXPECT_NE(std::find(log.begin(), log.end(), "L\tblock update stopped\n"), log.end());
    ExpectEndedEarly(true);
}

// --- updates that end before the transfer ---

struct EarlyEndCase {
    const char* name;
    enum { Cancel, Image, Missing } choice;
    bool rejectedImage;  // the header claims more payload than the file holds
    bool confirm;
    size_t messages;  // boxes shown: the confirmation, when it comes to that
};

void PrintTo(const EarlyEndCase& c, std::ostream* os) {
    *os << c.name;
}

class BlockEarlyEndTest : public BlockDriverTest,
                          public testing::WithParamInterface<EarlyEndCase> {};

TEST_P(BlockEarlyEndTest, NothingGoesToTheDeviceAndTheButtonComesBack) {
    const EarlyEndCase& c = GetParam();
    StartUp();
    TestSection section = Section(105, 0x4000, 40, 1);
    if (c.rejectedImage) {
        section.lengthOverride = 41;
    }
    TempImageFile image(ImageBytes({section}));
    if (!c.confirm) {
        view.QueueAnswer(MessageBoxAnswer::Cancel);
    }
    const size_t reportsBefore = platform->Controller(3).Log().Count(SimDirection::Out);
    Update(c.choice == EarlyEndCase::Cancel ? std::nullopt
           : c.choice == EarlyEndCase::Image
               ? std::optional<std::string>(image.Path())
               : std::optional<std::string>("/nonexistent/tolvex.dat"));

    EXPECT_EQ(platform->Controller(3).Log().Count(SimDirection::Out), reportsBefore);
    EXPECT_EQ(view.EventsOf("message").size(), c.messages);
    EXPECT_EQ(ProgressSteps(), std::vector<uint32_t>{0}) << "only the click's reset";
    ExpectEndedEarly(true);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, BlockEarlyEndTest,
    testing::Values(EarlyEndCase{"FileChoiceCancelled", EarlyEndCase::Cancel, false, true, 0},
                    EarlyEndCase{"FileMissing", EarlyEndCase::Missing, false, true, 0},
                    EarlyEndCase{"ConfirmationCancelled", EarlyEndCase::Image, false, false, 1},
                    // Confirmed, then rejected by the scan without a word.
                    EarlyEndCase{"ImageRejectedByTheScan", EarlyEndCase::Image, true, true, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
