// The simulated row-3 controller on its own: its reply bytes, the flash rules it holds a host to,
// its faults, and its verdict on whether it holds an image.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <ostream>
#include <string>
#include <vector>

#include "base/little_endian.h"
#include "image/identity.h"
#include "sim/sim_block_model.h"
#include "support/image_builder.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// Set in the address field, this bit picks the second information record and the second flash
// area; the remaining 31 bits are the offset inside the area. An address without it means the
// first of each.
constexpr uint32_t kHigh = 0x80000000;
constexpr uint16_t kRefused = SIM_BLOCK_STATUS_REFUSED;

// A request report as a host sends it: [0x00][marker 5][fields][data], zero-filled to 65 bytes.
Bytes Request(uint16_t command, uint32_t length, uint32_t total, uint32_t address,
              const Bytes& data = {}) {
    // Byte 0 is the report ID, so each field sits one byte further on than in the packet itself:
    // command at 2, length at 6, total at 10, address at 14, data at 18. Bytes 4 and 5 are not set
    // and stay 0. The copy below checks no bounds; 65 - 18 leaves room for 47 bytes, so longer
    // data must not be passed.
    Bytes report(65, 0);
    report[1] = 5;
    StoreLe16(&report[2], command);
    StoreLe32(&report[6], length);
    StoreLe32(&report[10], total);
    StoreLe32(&report[14], address);
    std::copy(data.begin(), data.end(), report.begin() + 18);
    return report;
}

// 46 is the size of one information record, given both as the length and as the total. Which
// record comes back depends on bit 31 of the address.
Bytes Info(uint32_t address) { return Request(0xC0, 46, 46, address); }
// A start for `length` payload bytes announces the length rounded up to 32 KiB, as hosts do.
Bytes Start(uint32_t address, uint32_t length = 1) {
    // The range to erase travels in the total field while the length field stays 0. The division
    // drops the remainder, so 1 becomes 0x8000, 0x8000 stays 0x8000 and 40000 becomes 0x10000.
    // With the default length a start therefore covers 32 KiB from its address.
    return Request(4, 0, (length + 0x7FFF) / 0x8000 * 0x8000, address);
}
// The length field is taken from the bytes themselves, so it cannot disagree with them. Cases that
// need a wrong length, such as 0 or 47, build the report with Request() directly.
Bytes Data(uint32_t address, const Bytes& bytes) {
    return Request(3, static_cast<uint32_t>(bytes.size()), 0, address, bytes);
}
// Every field behind the command is 0, so a finish names no area and no section. The model can
// relate it only to what was started and committed before it.
Bytes Finish() { return Request(7, 0, 0, 0); }

// The bytes come out least significant first whatever the host's own byte order: 0x105 gives 05 01
// 00 00.
Bytes Le32(uint32_t value) {
    Bytes bytes(4);
    StoreLe32(bytes.data(), value);
    return bytes;
}

// App_Serial derived by the host's own code, so that the controller's copy of the mask words is
// checked against it rather than against itself.
Bytes HostAppSerial(const std::array<uint32_t, 3>& serial) {
    // The derivation reads its masks from this table, so the mask words have to be installed
    // before DeriveAppSerialWords is called. The table is built anew on each call and no state is
    // left between calls.
    IdMaskTable maskTable = ShippedIdMaskTable();
    InstallMaskWordsIntoTable(maskTable);
    uint32_t words[3];
    DeriveAppSerialWords(maskTable, serial.data(), words);
    Bytes bytes;
    for (uint32_t word : words) {
        // The three words follow one another in order, each least significant byte first, which
        // makes the 12 bytes that an App_Serial request announces as its length.
        const Bytes le = Le32(word);
        bytes.insert(bytes.end(), le.begin(), le.end());
    }
    return bytes;
}

// The default records supply the addresses and the serial for the request builders below. kWords
// is initialised from this object further down, and objects at namespace scope in one file are
// initialised in the order they are declared, so this one has to stay above it.
const SimBlockSettings kDefaults;

// Lets a case table change one setting in place and keep the defaults for the rest. The parameter
// is a plain function pointer, so only lambdas that capture nothing can be passed.
SimBlockSettings With(void (*change)(SimBlockSettings&)) {
    SimBlockSettings s;
    change(s);
    return s;
}

// The address and the serial come from the first record for both areas; only the area flag
// differs. The default argument is evaluated at each call, so the words are derived afresh unless
// a test passes its own.
Bytes AppSerial(uint32_t areaFlag, const Bytes& words = HostAppSerial(kDefaults.records[0].serial)) {
    return Request(2, 12, 12, kDefaults.records[0].serialAddr | areaFlag, words);
}
Bytes Commit(uint32_t areaFlag, uint32_t version) {
    // Unlike App_Serial, a commit uses the version address of the record that belongs to its own
    // area: record 0 without the flag, record 1 with it. The model refuses a commit in the high
    // area that is sent to record 0's address.
    const uint32_t address = kDefaults.records[areaFlag != 0 ? 1 : 0].versionAddr | areaFlag;
    return Request(2, 4, 4, address, Le32(version));
}

// The status and echo of an answer; status -1 for no answer.
struct Answer {
    // Wider than the 16-bit status on the wire, so that -1 can never be mistaken for a status a
    // controller sent.
    int status = -1;
    uint16_t echo = 0;
    friend bool operator==(const Answer&, const Answer&) = default;
};

// Lets a failed comparison print as {status, echo}, for example {16, 4} for a start answered busy.
std::ostream& operator<<(std::ostream& os, const Answer& a) {
    return os << "{" << a.status << ", " << a.echo << "}";
}

// The defaults give status -1 and echo 0, which is also what Send() returns when the model stays
// silent.
const Answer kNone{};
// The echo is the command number of the request being answered, so Done(4) is a start carried out
// and Done(3) an image block stored.
Answer Done(uint16_t echo) { return {0, echo}; }
Answer Refused(uint16_t echo) { return {kRefused, echo}; }
// Status 16 means the controller is still occupied: the request was not carried out and the host
// has to ask again.
Answer Busy(uint16_t echo) { return {16, echo}; }

// Drives a model as its controller would, without the wire.
class SimBlockModelTest : public testing::Test {
protected:
    // Replaces the whole model, so flash, section records and counters start fresh. A clock set
    // with SetClock belongs to the old model and has to be set again afterwards. SetSettings, in
    // contrast, changes the settings of the model that is already there.
    void Make(SimBlockSettings settings = {}) { model = std::make_unique<CSimBlockModel>(settings); }

    // Every answer to one report, with its due time.
    std::vector<SimReplies::Input> Inputs(const Bytes& report) {
        // Each report gets its own reply collector. The three members below are overwritten every
        // time, so they tell about the latest report only and have to be checked before the next
        // one is sent.
        SimReplies replies(3, 3, 0);
        model->OnOutputReport(report, replies);
        unplugged = replies.UnplugRequested();
        stalled = replies.StallRequested();
        holdMs = replies.HoldMs();
        return replies.Queued();
    }

    // Drops the due times, for tests that compare whole reports byte by byte.
    std::vector<Bytes> Answers(const Bytes& report) {
        std::vector<Bytes> answers;
        for (const SimReplies::Input& input : Inputs(report)) {
            answers.push_back(input.bytes);
        }
        return answers;
    }

