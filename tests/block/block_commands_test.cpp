// The acknowledged requests against a simulated row-3 controller: what goes out, how many replies
// are read, when the request is repeated and which pauses are taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/update_dlg.h"
#include "base/little_endian.h"
#include "block/block_packet.h"
#include "block/block_rig.h"
#include "block/block_session.h"
#include "image/identity.h"
#include "sim/sim_block_model.h"
#include "sim/sim_hid_platform.h"
#include "support/recording_view.h"

namespace {

constexpr uint32_t kHighArea = 0x80000000;
constexpr uint16_t kRefused = 1;  // any status other than done and busy

class BlockCommandsTest : public testing::Test {
protected:
    void SetUp() override {
        platform->Plug(3);
        dlg = std::make_unique<CUpdateDlg>(platform, view, pauses.Timings());
        ASSERT_EQ(dlg->Hid().FindDevice(), 1);
        ASSERT_EQ(dlg->Hid().OpenHid(), 1);
        // Every read that finds nothing waits this long; silent cases must stay quick.
        dlg->Hid().SetReadTimeout(1);
        session = std::make_unique<CBlockSession>(dlg->Hid(), *dlg);
    }

    void Script(std::vector<std::vector<ScriptReply>> answers) {
        Device().SetModel(std::make_shared<ScriptedBlockDevice>(std::move(answers)));
    }

    CSimController& Device() { return platform->Controller(3); }
    std::vector<std::vector<uint8_t>> Sent() { return Device().Log().Reports(SimDirection::Out); }
    size_t RepliesRead() { return Device().Log().Count(SimDirection::In); }

    std::shared_ptr<CSimHidPlatform> platform = std::make_shared<CSimHidPlatform>();
    RecordingView view;
    PauseLog pauses;
    std::unique_ptr<CUpdateDlg> dlg;
    // The requests' own exchange over the dialog's link, as an update or a query runs it.
    std::unique_ptr<CBlockSession> session;