    // The single answer to a report (or none); more than one fails the test.
    Answer Send(const Bytes& report) {
        // The count check does not stop the test; if there are several answers the first one is
        // still returned and compared. Tests that expect two answers to one report use Inputs()
        // instead.
        const std::vector<Bytes> answers = Answers(report);
        EXPECT_LE(answers.size(), 1u);
        // Byte 0 is the report ID, 1 the lead and 2 the marker, so the status begins at 3 and the
        // echo at 5.
        return answers.empty() ? kNone : Answer{LoadLe16(&answers[0][3]), LoadLe16(&answers[0][5])};
    }

    // Tests that need no special settings can use this default controller without calling Make().
    std::unique_ptr<CSimBlockModel> model = std::make_unique<CSimBlockModel>();
    bool unplugged = false;
    bool stalled = false;
    uint32_t holdMs = 0;
};

// Fills a reply up to the full 65 bytes with zeros, so the comparison also proves that the bytes
// behind the listed ones are 0.
Bytes Golden(Bytes head) {
    head.resize(65, 0);
    return head;
}

// Only the second record is changed and only the high address is asked for, so a reply built from
// the first record could not match. The layout adds up to a full report: 1 byte of report ID, 18
// bytes of header and reserved space, and a record of 4 + 4 + 12 + 16 + 4 + 4 + 2 = 46 bytes.
TEST_F(SimBlockModelTest, InformationReplyCarriesTheRecordOfTheAreaAskedFor) {
    SimBlockSettings settings;
    settings.records[1].version = 0x00020105;
    settings.records[1].serial = {0x11223344, 0x55667788, 0x99AABBCC};
    settings.records[1].serialAddr = 0x0800F000;
    settings.records[1].versionAddr = 0x0800F010;
    settings.records[1].revision = 0x0102;
    Make(settings);

    // clang-format off
    const auto expected = Golden({
        0x00,                                            // report ID
        0x00, 0x05, 0x00, 0x00, 0xC0, 0x00,              // lead, marker, status 0, echo 0xC0
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,              // reserved
        0, 0, 0, 0,                                      // record: not interpreted
        0x05, 0x01, 0x02, 0x00,                          // FwVersion
        0x44, 0x33, 0x22, 0x11,                          // Serial
        0x88, 0x77, 0x66, 0x55,
        0xCC, 0xBB, 0xAA, 0x99,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // not interpreted
        0x00, 0xF0, 0x00, 0x08,                          // SerialAddr
        0x10, 0xF0, 0x00, 0x08,                          // VersionAddr
        0x02, 0x01,                                      // Revision
    });
    // clang-format on
    EXPECT_EQ(Answers(Info(0x80000000)), std::vector<Bytes>{expected});
}

// A real controller looks only at bit 31 of the address: a bare retry (no length, address 0)
// gets the first record even right after the second was asked for.
TEST_F(SimBlockModelTest, InformationRecordIsChosenByAddressBitAlone) {
    // The two records differ in their revision here, so that one number is enough to tell which of
    // them was sent.
    SimBlockSettings settings;
    settings.records[0].revision = 10;
    settings.records[1].revision = 11;
    Make(settings);
    struct Case {
        uint32_t length;
        uint32_t address;
        uint16_t revision;
    };
    // The rows vary length and address independently. 0x80001234 gives the second record despite
    // its other bits, and 0x7FFFFFFF, with every bit but bit 31 set, still gives the first.
    const Case cases[] = {
        {46, 0x80000000, 11}, {0, 0, 10},          {46, 0, 10},
        {0, 0x80000000, 11},  {46, 0x80001234, 11}, {46, 0x7FFFFFFF, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << ", address " << c.address);
        const std::vector<Bytes> answers = Answers(Request(0xC0, c.length, c.length, c.address));
        ASSERT_EQ(answers.size(), 1u);
        // The record starts behind the report ID and 18 bytes of header, and the revision is its
        // last field at offset 44, so it is read from bytes 63 and 64 of the report.
        EXPECT_EQ(LoadLe16(&answers[0][1 + 18 + 44]), c.revision);
    }
}

TEST(SimBlockIdentityTest, ControllersMaskWordsAgreeWithTheHostsForEveryIndex) {
    for (uint32_t index = 0; index < 16; ++index) {
        SCOPED_TRACE(index);
        // Each word carries the index in its low four bits while the upper bits differ from word
        // to word. Index 5, for example, gives 0xA5000005, 0x5A000015 and 5.
        const std::array<uint32_t, 3> serial = {0xA5000000 | index, 0x5A000010 | index, index};
        const std::array<uint32_t, 3> words = CSimBlockModel::ExpectedAppSerial(serial);
        Bytes bytes;
        for (uint32_t word : words) {
            const Bytes le = Le32(word);
            bytes.insert(bytes.end(), le.begin(), le.end());
        }
        // The two sides share no code in this test: the words on the left come from the
        // controller's derivation, the bytes on the right from the host's.
        EXPECT_EQ(bytes, HostAppSerial(serial));
    }
}

TEST_F(SimBlockModelTest, StoresImageDataWhereBitThirtyOneSelectsTheArea) {
    // Both areas are started over the same offsets, 0x4000 to 0xBFFF. The writes below overlap in
    // offset but not in area, so a model that dropped bit 31 would refuse the second write or mix
    // up the bytes.
    EXPECT_EQ(Answers(Start(kHigh | 0x4000)),
              std::vector<Bytes>{Golden({0x00, 0x00, 0x05, 0x00, 0x00, 0x04, 0x00})});
    ASSERT_EQ(Send(Start(0x4000)), Done(4));
    EXPECT_EQ(Answers(Data(kHigh | 0x4000, {1, 2, 3})),
              std::vector<Bytes>{Golden({0x00, 0x00, 0x05, 0x00, 0x00, 0x03, 0x00})});
    ASSERT_EQ(Send(Data(0x4001, {9, 9})), Done(3));
    // The fourth byte was never written and reads as 0xFF, the erased state. The low area shows
    // the same at 0x4000 and 0x4003, on both sides of its two bytes.
    EXPECT_EQ(model->FlashBytes(kHigh | 0x4000, 4), (Bytes{1, 2, 3, 0xFF}));
    EXPECT_EQ(model->FlashBytes(0x4000, 4), (Bytes{0xFF, 9, 9, 0xFF}));
    // Three bytes in the high area and two in the low one: the count runs over both areas.
    EXPECT_EQ(model->FlashByteCount(), 5u);
}

// One report fails by its ID, one by its marker and one by its length, while the first two are
// otherwise valid finish requests. All three count as rejected and none is entered in the list of
// requests.
TEST_F(SimBlockModelTest, ReportsThatAreNoRequestGetNoAnswer) {
    Bytes foreignId = Finish();
    foreignId[0] = 0x81;
    Bytes foreignMarker = Finish();
    foreignMarker[1] = 4;
    const Bytes tooShort(10, 0);
    for (const Bytes& report : {foreignId, foreignMarker, tooShort}) {
        EXPECT_TRUE(Answers(report).empty());
    }
    EXPECT_EQ(model->State().rejectedReports, 3u);
    EXPECT_TRUE(model->State().requests.empty());
}

// --- The flash rules of a real controller ---

struct FlashStep {
    // One request with the answer it must get. The steps of a case run in order on one model, so
    // each step depends on what the earlier ones left in the flash.
    Bytes request;
    Answer answer;
};

struct FlashCase {
    const char* name;
    std::vector<FlashStep> steps;
    uint32_t flashSize = SIM_BLOCK_FLASH_SIZE;
};

void PrintTo(const FlashCase& c, std::ostream* os) { *os << c.name; }

class SimBlockFlashRuleTest : public SimBlockModelTest,
                              public testing::WithParamInterface<FlashCase> {};

// Plays the steps one after another. SCOPED_TRACE adds the step number, counted from 1, to any
// failure message, since the same request can appear several times in a case.
TEST_P(SimBlockFlashRuleTest, AnswersAsARealControllerWould) {
    SimBlockSettings settings;
    settings.flashSize = GetParam().flashSize;
    Make(settings);
    for (size_t i = 0; i < GetParam().steps.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "step " << i + 1);
        const FlashStep& step = GetParam().steps[i];
        // The window runs from 0x7F00 to 0x81FF in the low area, around the address 0x8000 where
        // most cases write. The count of programmed bytes also catches a stray byte outside that
        // window or in the other area.
        const std::vector<uint8_t> flashBefore = model->FlashBytes(0x7F00, 0x300);
        const size_t programmedBefore = model->FlashByteCount();
        EXPECT_EQ(Send(step.request), step.answer);
        // Byte 2 is the low byte of the command, and 3 means image data. Refused starts and
        // identity writes are left out of this check.
        if (step.answer.status == kRefused && step.request[2] == 3) {
            // A refused block leaves the flash exactly as it was.
            EXPECT_EQ(model->FlashBytes(0x7F00, 0x300), flashBefore);
            EXPECT_EQ(model->FlashByteCount(), programmedBefore);
        }
    }
}

// The correct App_Serial bytes for the default first record, which the default model accepts in
// either area.
const Bytes kWords = HostAppSerial(kDefaults.records[0].serial);
Bytes WrongWords() {
    Bytes words = kWords;
    // Flips a single bit, in the second byte of the second word, so a check that looked only at
    // the first word would let it through.
    words[5] ^= 0x01;
    return words;
}