    // App_Serial as the driver sends it: derived from the dialog's serial words, to the first
    // record's serial address.
    bool SendAppSerial() {
        dlg->Identity().DeriveAppSerial();
        return session->BlockSendAppSerial(dlg->Identity().appSerial, dlg->BlockInfo()[0].SerialAddr());
    }
};

TEST_F(BlockCommandsTest, SendBlockPacketPutsThePacketBehindReportIdZero) {
    const uint8_t data[3] = {0xD0, 0xD1, 0xD2};
    EXPECT_NE(session->SendBlockPacket(data, 3, 0x11223344, 0x55667788, BLOCK_CMD_WRITE_DATA, 0), 0);

    std::vector<uint8_t> wire = {0x00, 0x05, 0x03, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x88,
                                 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0xD0, 0xD1, 0xD2};
    wire.resize(65, 0);
    EXPECT_EQ(Sent(), std::vector<std::vector<uint8_t>>{wire});
}

// --- BlockStart ---

ScriptReply Refusal(uint16_t echo) {
    return {kRefused, echo};
}
ScriptReply Done(uint16_t echo) {
    return {BLOCK_STATUS_DONE, echo};
}
ScriptReply Busy(uint16_t echo) {
    return {BLOCK_STATUS_BUSY, echo};
}

// Request n (1-based) gets its override, every other one `usual`, up to `count` requests.
std::vector<std::vector<ScriptReply>> EveryRequest(
    ScriptReply usual, std::vector<std::pair<int, ScriptReply>> overrides, int count = 40) {
    std::vector<std::vector<ScriptReply>> answers(static_cast<size_t>(count), {usual});
    for (const auto& [n, reply] : overrides) {
        answers[static_cast<size_t>(n - 1)] = {reply};
    }
    return answers;
}

struct StartCase {
    const char* name;
    std::vector<std::vector<ScriptReply>> answers;
    bool acknowledged;
    size_t sends;
    size_t reads;
};

void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

class BlockStartTriesTest : public BlockCommandsTest,
                            public testing::WithParamInterface<StartCase> {};

TEST_P(BlockStartTriesTest, RepeatsTheRequestAfterEveryReplyThatIsNoAcknowledgement) {
    const StartCase& c = GetParam();
    Script(c.answers);
    EXPECT_EQ(session->BlockStart(BLOCK_CMD_START, 0x08004000, 100), c.acknowledged);

    const auto sent = Sent();
    EXPECT_EQ(sent.size(), c.sends);
    EXPECT_EQ(RepliesRead(), c.reads);
    for (const auto& report : sent) {
        EXPECT_EQ(report, sent.front()) << "a repeated start is the same request";
    }
    EXPECT_EQ(pauses.Taken(), std::vector<uint32_t>(c.sends, 1000u)) << "1000 ms after every send";
}

INSTANTIATE_TEST_SUITE_P(
    Replies, BlockStartTriesTest,
    testing::Values(
        // Replies that answer something else: ten tries, each a read and a new request; the last
        // request is not read for.
        StartCase{"TenOtherRepliesGiveUp", EveryRequest(Done(3), {}), false, 11, 10},
        StartCase{"SilentDeviceGivesUpAlike", {}, false, 11, 0},
        StartCase{"AcknowledgedOnThirdReply", EveryRequest(Done(3), {{3, Done(4)}}), true, 3, 3},
        // A refusal of the start is no acknowledgement and no more: the start is asked again
        // (a controller may refuse a start it cannot take yet), ten tries as any other reply.
        StartCase{"RefusalIsATryAsAnyOtherReply", EveryRequest(Refusal(4), {}), false, 11, 10},
        StartCase{"TakenAfterTwoRefusals", EveryRequest(Done(4), {{1, Refusal(4)}, {2, Refusal(4)}}),
                  true, 3, 3},
        // Busy at the fifth read: the count starts over and nine more reads follow it.
        StartCase{"BusyStartsTheCountOver", EveryRequest(Done(3), {{5, Busy(4)}}), false, 15, 14},
        // Busy naming another command is only a failed try.
        StartCase{"BusyOfAnotherCommandIsAFailedTry", EveryRequest(Done(3), {{5, Busy(3)}}), false,
                  11, 10},
        // A refusal of a write that comes now can only be of one already counted as done.
        StartCase{"RefusalOfAnEarlierWriteEndsTheStart", EveryRequest(Refusal(3), {}), false, 1,
                  1},
        // Busy at least every ninth reply keeps the start waiting until it is accepted.
        StartCase{
            "BusyEveryNinthReplyWaitsOn",
            EveryRequest(Done(3), {{9, Busy(4)}, {18, Busy(4)}, {27, Busy(4)}, {30, Done(4)}}),
            true, 30, 30},
        // A busy controller is alive and getting ready: it is waited for without limit (only a
        // stop or a removal ends the wait), here through eighty busy replies in a row.
        StartCase{"LongBusyIsWaitedOut", EveryRequest(Busy(4), {{81, Done(4)}}, 90), true, 81, 81}),
    [](const auto& info) { return std::string(info.param.name); });

struct StartFieldsCase {
    const char* name;
    uint32_t length;
    uint32_t total;
};

class BlockStartFieldsTest : public BlockCommandsTest,
                             public testing::WithParamInterface<StartFieldsCase> {};

TEST_P(BlockStartFieldsTest, AnnouncesTheRoundedTotalAndTheAddressAsGiven) {
    CSimBlockModel::Attach(Device());
    session->SetAddrFlag(kHighArea);  // not the start's business: its address comes from the driver
    ASSERT_TRUE(session->BlockStart(BLOCK_CMD_START, 0x00012345, GetParam().length));

    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(WireRequest::From(sent[0]),
              (WireRequest{BLOCK_CMD_START, 0, 0, GetParam().total, 0x00012345}));
    EXPECT_EQ(std::vector<uint8_t>(sent[0].begin() + 18, sent[0].end()),
              std::vector<uint8_t>(47, 0))
        << "no data";
}

INSTANTIATE_TEST_SUITE_P(Lengths, BlockStartFieldsTest,
                         testing::Values(StartFieldsCase{"Empty", 0, 0},
                                         StartFieldsCase{"OneByte", 1, 32768},
                                         StartFieldsCase{"OneUnit", 32768, 32768},
                                         StartFieldsCase{"OneUnitAndAByte", 32769, 65536}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- BlockWrite ---

struct WriteCase {
    const char* name;
    bool imageData;
    uint32_t addrFlag;
    uint16_t command;
    uint32_t address;  // on the wire, for address 0x00004000
};

class BlockWriteFieldsTest : public BlockCommandsTest,
                             public testing::WithParamInterface<WriteCase> {};

TEST_P(BlockWriteFieldsTest, CommandFollowsTheImageFlagAndTheAddressCarriesTheAreaFlag) {
    const WriteCase& c = GetParam();
    auto model = CSimBlockModel::Attach(Device());
    // The controller programs image data only inside a started range.
    ASSERT_TRUE(session->BlockStart(BLOCK_CMD_START, c.addrFlag | 0x00004000, 300));
    session->SetAddrFlag(c.addrFlag);
    const uint8_t data[5] = {1, 2, 3, 4, 5};
    const bool acknowledged = session->BlockWrite(data, 0x00004000, sizeof data, 300, c.imageData);

    const auto requests = model->State().requests;
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1], (SimBlockRequest{c.command, 0, 5, 300, c.address, {1, 2, 3, 4, 5}}));
    if (c.imageData) {
        EXPECT_TRUE(acknowledged);
        EXPECT_EQ(model->FlashBytes(c.address, 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
        EXPECT_EQ(pauses.CountOf(10), 1u) << "10 ms before the one read it needed";
    } else {
        // Words go only to the controller's serial and version addresses: anywhere else the
        // write is refused, and the refusal is read past until the reads are used up.
        EXPECT_FALSE(acknowledged);
        EXPECT_EQ(session->BlockFailure(), UpdateEnd::Refused);
        EXPECT_EQ(pauses.CountOf(10), 50u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BlockWriteFieldsTest,
    testing::Values(WriteCase{"ImageDataLowArea", true, 0, BLOCK_CMD_WRITE_DATA, 0x00004000},
                    WriteCase{"ImageDataHighArea", true, kHighArea, BLOCK_CMD_WRITE_DATA,
                              0x80004000},
                    WriteCase{"WordsLowArea", false, 0, BLOCK_CMD_WRITE, 0x00004000},
                    WriteCase{"WordsHighArea", false, kHighArea, BLOCK_CMD_WRITE, 0x80004000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BlockCommandsTest, WriteReadsPastOtherRepliesAndIsNeverRepeated) {
    // Busy is understood only in answer to a start: for a write it is no answer yet.
    Script({{Done(BLOCK_CMD_START), Busy(BLOCK_CMD_WRITE_DATA), Done(BLOCK_CMD_WRITE_DATA)}});
    const uint8_t data[1] = {7};
    EXPECT_TRUE(session->BlockWrite(data, 0x100, 1, 1, true));
    EXPECT_EQ(Sent().size(), 1u);
    EXPECT_EQ(RepliesRead(), 3u);
    EXPECT_EQ(pauses.Taken(), std::vector<uint32_t>(3, 10u));
}

// A refusal of the write is no acknowledgement, and the reads go on: an acknowledgement behind it
// still counts. Refused every time, the write fails after its fifty reads, as refused.
TEST_F(BlockCommandsTest, RefusalOfTheWriteIsReadPast) {
    Script({{Refusal(BLOCK_CMD_WRITE_DATA), Done(BLOCK_CMD_WRITE_DATA)}});
    const uint8_t data[1] = {7};
    EXPECT_TRUE(session->BlockWrite(data, 0x100, 1, 1, true));
    EXPECT_EQ(RepliesRead(), 2u);
    EXPECT_EQ(Sent().size(), 1u) << "sent once: repeating a block is the driver's decision";
}

TEST_F(BlockCommandsTest, WriteRefusedThroughoutFailsAfterItsReads) {
    Script({{Refusal(BLOCK_CMD_WRITE_DATA)}});
    const uint8_t data[1] = {7};
    EXPECT_FALSE(session->BlockWrite(data, 0x100, 1, 1, true));
    EXPECT_EQ(session->BlockFailure(), UpdateEnd::Refused);
    EXPECT_EQ(pauses.CountOf(10), 50u) << "fifty reads, 10 ms before each";
    EXPECT_EQ(Sent().size(), 1u);
}

// A reply to an earlier request that is still queued is never the answer to the next one: a
// late acknowledgement is dropped before the request goes out, and a late refusal means
// something already counted as done was not, so nothing more is sent.
TEST_F(BlockCommandsTest, QueuedRepliesAreDrainedBeforeTheRequest) {
    const uint8_t data[1] = {7};
    ASSERT_TRUE(Device().InjectInput(Done(BLOCK_CMD_WRITE_DATA).Report()));
    Script({{}});
    EXPECT_FALSE(session->BlockWrite(data, 0x100, 1, 1, true))
        << "the stale acknowledgement was not taken for the silent request's";
    EXPECT_EQ(session->BlockFailure(), UpdateEnd::NoAnswer);
}

TEST_F(BlockCommandsTest, UnaccountedRefusalStopsTheNextRequest) {
    const uint8_t data[1] = {7};
    Script(ScriptedBlockDevice::Always({Done(BLOCK_CMD_WRITE_DATA)}));
    ASSERT_TRUE(session->BlockWrite(data, 0x100, 1, 1, true));
    ASSERT_TRUE(Device().InjectInput(Refusal(BLOCK_CMD_WRITE_DATA).Report()));
    const size_t sentBefore = Sent().size();
    EXPECT_FALSE(session->BlockWrite(data, 0x200, 1, 1, true));
    EXPECT_EQ(session->BlockFailure(), UpdateEnd::Refused);
    EXPECT_EQ(Sent().size(), sentBefore) << "nothing is sent behind an unaccounted refusal";
}

// An acknowledgement that comes after the fifty reads still counts: the write was carried out,
// and sending it again would only be refused by a flash that is already programmed.
TEST_F(BlockCommandsTest, LateAcknowledgementWithinTheSettleCounts) {
    Script({});
    dlg->Hid().SetReadTimeout(1);
    const uint8_t data[1] = {7};
    // Due after the fifty reads of 1 ms (the pauses are counted, not slept), within the 100 ms
    // the rig waits for late answers.
    ASSERT_TRUE(Device().InjectInput(Done(BLOCK_CMD_WRITE_DATA).Report(), 70));
    EXPECT_TRUE(session->BlockWrite(data, 0x100, 1, 1, true));
    EXPECT_EQ(Sent().size(), 1u) << "the block was not sent a second time";
}

TEST_F(BlockCommandsTest, WriteToASilentDeviceGivesUpAfterFiftyReads) {
    Script({});
    const uint8_t data[1] = {7};
    EXPECT_FALSE(session->BlockWrite(data, 0x100, 1, 1, true));
    EXPECT_EQ(Sent().size(), 1u) << "the request is sent once";
    EXPECT_EQ(pauses.Taken(), std::vector<uint32_t>(50, 10u)) << "one pause before each read";
}

// --- BlockReadInfo ---

std::vector<uint8_t> RecordPattern() {
    std::vector<uint8_t> record(46);
    for (size_t i = 0; i < record.size(); ++i) {
        record[i] = static_cast<uint8_t>(0x40 + i);
    }
    return record;
}

ScriptReply Record() {
    return {BLOCK_STATUS_DONE, BLOCK_CMD_READ_INFO, RecordPattern()};
}

struct InfoCase {
    const char* name;
    std::vector<std::vector<ScriptReply>> answers;
    bool read;
    size_t sends;   // the request and the retry requests
    size_t pauses;  // of 300 ms
    size_t reads;   // replies handed over
};

void PrintTo(const InfoCase& c, std::ostream* os) {
    *os << c.name;
}

class BlockReadInfoTest : public BlockCommandsTest, public testing::WithParamInterface<InfoCase> {};

TEST_P(BlockReadInfoTest, RetriesOnlyAfterAReadThatBroughtNothing) {
    const InfoCase& c = GetParam();
    Script(c.answers);
    session->SetAddrFlag(kHighArea);
    std::vector<uint8_t> destination(46, 0xEE);
    EXPECT_EQ(session->BlockReadInfo(destination.data(), 46), c.read);

    EXPECT_EQ(destination, c.read ? RecordPattern() : std::vector<uint8_t>(46, 0xEE));
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), c.sends);
    EXPECT_EQ(WireRequest::From(sent[0]), (WireRequest{BLOCK_CMD_READ_INFO, 0, 46, 46, kHighArea}));
    for (size_t i = 1; i < sent.size(); ++i) {
        EXPECT_EQ(WireRequest::From(sent[i]), WireRequest::From(sent[0]))
            << "a retry asks for the same record as the request it repeats";
    }
    EXPECT_EQ(pauses.Taken(), std::vector<uint32_t>(c.pauses, 300u));
    EXPECT_EQ(RepliesRead(), c.reads);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, BlockReadInfoTest,
    testing::Values(
        InfoCase{"RecordAtOnce", {{Record()}}, true, 1, 0, 1},
        // The first read times out: a pause and a retry request, whose answer is read next.
        InfoCase{"SilenceThenRecord", {{}, {Record()}}, true, 2, 1, 1},
        // A reply that is not the record costs a try but no pause and no new request.
        InfoCase{"OtherReplyThenRecord", {{Done(BLOCK_CMD_WRITE), Record()}}, true, 1, 0, 2},
        InfoCase{"FiveOtherRepliesUseAllTries",
                 {{Done(BLOCK_CMD_WRITE), Done(BLOCK_CMD_WRITE), Busy(BLOCK_CMD_READ_INFO),
                   Done(BLOCK_CMD_FINISH), Done(BLOCK_CMD_START), Record()}},
                 false,
                 1,
                 0,
                 5},
        // Five empty reads: five pauses, five retries.
        InfoCase{"SilentDevice", {}, false, 6, 5, 0},
        // A refusal is no acknowledgement: it costs a try as any other reply, and the record
        // behind it is taken.
        InfoCase{"RefusalThenRecord", {{Refusal(BLOCK_CMD_READ_INFO), Record()}}, true, 1, 0, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// --- BlockFinish ---

struct FinishCase {
    const char* name;
    std::vector<std::vector<ScriptReply>> answers;
    bool acknowledged;
};

void PrintTo(const FinishCase& c, std::ostream* os) {
    *os << c.name;
}

class BlockFinishTest : public BlockCommandsTest, public testing::WithParamInterface<FinishCase> {};

TEST_P(BlockFinishTest, OneRequestOneReadNoPause) {
    Script(GetParam().answers);
    EXPECT_EQ(session->BlockFinish(), GetParam().acknowledged);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(WireRequest::From(sent[0]), (WireRequest{BLOCK_CMD_FINISH, 0, 0, 0, 0}));
    EXPECT_LE(RepliesRead(), 1u);
    EXPECT_TRUE(pauses.Taken().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Replies, BlockFinishTest,
    testing::Values(
        FinishCase{"Acknowledged", {{Done(BLOCK_CMD_FINISH)}}, true},
        // The acknowledgement behind a stale reply is never read: there is no retry.
        FinishCase{"StaleReplyFirst", {{Done(BLOCK_CMD_WRITE), Done(BLOCK_CMD_FINISH)}}, false},
        FinishCase{"Silent", {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- App_Serial and commit ---

TEST_F(BlockCommandsTest, AppSerialGoesToTheFirstRecordsSerialAddressInTheCurrentArea) {
    SimBlockSettings settings;
    settings.records[0].serialAddr = 0x0000F100;
    auto model = CSimBlockModel::Attach(Device(), settings);
    StoreLe32(dlg->BlockInfo()[0].raw + 36, 0x0000F100);
    StoreLe32(dlg->BlockInfo()[1].raw + 36, 0x0000F200);  // not the one used
    // The controller's own serial words, as the information query would have read them.
    const std::array<uint32_t, 3> devSerial = settings.records[0].serial;
    std::copy(devSerial.begin(), devSerial.end(), dlg->Identity().devSerial);
    dlg->Identity().InstallMaskWords();
    IdMaskTable maskTable = ShippedIdMaskTable();
    InstallMaskWordsIntoTable(maskTable);
    uint32_t expected[3];
    DeriveAppSerialWords(maskTable, devSerial.data(), expected);
    ASSERT_TRUE(session->BlockStart(BLOCK_CMD_START, kHighArea | 0x1000, 100));
    session->SetAddrFlag(kHighArea);

    ASSERT_TRUE(SendAppSerial()) << "the controller takes the words it derives itself";
    EXPECT_EQ(std::vector<uint32_t>(dlg->Identity().appSerial, dlg->Identity().appSerial + 3),
              std::vector<uint32_t>(expected, expected + 3));
    std::vector<uint8_t> bytes(12);
    for (int i = 0; i < 3; ++i) {
        StoreLe32(&bytes[static_cast<size_t>(4 * i)], expected[i]);
    }
    const auto requests = model->State().requests;
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1], (SimBlockRequest{BLOCK_CMD_WRITE, 0, 12, 12, 0x8000F100, bytes}));
}

TEST_F(BlockCommandsTest, CommitWritesTheSectionsVersionWord) {
    const SimBlockSettings settings;
    auto model = CSimBlockModel::Attach(Device(), settings);
    StoreLe32(dlg->BlockInfo()[0].raw + 36, settings.records[0].serialAddr);
    const std::array<uint32_t, 3> devSerial = settings.records[0].serial;
    std::copy(devSerial.begin(), devSerial.end(), dlg->Identity().devSerial);
    dlg->Identity().InstallMaskWords();
    ASSERT_TRUE(session->BlockStart(BLOCK_CMD_START, 0x1000, 100));
    ASSERT_TRUE(SendAppSerial());

    const uint32_t sectionVersion = 0x00030105;
    ASSERT_TRUE(session->BlockCommit(settings.records[0].versionAddr, sectionVersion));
    const auto requests = model->State().requests;
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2], (SimBlockRequest{BLOCK_CMD_WRITE, 0, 4, 4, settings.records[0].versionAddr,
                                            {0x05, 0x01, 0x03, 0x00}}));
    ASSERT_EQ(model->State().sections.size(), 1u);
    EXPECT_EQ(model->State().sections[0].committedVersion, 0x00030105u);
}

TEST_F(BlockCommandsTest, UnacknowledgedAppSerialOrCommitIsFalse) {
    Script(ScriptedBlockDevice::Always({Refusal(BLOCK_CMD_WRITE)}));
    EXPECT_FALSE(SendAppSerial());
    EXPECT_EQ(session->BlockFailure(), UpdateEnd::Refused);
    EXPECT_FALSE(session->BlockCommit(0x10, 0));
    EXPECT_EQ(session->BlockFailure(), UpdateEnd::Refused);
    EXPECT_EQ(Sent().size(), 2u) << "neither is repeated";
}

}  // namespace