// The ranges are checked at their exact ends. A start at 0x8000 covers up to 0xFFFF, so three
// bytes at 0xFFFD end at 0x10000 and fit, while three at 0xFFFE go one byte too far. In the same
// way 0x7FFF8000 + 0x8000 reaches the limit of an area and 0x7FFF8001 passes it. The refusals come
// before the accepted request in many cases, which shows that a refused request does not spoil the
// state for a correct one.
INSTANTIATE_TEST_SUITE_P(
    Rules, SimBlockFlashRuleTest,
    testing::Values(
        FlashCase{"WriteWithoutStart", {{Data(0x8000, {1}), Refused(3)}}},
        // Started [0x8000, 0x10000): bytes before it, behind it, across its end, and in the
        // other area are all outside.
        FlashCase{"WriteOutsideTheStartedRange",
                  {{Start(0x8000), Done(4)},
                   {Data(0x7FFF, {1}), Refused(3)},
                   {Data(0x10000, {1}), Refused(3)},
                   {Data(0xFFFE, {1, 2, 3}), Refused(3)},
                   {Data(kHigh | 0x8000, {1}), Refused(3)},
                   {Data(0xFFFD, {1, 2, 3}), Done(3)}}},
        FlashCase{"WriteOverProgrammedBytes",
                  {{Start(0x8000), Done(4)},
                   {Data(0x8000, {1, 2}), Done(3)},
                   {Data(0x8001, {2, 3}), Refused(3)},
                   {Data(0x8000, {1, 2}), Refused(3)},  // the same bytes again too
                   {Data(0x8002, {3}), Done(3)}}},
        FlashCase{"NewStartErasesForWritingAgain",
                  {{Start(0x8000), Done(4)},
                   {Data(0x8000, {1, 2}), Done(3)},
                   {Start(0x8000), Done(4)},
                   {Data(0x8000, {7, 8}), Done(3)}}},
        // Each area spans every offset bit 31 leaves: images start where controllers put them,
        // and a range may run up to the last offset but not past it.
        FlashCase{"StartWhereControllersPutImages",
                  {{Start(0x08004000, 0x400000), Done(4)},
                   {Data(0x08004000, {1, 2}), Done(3)},
                   {Start(kHigh | 0x08000000, 0x100000), Done(4)},
                   {Data(kHigh | 0x080FFFFF, {3}), Done(3)},
                   {Start(0x7FFF8000, 0x8000), Done(4)},
                   {Start(0x7FFF8001, 0x8000), Refused(4)}}},
        FlashCase{"StartOnlyOfARangeThatFits",
                  {{Start(0x10000), Refused(4)},
                   {Start(0x8001), Refused(4)},
                   {Start(kHigh | 0x10000), Refused(4)},
                   {Start(0x8000), Done(4)}},
                  0x10000},
        FlashCase{"DataOfOneTo46Bytes",
                  {{Start(0x8000), Done(4)},
                   {Request(3, 0, 0, 0x8000), Refused(3)},
                   {Request(3, 47, 0, 0x8000, Bytes(46, 1)), Refused(3)},
                   {Data(0x8000, Bytes(46, 1)), Done(3)}}},
        FlashCase{"AppSerialOnlyAfterAStartInItsArea",
                  {{AppSerial(0), Refused(2)},
                   {Start(kHigh | 0x8000), Done(4)},
                   {AppSerial(0), Refused(2)},
                   {AppSerial(kHigh), Done(2)}}},
        FlashCase{"AppSerialOnlyWithTheDerivedWords",
                  {{Start(0x8000), Done(4)},
                   {AppSerial(0, WrongWords()), Refused(2)},
                   {AppSerial(0, HostAppSerial({1, 2, 3})), Refused(2)},
                   {AppSerial(0), Done(2)}}},
        FlashCase{"CommitOnlyAfterAppSerial",
                  {{Start(0x8000), Done(4)},
                   {Commit(0, 105), Refused(2)},
                   {AppSerial(0), Done(2)},
                   {Commit(0, 105), Done(2)}}},
        // The commit belongs to the section started last in the area; App_Serial of one before
        // it does not count.
        FlashCase{"CommitAfterANewStartNeedsItsOwnAppSerial",
                  {{Start(0x8000), Done(4)},
                   {AppSerial(0), Done(2)},
                   {Start(0x20000), Done(4)},
                   {Commit(0, 105), Refused(2)}}},
        FlashCase{"CommitToTheOtherAreasAddress",
                  {{Start(kHigh | 0x8000), Done(4)},
                   {AppSerial(kHigh), Done(2)},
                   {Request(2, 4, 4, kHigh | kDefaults.records[0].versionAddr, Le32(1)), Refused(2)},
                   {Commit(kHigh, 1), Done(2)}}},
        FlashCase{"OtherWritesRefused",
                  {{Start(0x8000), Done(4)},
                   {Request(2, 2, 2, 0x8000, {1, 2}), Refused(2)},
                   {Request(2, 12, 12, 0x8000, kWords), Refused(2)},
                   {Request(9, 0, 0, 0), Refused(9)}}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The identity words, held to the flash rule ---

Bytes AppSerialTo(uint32_t address) { return Request(2, 12, 12, address, kWords); }
// Commit() takes its address from the default records, so a case that moves versionAddr has to
// give the address itself. AppSerialTo does the same for cases that move serialAddr.
Bytes CommitTo(uint32_t address, uint32_t version) { return Request(2, 4, 4, address, Le32(version)); }

// Besides the answers, a case states what the section record must hold at the end. The two can
// differ in appearance: a repeated App_Serial is refused, yet the section still counts as signed
// by the first one.
struct IdentityCase {
    const char* name;
    SimBlockSettings settings;
    std::vector<FlashStep> steps;
    // The words of the section started last, at the end.
    bool appSerialAccepted;
    // No value means that no commit was accepted for the section, which is different from a
    // committed version of 0.
    std::optional<uint32_t> committedVersion;
};

void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.name; }

class SimBlockIdentityWordTest : public SimBlockModelTest,
                                 public testing::WithParamInterface<IdentityCase> {};

// The target of each write is read back from the request itself, so the check follows the words
// wherever a case has moved them.
TEST_P(SimBlockIdentityWordTest, AreProgrammedOnlyOverErasedBytes) {
    Make(GetParam().settings);
    for (size_t i = 0; i < GetParam().steps.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "step " << i + 1);
        const FlashStep& step = GetParam().steps[i];
        const uint32_t address = LoadLe32(&step.request[14]);
        const uint32_t length = LoadLe32(&step.request[6]);
        // Read before the request is sent; afterwards the old contents could no longer be known. A
        // start has length 0 and gives an empty range here, which the check below does not use.
        const Bytes before = model->FlashBytes(address, length);
        EXPECT_EQ(Send(step.request), step.answer);
        // Command 2 covers both App_Serial and the commit. Image data and starts are not compared
        // here.
        if (step.answer.status == kRefused && step.request[2] == 2) {
            EXPECT_EQ(model->FlashBytes(address, length), before) << "a refused write stores nothing";
        }
    }
    const std::vector<SimBlockSection> sections = model->State().sections;
    // back() on an empty list is undefined, so the test has to stop here if no section was
    // recorded.
    ASSERT_FALSE(sections.empty());
    EXPECT_EQ(sections.back().appSerialAccepted, GetParam().appSerialAccepted);
    EXPECT_EQ(sections.back().committedVersion, GetParam().committedVersion);
}

// The image block in these cases covers 0x8000 to 0x802D, which includes App_Serial moved to
// 0x8010 (12 bytes, up to 0x801B) and the version word moved to 0x8020. Whichever is written first
// wins and the other is refused. In the case with two areas the section started last is the high
// one, so the record at the end is unsigned and uncommitted even though the low area's words are
// still in place.
INSTANTIATE_TEST_SUITE_P(
    Rules, SimBlockIdentityWordTest,
    testing::Values(
        // Sent again after a lost answer: the bytes are programmed already.
        IdentityCase{"AppSerialSentAgainIsRefused", {},
                     {{Start(0x8000), Done(4)},
                      {AppSerial(0), Done(2)},
                      {AppSerial(0), Refused(2)},
                      {Commit(0, 105), Done(2)}},
                     true, 105},
        IdentityCase{"CommitSentAgainIsRefused", {},
                     {{Start(0x8000), Done(4)},
                      {AppSerial(0), Done(2)},
                      {Commit(0, 105), Done(2)},
                      {Commit(0, 105), Refused(2)},
                      {Commit(0, 106), Refused(2)}},
                     true, 105},
        IdentityCase{"ImageDataOverAppSerial",
                     With([](SimBlockSettings& s) { s.records[0].serialAddr = 0x8010; }),
                     {{Start(0x8000), Done(4)},
                      {Data(0x8000, Bytes(46, 0x5A)), Done(3)},
                      {AppSerialTo(0x8010), Refused(2)},
                      {Commit(0, 105), Refused(2)}},
                     false, std::nullopt},
        IdentityCase{"ImageDataOverTheCommitWord",
                     With([](SimBlockSettings& s) { s.records[0].versionAddr = 0x8020; }),
                     {{Start(0x8000), Done(4)},
                      {Data(0x8000, Bytes(46, 0x5A)), Done(3)},
                      {AppSerial(0), Done(2)},
                      {CommitTo(0x8020, 105), Refused(2)}},
                     true, std::nullopt},
        // Words inside the started range but not yet covered by data are simply erased bytes.
        IdentityCase{"WordsInsideTheRangeBeforeTheData",
                     With([](SimBlockSettings& s) { s.records[0].serialAddr = 0x8010; }),
                     {{Start(0x8000), Done(4)},
                      {AppSerialTo(0x8010), Done(2)},
                      {Data(0x8000, Bytes(46, 0x5A)), Refused(3)},
                      {Commit(0, 105), Done(2)}},
                     true, 105},
        // A new image invalidates the committed one: both words are erased with the range.
        IdentityCase{"ANewStartErasesTheWords", {},
                     {{Start(0x8000), Done(4)},
                      {AppSerial(0), Done(2)},
                      {Commit(0, 105), Done(2)},
                      {Start(0x20000), Done(4)},
                      {AppSerial(0), Done(2)},
                      {Commit(0, 106), Done(2)}},
                     true, 106},
        IdentityCase{"AStartLeavesTheOtherAreasWords", {},
                     {{Start(0x8000), Done(4)},
                      {AppSerial(0), Done(2)},
                      {Commit(0, 105), Done(2)},
                      {Start(kHigh | 0x8000), Done(4)},
                      {AppSerial(0), Refused(2)},
                      {Commit(0, 105), Refused(2)}},
                     false, std::nullopt},
        IdentityCase{"WordsBeyondTheFlashLimit",
                     With([](SimBlockSettings& s) { s.flashSize = 0x10000; }),
                     {{Start(0x8000), Done(4)}, {AppSerial(0), Refused(2)}},
                     false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimBlockModelTest, SectionRecordsFollowWhatWasCarriedOut) {
    // 40000 bytes round up to 0x10000, which is the range expected in the first section record;
    // the real length of the image is never told to the controller.
    Send(Start(kHigh | 0x8000, 40000));
    Send(Data(kHigh | 0x8000, {1, 2, 3}));
    Send(Data(kHigh | 0x8003, {4}));
    Send(AppSerial(kHigh));
    Send(Commit(kHigh, 0x105));
    Send(Start(0x1000));
    Send(Data(0x1000, {5}));
    const SimBlockState state = model->State();
    // A record holds the area, the offset without bit 31, the announced range, the image bytes
    // written, whether App_Serial was accepted, and the committed version. The 4 is 3 + 1 from the
    // two data writes: the 12 bytes of App_Serial and the 4 of the commit are not counted in it.
    EXPECT_EQ(state.sections,
              (std::vector<SimBlockSection>{{1, 0x8000, 0x10000, 4, true, 0x105},
                                            {0, 0x1000, 0x8000, 1, false, std::nullopt}}));
    // The identity words land where the records say, in the area they were written to.
    EXPECT_EQ(model->FlashBytes(kHigh | kDefaults.records[0].serialAddr, 12), kWords);
    // App_Serial is found at the first record's address and the version at the second record's,
    // both in the high area, matching the way AppSerial() and Commit() build their addresses.
    EXPECT_EQ(model->FlashBytes(kHigh | kDefaults.records[1].versionAddr, 4), Le32(0x105));
}

// The controller acknowledges a finish at any point, so the answer alone says little. The finished
// flag is the part that depends on order: a later commit or start takes it back until another
// finish arrives.
TEST_F(SimBlockModelTest, FinishCountsOnlyAfterTheLastCommitAndStart) {
    Send(Start(0x8000));
    Send(AppSerial(0));
    EXPECT_EQ(Send(Finish()), Done(7));
    EXPECT_TRUE(model->State().finished) << "no commit yet: the finish is after everything";
    Send(Commit(0, 1));
    EXPECT_FALSE(model->State().finished) << "a commit after the finish";
    Send(Finish());
    EXPECT_TRUE(model->State().finished);
    Send(Start(0x20000));
    EXPECT_FALSE(model->State().finished) << "a start after the finish begins another update";
}

// The erase takes time; a test clock stands in for it.
TEST_F(SimBlockModelTest, EraseAnswersBusyUntilDoneAndThenAcknowledgesTheSameStart) {
    SimBlockSettings settings;
    settings.eraseMs = 500;
    Make(settings);
    Clock::time_point now = Clock::now();
    // The clock has to be set after Make(), which creates the model it belongs to. The lambda
    // holds now by reference, so advancing the variable moves the model's time with no real
    // waiting.
    model->SetClock([&now] { return now; });

    // The first start begins the erase at time 0, and it is due to end at 500 ms. The host learns
    // of the end only by sending the same start again.
    EXPECT_EQ(Send(Start(0x8000)), Busy(4));
    // While erasing, nothing is carried out and every request hears busy with its own echo.
    EXPECT_EQ(Send(Data(0x8000, {1})), Busy(3));
    EXPECT_EQ(Send(Info(0)), Busy(0xC0));
    EXPECT_EQ(Send(Start(0x8000)), Busy(4));
    // One millisecond before the end the controller is still busy, and the finish sent now is
    // lost: the finished flag stays false and nothing is made up for later.
    now += std::chrono::milliseconds(499);
    EXPECT_EQ(Send(Finish()), Busy(7));
    EXPECT_FALSE(model->State().finished);
    // The data block sent during the erase was not kept for later either.
    EXPECT_EQ(model->FlashBytes(0x8000, 1), Bytes{0xFF});

    // Exactly at 500 ms the erase counts as over; the limit itself belongs to the finished side.
    now += std::chrono::milliseconds(1);
    EXPECT_EQ(Send(Start(0x8000)), Done(4)) << "the erase is over";
    EXPECT_EQ(Send(Data(0x8000, {1})), Done(3));
    // Three starts were sent for this range, but two of them only asked about the erase already
    // under way.
    EXPECT_EQ(model->State().sections.size(), 1u) << "asking again started nothing new";

    // Once acknowledged, a start erases again, and takes its time again.
    EXPECT_EQ(Send(Start(0x8000)), Busy(4));
    now += std::chrono::milliseconds(500);
    // The second erase of 0x8000 is over by now, but this start names another address, so it is no
    // question about that erase. It begins the third section and is busy in its turn.
    EXPECT_EQ(Send(Start(0x10000)), Busy(4)) << "another range is another erase";
    EXPECT_EQ(model->State().sections.size(), 3u);
}

TEST_F(SimBlockModelTest, BusyCountAnswersTheFirstStartsWithoutErasing) {
    SimBlockSettings settings;
    settings.busyCount = 2;
    Make(settings);
    // The first two starts are turned away without a section record, and the next two are carried
    // out at once since eraseMs keeps its default. That is why four starts leave two sections.
    const std::vector<Answer> expected = {Busy(4), Busy(4), Done(4), Done(4)};
    for (const Answer& answer : expected) {
        EXPECT_EQ(Send(Start(0x8000)), answer);
    }
    EXPECT_EQ(model->State().sections.size(), 2u);
    // The model stays the same here, only its settings are given again; the number of busy answers
    // already sent is forgotten with them.
    model->SetSettings(settings);
    EXPECT_EQ(Send(Start(0x8000)), Busy(4)) << "new settings count again";
}

// --- Settings that existed before the faults aimed at steps ---

struct FaultCase {
    const char* name;
    SimBlockSettings settings;
    std::vector<Bytes> requests;  // sent in this order
    std::vector<Answer> answers;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class SimBlockSettingTest : public SimBlockModelTest,
                            public testing::WithParamInterface<FaultCase> {};

TEST_P(SimBlockSettingTest, AnswersAsSet) {
    Make(GetParam().settings);
    std::vector<Answer> answers;
    for (const Bytes& request : GetParam().requests) {
        answers.push_back(Send(request));
    }
    // The answers are collected first and compared as one list, so a failure prints the whole
    // sequence rather than its first wrong entry.
    EXPECT_EQ(answers, GetParam().answers);
}

// In the first case the image writes count 1 to 4, and the refused ones take numbers too: write 1
// passes, 2 and 3 are refused, 4 passes. It goes to the same address 0x12 as the refused ones,
// which works only because they stored nothing. With a stale echo, the last start looks correct by
// chance: the command before it was also a start.
INSTANTIATE_TEST_SUITE_P(
    Settings, SimBlockSettingTest,
    testing::Values(
        // Image-data writes 2 and 3 are refused; the other requests do not count (the write that
        // is neither App_Serial nor a commit is refused for what it is).
        FaultCase{"RefusedWindowCountsImageDataOnly",
                  With([](SimBlockSettings& s) {
                      s.refuseBlock = 2;
                      s.refuseTimes = 2;
                  }),
                  {Start(0), Data(0x10, {1}), Request(2, 1, 1, 0x11, {1}), Data(0x12, {1}),
                   Data(0x12, {1}), Data(0x12, {1})},
                  {Done(4), Done(3), Refused(2), Refused(3), Refused(3), Done(3)}},
        FaultCase{"SilentCommand", With([](SimBlockSettings& s) { s.silentCommand = 3; }),
                  {Start(0), Data(0x10, {1}), Finish()},
                  {Done(4), kNone, Done(7)}},
        FaultCase{"NoFinish", With([](SimBlockSettings& s) { s.noFinish = true; }),
                  {Finish(), Start(0), Data(0x10, {1})},
                  {kNone, Done(4), Done(3)}},
        // The reply names the command before; before any it names 0.
        FaultCase{"StaleEcho", With([](SimBlockSettings& s) { s.staleEchoCommand = 4; }),
                  {Start(0), Data(0x10, {1}), Start(0), Start(0)},
                  {Done(0), Done(3), Done(3), Done(4)}},
        FaultCase{"UnknownCommandRefused", SimBlockSettings{}, {Request(9, 0, 0, 0)}, {Refused(9)}},
        FaultCase{"SilentRecord", With([](SimBlockSettings& s) { s.records[1].silent = true; }),
                  {Info(0x100), Info(kHigh)},
                  {Done(0xC0), kNone}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimBlockModelTest, UnplugsAtTheReportSetWithoutCarryingItOut) {
    SimBlockSettings settings;
    // The count includes every report, not only image data: the start is the first, the two data
    // blocks are the second and third.
    settings.unplugAfter = 3;
    Make(settings);
    EXPECT_EQ(Send(Start(0)), Done(4));
    EXPECT_EQ(Send(Data(0x10, {1})), Done(3));
    // Checked before the next Send(), which overwrites the flag.
    EXPECT_FALSE(unplugged);
    EXPECT_EQ(Send(Data(0x11, {2})), kNone);
    EXPECT_TRUE(unplugged);
    // The byte of the second report is in the flash and that of the third is not.
    EXPECT_EQ(model->FlashBytes(0x10, 2), (Bytes{1, 0xFF}));
    EXPECT_EQ(model->State().requests.size(), 3u) << "taken, though not carried out";
}

TEST_F(SimBlockModelTest, KeepsOnlyTheMostRecentRequestsButCountsThemAll) {
    const size_t sent = SIM_BLOCK_REQUESTS_KEPT + 3;
    // The address serves as a running number, so the entries that remain show which ones were
    // dropped. With three more sent than are kept, the addresses 0, 1 and 2 are gone and the list
    // starts at 3.
    for (size_t i = 0; i < sent; ++i) {
        Answers(Request(0xC0, 46, 46, static_cast<uint32_t>(i)));
    }
    const SimBlockState state = model->State();
    EXPECT_EQ(state.requestCount, sent);
    ASSERT_EQ(state.requests.size(), SIM_BLOCK_REQUESTS_KEPT);
    EXPECT_EQ(state.requests.front().address, 3u) << "the three oldest went";
    EXPECT_EQ(state.requests.back().address, sent - 1);
}

// --- Faults aimed at one request ---

// A whole single-section update, as the requests a host sends for it, each with the step name
// it is counted under.
struct ScriptStep {
    // The same name may occur several times in the script, as info and block do. A fault aims at
    // one of them by its occurrence, counted from 1.
    const char* step;
    Bytes request;
};

// 100 bytes make blocks of 46, 46 and 8, so that block.2 has a neighbour on each side.
const Bytes kPayload = PatternBytes(100, 7);

// Nine requests in all: two for information, one start, three blocks, App_Serial, commit and
// finish. The order matters, because the model refuses data before a start and a commit before
// App_Serial.
std::vector<ScriptStep> UpdateScript() {
    std::vector<ScriptStep> script = {{"info", Info(0)}, {"info", Info(kHigh)},
                                      {"start", Start(0x4000, 100)}};
    for (uint32_t offset = 0; offset < 100; offset += 46) {
        // The last block is shorter: at offset 92 only 8 bytes remain.
        const auto n = std::min<uint32_t>(46, 100 - offset);
        script.push_back({"block", Data(0x4000 + offset, Bytes(kPayload.begin() + offset,
                                                               kPayload.begin() + offset + n))});
    }
    script.push_back({"app-serial", AppSerial(0)});
    script.push_back({"commit", Commit(0, 105)});
    script.push_back({"finish", Finish()});
    return script;
}

struct StepFaultCase {
    SimFaultKind kind;
    const char* step;  // aimed at, as the setting names it
};

void PrintTo(const StepFaultCase& c, std::ostream* os) { *os << SimFaultKindName(c.kind) << " at " << c.step; }

class SimBlockStepFaultTest : public SimBlockModelTest,
                              public testing::WithParamInterface<StepFaultCase> {};

// Every request is answered as usual except the one aimed at (and, for silent-from, all after
// it); whether the aimed-at request was carried out shows in the model's records. A stall and a
// hold are asked for at the request aimed at only: the controller, not the model, keeps them.
TEST_P(SimBlockStepFaultTest, HitsOnlyTheRequestAimedAt) {
    constexpr uint32_t kLateMs = 300;
    constexpr uint32_t kHoldMs = 700;
    const StepFaultCase& c = GetParam();
    SimBlockSettings settings;
    // Both times are filled in for every kind, though the checks below use the delay only for Late
    // and the hold time only for Hold.
    SimFault fault{c.kind, {}, kLateMs, kHoldMs};
    // A step without a number, such as start, has to parse as its first occurrence; otherwise it
    // would never be hit and the check on hitSeen would fail.
    ASSERT_TRUE(ParseSimStep(c.step, SIM_BLOCK_STEPS, fault.step));
    settings.faults = {fault};
    Make(settings);

    std::map<std::string, uint32_t> seen;
    bool silentNow = false;
    bool hitSeen = false;
    bool hitCarriedOut = false;
    for (const ScriptStep& step : UpdateScript()) {
        // The counter moves only for steps with the name aimed at, because && skips the increment
        // for the others. For block.2 the first block makes it 1 and the second 2, the single hit.
        // In the trace message the other steps therefore show 0.
        const bool hit = step.step == fault.step.name && ++seen[step.step] == fault.step.occurrence;
        SCOPED_TRACE(testing::Message() << step.step << " " << seen[step.step]);
        // State is taken before and after each request, since the answer does not tell whether the
        // request was carried out: a lost answer belongs to a request that was.
        const SimBlockState before = model->State();
        const size_t programmedBefore = model->FlashByteCount();
        // Taken before the request is handed over, so the due time of a late answer lies at least
        // the full delay after it.
        const Clock::time_point sent = Clock::now();
        const std::vector<SimReplies::Input> inputs = Inputs(step.request);
        const SimBlockState after = model->State();
        // Each step leaves its own trace: a start, App_Serial and a commit change the section
        // records, a block adds programmed bytes, and a finish sets the flag.
        const bool carriedOut =
            after.sections != before.sections || model->FlashByteCount() != programmedBefore ||
            after.finished != before.finished;
        // An unplug is reported at the one request only. The model keeps no memory of it and
        // answers the requests that follow, as the check on the number of answers below expects.
        EXPECT_EQ(unplugged, hit && c.kind == SimFaultKind::UnplugAt);
        EXPECT_EQ(stalled, hit && c.kind == SimFaultKind::StallFrom);
        EXPECT_EQ(holdMs, hit && c.kind == SimFaultKind::Hold ? kHoldMs : 0u);
        // Once set, this stays set for the rest of the script.
        silentNow = silentNow || (hit && c.kind == SimFaultKind::SilentFrom);
        if (!hit) {
            // Only the number of answers is checked, not their status. If the start was refused or
            // swallowed, the blocks behind it are refused in turn, which is the usual behaviour
            // and still one answer each.
            EXPECT_EQ(inputs.size(), silentNow ? 0u : 1u);
            continue;
        }
        hitSeen = true;
        hitCarriedOut = carriedOut;
        const uint16_t command = LoadLe16(&step.request[2]);
        switch (c.kind) {
            case SimFaultKind::Late:
                ASSERT_EQ(inputs.size(), 1u);
                // Only a lower limit is checked, so a slow machine cannot fail the test.
                EXPECT_GE(inputs[0].due, sent + std::chrono::milliseconds(kLateMs));
                break;
            case SimFaultKind::Lost:
            case SimFaultKind::SilentFrom:
            case SimFaultKind::UnplugAt:
            case SimFaultKind::StallFrom:
                EXPECT_TRUE(inputs.empty());
                break;
            case SimFaultKind::Dup:
                ASSERT_EQ(inputs.size(), 2u);
                // A repeated answer is the same report once more, 1 ms later; the request itself
                // is carried out once.
                EXPECT_EQ(inputs[1].bytes, inputs[0].bytes);
                EXPECT_EQ(inputs[1].due - inputs[0].due, std::chrono::milliseconds(1));
                break;
            case SimFaultKind::Stray:
                ASSERT_EQ(inputs.size(), 2u);
                EXPECT_EQ(LoadLe16(&inputs[0].bytes[5]), command) << "the answer comes first";
                // The extra report is always a successful answer to a start, whatever the request
                // was. When the fault is aimed at the start itself, both reports are therefore the
                // same.
                EXPECT_EQ(inputs[1].bytes, Golden({0x00, 0x00, 0x05, 0x00, 0x00, 0x04, 0x00}));
                EXPECT_EQ(inputs[1].due - inputs[0].due, std::chrono::milliseconds(1));
                break;
            case SimFaultKind::Refuse:
                ASSERT_EQ(inputs.size(), 1u);
                // The refusal names the command it refuses, so a host can match it like any other
                // answer.
                EXPECT_EQ(LoadLe16(&inputs[0].bytes[3]), kRefused);
                EXPECT_EQ(LoadLe16(&inputs[0].bytes[5]), command);
                break;
            case SimFaultKind::Hold:
                // Answered as usual; the controller keeps the answer until the hold ends.
                ASSERT_EQ(inputs.size(), 1u);
                // All requests before the hit were carried out, so this one succeeds as well and
                // status 0 can be expected.
                EXPECT_EQ(LoadLe16(&inputs[0].bytes[3]), 0);
                break;
        }
    }
    // Without this check a step name missing from the script would let the test pass with nothing
    // tested at the hit.
    ASSERT_TRUE(hitSeen) << "the script holds the step aimed at";
    // An information request changes nothing the model records, carried out or not.
    if (fault.step.name != "info") {
        // These five kinds disturb the answer only, and the work behind it is done. For the other
        // four, Refuse, SilentFrom, UnplugAt and StallFrom, the request leaves no trace in the
        // flash or the records.
        const bool carriedOut = c.kind == SimFaultKind::Late || c.kind == SimFaultKind::Lost ||
                                c.kind == SimFaultKind::Dup || c.kind == SimFaultKind::Stray ||
                                c.kind == SimFaultKind::Hold;
        EXPECT_EQ(hitCarriedOut, carriedOut);
    }
}

// Nine kinds at five steps give 45 tests. Two of the steps aim at a second occurrence, which also
// tests the counting.
std::vector<StepFaultCase> StepFaultCases() {
    std::vector<StepFaultCase> cases;
    for (SimFaultKind kind : {SimFaultKind::Late, SimFaultKind::Lost, SimFaultKind::Dup,
                              SimFaultKind::Stray, SimFaultKind::Refuse, SimFaultKind::SilentFrom,
                              SimFaultKind::UnplugAt, SimFaultKind::StallFrom, SimFaultKind::Hold}) {
        for (const char* step : {"info.2", "start", "block.2", "commit", "finish"}) {
            cases.push_back({kind, step});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(KindsAndSteps, SimBlockStepFaultTest, testing::ValuesIn(StepFaultCases()),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so block.2 becomes block_2. The kind is put in front because
                             // each step occurs once per kind and names must be unique.
                             std::string step = info.param.step;
                             std::replace(step.begin(), step.end(), '.', '_');
                             std::replace(step.begin(), step.end(), '-', '_');
                             return std::string(SimFaultKindName(info.param.kind)) + "_" + step;
                         });

TEST_F(SimBlockModelTest, SeveralFaultsAtOnceAndCountsStartAgainWithNewSettings) {
    SimBlockSettings settings;
    // Both faults count the same requests. The refused first one is included, so the lost answer
    // belongs to the third request sent and not to the third one answered normally.
    settings.faults = {{SimFaultKind::Refuse, {"info", 1}, 0}, {SimFaultKind::Lost, {"info", 3}, 0}};
    Make(settings);
    EXPECT_EQ(Send(Info(0)), Refused(0xC0));
    EXPECT_EQ(Send(Info(0)), Done(0xC0));
    EXPECT_EQ(Send(Info(0)), kNone);
    EXPECT_EQ(Send(Info(0)), Done(0xC0));
    // With the counts back at the start, the next request is the first again and is refused,
    // though it is the fifth this model has received.
    model->SetSettings(settings);
    EXPECT_EQ(Send(Info(0)), Refused(0xC0));
}

// --- Whether the controller holds an image ---

// Sends the requests a correct host sends for `sections` (as the block protocol writes them),
// with `change` given a chance to alter or drop each one.
void RunUpdate(CSimBlockModel& model, const std::vector<TestSection>& sections,
               const std::function<bool(size_t, Bytes&)>& change = nullptr) {
    std::vector<Bytes> requests;
    for (const TestSection& s : sections) {
        // The area number in the image is the reverse of the address bit: target area 0 goes to
        // the high area and any other value to the low one.
        const uint32_t flag = s.targetArea == 0 ? kHigh : 0;
        const uint32_t address = s.address | flag;
        const auto length = static_cast<uint32_t>(s.payload.size());
        // Requests are numbered from 0 over all sections, and the change function receives that
        // number. A single section of 120 bytes gives 0 for the start, 1 to 3 for the blocks of
        // 46, 46 and 28 bytes, 4 for App_Serial, 5 for the commit and 6 for the finish.
        requests.push_back(Start(address, length));
        for (uint32_t offset = 0; offset < length; offset += 46) {
            const uint32_t n = std::min<uint32_t>(46, length - offset);
            requests.push_back(Data(address + offset, Bytes(s.payload.begin() + offset,
                                                            s.payload.begin() + offset + n)));
        }
        requests.push_back(AppSerial(flag));
        requests.push_back(Commit(flag, s.version));
    }
    requests.push_back(Finish());
    for (size_t i = 0; i < requests.size(); ++i) {
        // Returning false drops the request, and returning true sends it with whatever was
        // altered. A dropped request keeps its number, so the numbers of those behind it do not
        // shift.
        if (change && !change(i, requests[i])) {
            continue;
        }
        // The answers are not looked at: the sequence runs to its end even when the model refuses
        // a step. What went wrong has to show in CheckImage().
        SimReplies replies(3, 3, 0);
        model.OnOutputReport(requests[i], replies);
    }
}

TEST(SimBlockImageCheckTest, HoldsAnImageWrittenAsTheProtocolWritesIt) {
    // One section for each area. The first has target area 0, so it is reported at 0x80010000
    // although the image gives its address as 0x00010000.
    const std::vector<TestSection> sections = {
        {105, 0x00010000, 0, PatternBytes(3092, 1)}, {106, 0x00020000, 1, PatternBytes(50, 2)}};
    const Bytes image = ImageBytes(sections);
    CSimBlockModel model;
    RunUpdate(model, sections);
    const SimImageCheck check = model.CheckImage(image);
    EXPECT_TRUE(check.accepted);
    EXPECT_TRUE(check.holds) << check.Describe();
    EXPECT_TRUE(check.finished);
    ASSERT_EQ(check.sections.size(), 2u);
    EXPECT_EQ(check.sections[0].Describe(),
              "section 1 at 0x80010000, 3092 bytes: intact, signed, committed");
    EXPECT_EQ(check.sections[1].Describe(),
              "section 2 at 0x00020000, 50 bytes: intact, signed, committed");
    // The second payload lies behind the first one's 3092 bytes in the image file, at 3120.
    EXPECT_EQ(check.sections[1].fileOffset, 28u + 3092u);
}

// Where real images go: from 0 to a few MiB, and from 0x08000000 on. None of them reaches the
// identity words, and every one fits in its area.
TEST(SimBlockImageCheckTest, HoldsImagesWhereControllersPutThem) {
    const TestSection placements[] = {
        {105, 0x00000000, 1, PatternBytes(3000, 1)},
        {105, 0x00001000, 1, PatternBytes(0x10000, 2)},  // 64 KiB from 0x1000
        {105, 0x00008000, 0, PatternBytes(5000, 3)},
        {105, 0x00010000, 1, PatternBytes(0x10000, 4)},
        {105, 0x08000000, 0, PatternBytes(5000, 5)},
        {105, 0x08004000, 1, PatternBytes(70000, 6)},
    };
    for (const TestSection& section : placements) {
        SCOPED_TRACE(testing::Message() << std::hex << section.address << " area "
                                        << section.targetArea);
        // A new model for each placement, so nothing programmed by the one before can help or
        // disturb the check.
        CSimBlockModel model;
        RunUpdate(model, {section});
        const SimImageCheck check = model.CheckImage(ImageBytes({section}));
        EXPECT_TRUE(check.holds) << check.Describe();
    }
}

// A second update of the same controller signs and commits again: its start erased the words
// the first one programmed.
TEST(SimBlockImageCheckTest, TheSameControllerTakesOneUpdateAfterAnother) {
    // Same address, but the second image is 100 bytes shorter and has another version. After the
    // third update the first image no longer matches in contents or in version.
    const TestSection first{105, 0x1000, 1, PatternBytes(300, 1)};
    const TestSection second{106, 0x1000, 1, PatternBytes(200, 2)};
    CSimBlockModel model;
    RunUpdate(model, {first});
    RunUpdate(model, {first});
    EXPECT_TRUE(model.CheckImage(ImageBytes({first})).holds);
    RunUpdate(model, {second});
    const SimImageCheck check = model.CheckImage(ImageBytes({second}));
    EXPECT_TRUE(check.holds) << check.Describe();
    EXPECT_FALSE(model.CheckImage(ImageBytes({first})).holds);
    // If a start left the old identity words in place, App_Serial of the second run would go over
    // programmed bytes and be refused. The count of 0 shows that all three updates went through
    // without one refusal.
    EXPECT_EQ(model.State().refusedWrites, 0u);
}

struct ImageCheckCase {
    const char* name;
    std::vector<TestSection> sections;     // of the image
    std::vector<TestSection> written;      // what the update sends (empty: the image's sections)
    std::function<bool(size_t, Bytes&)> change;  // on the update's requests
    // Kept apart from finished, because an image can be held without a finish having been sent;
    // the NoFinish case expects exactly that.
    bool holds;
    bool finished;
    // Per section of the image the protocol writes: intact, first difference, signed, committed.
    std::vector<std::tuple<bool, std::optional<uint32_t>, bool, bool>> verdicts;
    std::string describeFirst;
};

void PrintTo(const ImageCheckCase& c, std::ostream* os) { *os << c.name; }

class SimBlockImageVerdictTest : public testing::TestWithParam<ImageCheckCase> {};

TEST_P(SimBlockImageVerdictTest, TellsWhatIsWrong) {
    const ImageCheckCase& c = GetParam();
    CSimBlockModel model;
    // The model is written with one list of sections and checked against the image of the other.
    // This is how a case gets a wrong version or a missing section without altering single
    // requests.
    RunUpdate(model, c.written.empty() ? c.sections : c.written, c.change);
    const SimImageCheck check = model.CheckImage(ImageBytes(c.sections));
    EXPECT_EQ(check.holds, c.holds) << check.Describe();
    EXPECT_EQ(check.finished, c.finished);
    // Has to stop the test on a mismatch, since the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(check.sections.size(), c.verdicts.size());
    for (size_t i = 0; i < c.verdicts.size(); ++i) {
        SCOPED_TRACE(i + 1);
        const SimSectionCheck& s = check.sections[i];
        EXPECT_EQ(std::make_tuple(s.intact, s.firstDifference, s.appSerialOk, s.committedOk),
                  c.verdicts[i]);
    }
    EXPECT_EQ(check.sections[0].Describe(), c.describeFirst);
}

// 120 bytes make seven requests, numbered 0 to 6, which the cases below pick out by number.
const TestSection kLow{105, 0x1000, 1, PatternBytes(120, 3)};
const TestSection kSecond{106, 0x20000, 1, PatternBytes(30, 9)};
// 9000 bytes from 0x1F00 end at 0x4227, so the payload crosses 0x2000, 0x3000 and 0x4000.
const TestSection kPages{105, 0x1F00, 1, PatternBytes(9000, 4)};

// A corrupted byte does not stop the update: App_Serial and the commit are still accepted, and
// only the comparison of the contents finds it. The missing second section differs at its first
// byte, 0x20000, because erased flash is compared there. The image as a whole is then not held,
// although its first section is complete.
INSTANTIATE_TEST_SUITE_P(
    Verdicts, SimBlockImageVerdictTest,
    testing::Values(
        // Request 3 is the second block (bytes 46 to 91): its byte 10 goes out changed.
        ImageCheckCase{"OneCorruptedByte", {kLow}, {},
                       [](size_t i, Bytes& r) {
                           // Block 2 starts at payload offset 46 and its data at byte 18 of the
                           // report, so this is payload byte 56, at 0x1000 + 56 = 0x1038.
                           // Inverting all bits guarantees a different value.
                           if (i == 2) r[18 + 10] ^= 0xFF;
                           return true;
                       },
                       false, true,
                       {{false, 0x1000 + 46 + 10, true, true}},
                       "section 1: differs at 0x00001038"},
        // Four flash pages from the middle of one: request 151 carries bytes 6900 to 6945, and
        // its byte 10 (0x1f00 + 6910 = 0x39fe) lies two pages on; the compare goes page by page.
        ImageCheckCase{"CorruptedByteInALaterPage", {kPages}, {},
                       [](size_t i, Bytes& r) {
                           if (i == 151) r[18 + 10] ^= 0xFF;
                           return true;
                       },
                       false, true,
                       {{false, 0x39fe, true, true}},
                       "section 1: differs at 0x000039fe"},
        // Request 5 is the commit.
        ImageCheckCase{"MissingCommit", {kLow}, {}, [](size_t i, Bytes&) { return i != 5; },
                       false, true,
                       {{true, std::nullopt, true, false}},
                       "section 1 at 0x00001000, 120 bytes: intact, signed, not committed"},
        // Without App_Serial the commit is refused as well.
        ImageCheckCase{"MissingAppSerial", {kLow}, {}, [](size_t i, Bytes&) { return i != 4; },
                       false, true,
                       {{true, std::nullopt, false, false}},
                       "section 1 at 0x00001000, 120 bytes: intact, not signed, not committed"},
        ImageCheckCase{"CommittedWithAnotherVersion", {kLow},
                       {{104, kLow.address, 1, kLow.payload}}, nullptr, false, true,
                       {{true, std::nullopt, true, false}},
                       "section 1 at 0x00001000, 120 bytes: intact, signed, not committed"},
        ImageCheckCase{"SecondSectionMissing", {kLow, kSecond}, {kLow}, nullptr, false, true,
                       {{true, std::nullopt, true, true}, {false, 0x20000, false, false}},
                       "section 1 at 0x00001000, 120 bytes: intact, signed, committed"},
        // Request 6 is the finish.
        ImageCheckCase{"NoFinish", {kLow}, {}, [](size_t i, Bytes&) { return i != 6; }, true,
                       false, {{true, std::nullopt, true, true}},
                       "section 1 at 0x00001000, 120 bytes: intact, signed, committed"},
        // A second section whose version word is 0 is no section the protocol writes.
        ImageCheckCase{"SecondSectionOfVersionZeroIsNotAsked",
                       {kLow, {0, 0x20000, 1, PatternBytes(30, 9)}}, {kLow}, nullptr, true, true,
                       {{true, std::nullopt, true, true}},
                       "section 1 at 0x00001000, 120 bytes: intact, signed, committed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimBlockImageCheckTest, RejectedImageIsNeverHeld) {
    CSimBlockModel model;
    // The controller does hold the contents of this section, so the verdict below comes from the
    // damaged image file alone.
    RunUpdate(model, {kLow});
    Bytes image = ImageBytes({kLow});
    image.push_back(0);  // the section no longer ends at the end of the file
    const SimImageCheck check = model.CheckImage(image);
    EXPECT_FALSE(check.accepted);
    EXPECT_FALSE(check.holds);
    EXPECT_TRUE(check.sections.empty());
}

// A later start over the same range erases what the earlier section wrote.
TEST(SimBlockImageCheckTest, ARestartedRangeNoLongerHoldsTheImage) {
    CSimBlockModel model;
    RunUpdate(model, {kLow});
    SimReplies replies(3, 3, 0);
    // Only the start is sent. It erases 0x1000 to 0x8FFF, which covers all 120 bytes of the
    // section, and opens a new section record without App_Serial or commit.
    model.OnOutputReport(Start(kLow.address, 120), replies);
    const SimImageCheck check = model.CheckImage(ImageBytes({kLow}));
    EXPECT_FALSE(check.holds);
    ASSERT_EQ(check.sections.size(), 1u);
    // The range reads as erased from its very first byte, so the comparison fails right at the
    // section's address.
    EXPECT_EQ(check.sections[0].firstDifference, kLow.address);
    EXPECT_FALSE(check.sections[0].committedOk) << "the latest section record counts";
}

}  // namespace
