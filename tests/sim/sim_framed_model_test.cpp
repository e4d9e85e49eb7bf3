// The framed controller of rows 1 and 2: its answers byte for byte, what it keeps of an update,
// and the ways it can be made to misbehave.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "base/little_endian.h"
#include "sim/sim_framed_model.h"
#include "sim/sim_hid_platform.h"
#include "support/image_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
// The upper limit for waits that are expected to succeed. A read or wait returns as soon as its
// condition is met, so a generous value costs time only when a test fails.
constexpr uint32_t kBoundMs = 10000;

// Puts the lowest byte first, as the frames carry their words: 0x0102 becomes 02 01 00 00.
void AppendLe32(Bytes& bytes, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// The head is taken by value so that a braced literal or a temporary can be passed and extended in
// place.
Bytes Concat(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Host frames as they leave the host.
const Bytes kVersionQuery = {0x00, 0x16, 0x01, 0x00, 0x04};
// A frame is a marker 0, a type, a body length in two bytes with the low one first, and the body.
// These have a body of a single byte and no payload length behind it.
const Bytes kUpdateStart = {0x00, 0x1A, 0x01, 0x00, 0x00};
const Bytes kReadFailed = {0x00, 0x1D, 0x01, 0x00, 0x00};
const Bytes kType80 = {0x00, 0x50, 0x01, 0x00, 0x00};
const Bytes kEnd = {0x00, 0x16, 0x01, 0x00, 0x02};

// The body of 0x1F = 31 bytes is the command, a two-byte payload length and a payload of 0x1C = 28
// bytes: three words of 4 and 16 further bytes. restFill sets those 16, so a test can tell whether
// they are recorded.
Bytes BeginFrame(uint32_t version, uint32_t address, uint32_t length, uint8_t restFill = 0) {
    Bytes frame = {0x00, 0x16, 0x1F, 0x00, 0x01, 0x1C, 0x00};
    AppendLe32(frame, version);
    AppendLe32(frame, address);
    AppendLe32(frame, length);
    frame.insert(frame.end(), 16, restFill);
    return frame;
}

// The body length counts the command and the two length bytes besides the chunk: 32 bytes give 35,
// or 0x23. Both lengths are written with a high byte of 0, so a chunk may have at most 252 bytes.
Bytes DataFrame(const Bytes& chunk) {
    // An empty chunk has a form of its own: the command alone, with no payload length behind it,
    // and so a body of 1.
    if (chunk.empty()) {
        return {0x00, 0x16, 0x01, 0x00, 0x00};
    }
    const auto n = static_cast<uint8_t>(chunk.size());
    return Concat({0x00, 0x16, static_cast<uint8_t>(n + 3), 0x00, 0x00, n, 0x00}, chunk);
}

// The payload is three words, 12 bytes or 0x0C; with the command and the payload length the body
// is 15, or 0x0F.
Bytes AppSerialFrame(uint32_t w0, uint32_t w1, uint32_t w2) {
    Bytes frame = {0x00, 0x16, 0x0F, 0x00, 0x06, 0x0C, 0x00};
    AppendLe32(frame, w0);
    AppendLe32(frame, w1);
    AppendLe32(frame, w2);
    return frame;
}

// Controller frames.
const Bytes kAck = {0x00, 0x16, 0x03, 0x00, 0x14, 0x00, 0x00};

// A reply with an empty payload still carries its two length bytes, so its body is 3 long. Command
// 20 gives the same bytes as kAck.
Bytes CommandReply(uint8_t command) {
    return {0x00, 0x16, 0x03, 0x00, command, 0x00, 0x00};
}

// One word of payload: 4 bytes, and 7 with the command and the payload length.
Bytes VersionReply(uint32_t word) {
    Bytes frame = {0x00, 0x16, 0x07, 0x00, 0x04, 0x04, 0x00};
    AppendLe32(frame, word);
    return frame;
}

// Counts upwards from `first` and wraps after 255, so a byte lost or moved within a chunk shows up
// as a wrong value.
Bytes Range(size_t count, uint8_t first) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(first + i);
    }
    return bytes;
}

// One report of the row's mode with `frame` in its envelope; input and output reports of rows 1
// and 2 share ID and size. `lengthByte` overrides the envelope length for broken reports.
Bytes Report(uint8_t mode, const Bytes& frame, int lengthByte = -1) {
    // Mode 1 has 64-byte reports with ID 0x81, mode 2 has 65-byte ones with ID 0. What the frame
    // leaves free stays 0.
    Bytes report(mode == 1 ? 64 : 65, 0);
    report[0] = mode == 1 ? 0x81 : 0x00;
    // Any negative lengthByte means the frame's true size; 0 and above are written as given.
    report[1] = static_cast<uint8_t>(lengthByte >= 0 ? lengthByte : static_cast<int>(frame.size()));
    // The copy does no bounds check: behind the ID and the length byte there is room for 62 bytes
    // in mode 1 and 63 in mode 2. Longer frames have to be cut into pieces first.
    std::copy(frame.begin(), frame.end(), report.begin() + 2);
    return report;
}

// Keeps the bytes in their queued order and drops the due times, for tests that do not care when
// an answer comes.
std::vector<Bytes> Answers(const SimReplies& replies) {
    std::vector<Bytes> answers;
    for (const SimReplies::Input& input : replies.Queued()) {
        answers.push_back(input.bytes);
    }
    return answers;
}

// Every counter of the state that is not 0, by name, so a frame routed to the wrong counter
// shows up in the failure message.
std::map<std::string, uint32_t> Counts(const SimFramedState& state) {
    // A counter added to the state has to be added here too, or the tests cannot see it move.
    // faultedFrames is left out: the step fault test compares these maps to tell whether a frame
    // was carried out, and a counted fault would look like one that was.
    const std::map<std::string, uint32_t> all = {
        {"versionQueries", state.versionQueries},   {"updateStarts", state.updateStarts},
        {"beginFrames", state.beginFrames},         {"recvFailedFrames", state.recvFailedFrames},
        {"type80Frames", state.type80Frames},       {"unknownFrames", state.unknownFrames},
        {"rejectedReports", state.rejectedReports}, {"dataFrames", state.dataFrames},
        {"appSerialFrames", state.appSerialFrames}, {"endFrames", state.endFrames},
    };
    std::map<std::string, uint32_t> nonZero;
    for (const auto& [name, count] : all) {
        // Leaving out the zeros lets a test name just the counters it expects; an unexpected one
        // makes the maps differ.
        if (count != 0) {
            nonZero[name] = count;
        }
    }
    return nonZero;
}

// Drives a model directly, as its controller would, for one row's report mode.
class SimFramedModelTest : public testing::Test {
protected:
    // The answers to one frame sent in its own report.
    std::vector<Bytes> Send(const Bytes& frame, uint8_t mode = 1) {
        // The frame goes out in a single report, so it has to fit into one. Tests that need a
        // piece of a frame pass just that piece.
        return SendReport(Report(mode, frame), mode);
    }
    std::vector<Bytes> SendReport(const Bytes& report, uint8_t mode = 1) {
        // The queue is new for each report, so what comes back are the answers to this report
        // alone. The model is the fixture's and carries its state and settings from one call to
        // the next within a test.
        SimReplies replies(mode, mode, 0);
        model.OnOutputReport(report, replies);
        EXPECT_FALSE(replies.UnplugRequested()) << "unplugging is the controller's knob";
        return Answers(replies);
    }

    CSimFramedModel model;
};

// Answers are compared as whole reports, so the envelope and the zero padding are checked along
// with the frame.
TEST_F(SimFramedModelTest, AnswersEachRequestWithItsGoldenReport) {
    SimFramedSettings settings;
    settings.serial = {0x11223344, 0x55667788, 0x99AABBCC};
    settings.loggedWords = {1, 2, 0xDEADBEEF};
    settings.firmwareType = 7;
    model.SetSettings(settings);
    // These 44 bytes are a 4-byte header and a 40-byte body. The words set above appear with their
    // low byte first, 0x11223344 as 44 33 22 11.
    const Bytes verificationId = {
        0x00, 0x19, 0x28, 0x00,                          // type 25, body length 40
        0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55,  // serial words
        0xCC, 0xBB, 0xAA, 0x99, 0x01, 0x00, 0x00, 0x00,  // serial 2, logged 0
        0x02, 0x00, 0x00, 0x00, 0xEF, 0xBE, 0xAD, 0xDE,  // logged 1 and 2
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // unused
        0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00,  // unused, firmware type
    };
    struct Case {
        const char* name;
        Bytes request;
        Bytes reply;
    };
    // The order matters, because one model takes all the cases in turn: data is accepted only
    // after a begin frame. The version reply shows the default word, 110, as the settings above do
    // not change it.
    const Case cases[] = {
        {"version query", kVersionQuery, {0x00, 0x16, 0x07, 0x00, 0x04, 0x04, 0x00, 110, 0, 0, 0}},
        {"update start", kUpdateStart, verificationId},
        {"begin", BeginFrame(0x0102, 0x08004000, 70), kAck},
        {"full data chunk",
         Concat({0x00, 0x16, 0x23, 0x00, 0x00, 0x20, 0x00}, Range(32, 0x40)), kAck},
        {"short data chunk", DataFrame(Range(7, 1)), kAck},
        {"empty data chunk", DataFrame({}), kAck},
    };
    for (const uint8_t mode : {1, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "mode " << int{mode} << ", " << c.name);
            SimReplies replies(mode, mode, 25);
            // The model reads the clock somewhere inside the call. Taking the time before and
            // after brackets it, so the due time can be checked on both sides without a tolerance.
            const Clock::time_point before = Clock::now();
            model.OnOutputReport(Report(mode, c.request), replies);
            const Clock::time_point after = Clock::now();
            ASSERT_EQ(replies.Queued().size(), 1u);
            EXPECT_EQ(replies.Queued()[0].bytes, Report(mode, c.reply));
            // The controller's reply delay, not one of the model's own.
            EXPECT_GE(replies.Queued()[0].due, before + std::chrono::milliseconds(25));
            EXPECT_LE(replies.Queued()[0].due, after + std::chrono::milliseconds(25));
        }
    }
}

TEST_F(SimFramedModelTest, VersionReplyCarriesTheSetWord) {
    // SIM_VERSION_NONE is sent like any other word; the model does not treat it as a reason to
    // stay quiet.
    for (const uint32_t word : {110u, 0x0002006Eu, SIM_VERSION_NONE}) {
        SCOPED_TRACE(word);
        SimFramedSettings settings;
        settings.versionWord = word;
        model.SetSettings(settings);
        EXPECT_EQ(Send(kVersionQuery), std::vector<Bytes>{Report(1, VersionReply(word))});
    }
    // The last word set in the loop is still in force, so this checks the other report mode with
    // the same settings.
    EXPECT_EQ(Send(kVersionQuery, 2),
              std::vector<Bytes>{Report(2, VersionReply(SIM_VERSION_NONE))});
}

TEST_F(SimFramedModelTest, FramesWithoutAnswerAreOnlyCounted) {
    struct Case {
        const char* name;
        Bytes frame;
        const char* counter;
    };
    const Case cases[] = {
        {"read failed", kReadFailed, "recvFailedFrames"},
        {"type 80", kType80, "type80Frames"},
        {"end", kEnd, "endFrames"},
        {"App_Serial", AppSerialFrame(1, 2, 3), "appSerialFrames"},
        {"unknown command", {0x00, 0x16, 0x01, 0x00, 0x09}, "unknownFrames"},
        {"command 20 from the host", kAck, "unknownFrames"},
        {"unknown type", {0x00, 0x30, 0x01, 0x00, 0x00}, "unknownFrames"},
    };
    for (const uint8_t mode : {1, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "mode " << int{mode} << ", " << c.name);
            // A new model for each case lets the counters be compared as a whole. Two sends show
            // that a frame adds to its counter each time, not just once.
            CSimFramedModel fresh;
            for (int i = 0; i < 2; ++i) {
                SimReplies replies(mode, mode, 0);
                fresh.OnOutputReport(Report(mode, c.frame), replies);
                EXPECT_TRUE(replies.Queued().empty());
            }
            // The whole map is compared, so a frame counted in two places fails as well.
            // App_Serial is counted here without a begin before it, unlike data, which needs one.
            EXPECT_EQ(Counts(fresh.State()), (std::map<std::string, uint32_t>{{c.counter, 2}}));
        }
    }
}

TEST_F(SimFramedModelTest, AppSerialWordsAreRecordedAndAnsweredOnlyWhenAsked) {
    Send(BeginFrame(1, 2, 3));
    // By default App_Serial is recorded without a word back; ackAppSerial below turns on a command
    // 20 for it.
    EXPECT_TRUE(Send(AppSerialFrame(0xA1A2A3A4, 0xB1B2B3B4, 0xC1C2C3C4)).empty());
    EXPECT_EQ(model.State().appSerial,
              (std::array<uint32_t, 3>{0xA1A2A3A4, 0xB1B2B3B4, 0xC1C2C3C4}));

    SimFramedSettings settings;
    settings.ackAppSerial = true;
    model.SetSettings(settings);
    EXPECT_EQ(Send(AppSerialFrame(4, 5, 6)), std::vector<Bytes>{Report(1, kAck)});
    // The new settings replaced just the settings: the first App_Serial frame is still in the
    // count, while its words were overwritten by the second.
    const SimFramedState state = model.State();
    EXPECT_EQ(state.appSerial, (std::array<uint32_t, 3>{4, 5, 6}));
    EXPECT_EQ(state.appSerialFrames, 2u);
}

// A transfer is filled with data, an error, App_Serial words and an end, so that each has
// something to clear when the next begin arrives.
TEST_F(SimFramedModelTest, BeginStartsAFreshTransfer) {
    SimFramedSettings settings;
    settings.errorAtDataFrame = 2;
    model.SetSettings(settings);

    Send(BeginFrame(0x0101, 0x1000, 64, 0xEE));
    Send(DataFrame(Range(32, 0)));
    // The second data frame is the one to fail. With errorCommand left alone, the error is command
    // 21.
    EXPECT_EQ(Send(DataFrame(Range(32, 32))), std::vector<Bytes>{Report(1, CommandReply(21))});
    Send(AppSerialFrame(1, 2, 3));
    Send(kEnd);
    // The 16 bytes behind the three words must be kept in the record as they came, here all 0xEE.
    SimBeginRecord first{0x0101, 0x1000, 64, {}};
    first.rest.fill(0xEE);
    EXPECT_EQ(model.State().begin, first);

    EXPECT_EQ(Send(BeginFrame(0x0202, 0x2000, 40)), std::vector<Bytes>{Report(1, kAck)});
    // The begin clears what belongs to a transfer, but beginFrames itself goes on counting, or no
    // test could tell a second transfer from the first.
    SimFramedState state = model.State();
    EXPECT_EQ(state.begin, (SimBeginRecord{0x0202, 0x2000, 40, {}}));
    EXPECT_EQ(state.beginFrames, 2u);
    EXPECT_EQ(state.dataFrames, 0u);
    EXPECT_TRUE(state.data.empty());
    EXPECT_EQ(state.appSerialFrames, 0u);
    EXPECT_EQ(state.appSerial, (std::array<uint32_t, 3>{}));
    EXPECT_EQ(state.endFrames, 0u);

    // Data frames are counted from the latest begin, so the fault comes again.
    EXPECT_EQ(Send(DataFrame(Range(5, 9))), std::vector<Bytes>{Report(1, kAck)});
    EXPECT_EQ(Send(DataFrame(Range(5, 9))), std::vector<Bytes>{Report(1, CommandReply(21))});
    // The frame answered with the error is stored like the one before it, so the same five bytes
    // are there twice.
    EXPECT_EQ(model.State().data, Concat(Range(5, 9), Range(5, 9)));
}

// The error is a single answer: frame K hears it and the frames after it are acknowledged again,
// so a test can watch whether a host goes on regardless.
TEST_F(SimFramedModelTest, ErrorCommandAnswersDataFrameK) {
    struct Case {
        uint32_t k;
        uint8_t command;
    };
    // 0x30 is no failure command; a host must ignore it, which the model lets a test try.
    for (const Case c : {Case{1, 21}, Case{3, 24}, Case{2, 0x30}}) {
        SCOPED_TRACE(testing::Message() << "K " << c.k << ", command " << int{c.command});
        SimFramedSettings settings;
        settings.errorAtDataFrame = c.k;
        settings.errorCommand = c.command;
        model.SetSettings(settings);
        // Each case starts with its own begin, which sets the data frame count back to 0; that is
        // why one model can serve all three.
        EXPECT_EQ(Send(BeginFrame(1, 2, 128), 2), std::vector<Bytes>{Report(2, kAck)});
        for (uint32_t frame = 1; frame <= 4; ++frame) {
            const Bytes expected = frame == c.k ? CommandReply(c.command) : kAck;
            EXPECT_EQ(Send(DataFrame(Range(32, 0)), 2), std::vector<Bytes>{Report(2, expected)})
                << "data frame " << frame;
        }
        EXPECT_EQ(model.State().data.size(), 128u) << "the failed frame's data is kept too";
    }
}

// Silence is a state entered at frame K, not a missing answer to one frame. It holds for frames of
// every kind sent below, until the settings change.
TEST_F(SimFramedModelTest, SilenceFromDataFrameKCoversEveryFrameAfter) {
    SimFramedSettings settings;
    settings.silentFromDataFrame = 2;
    settings.errorAtDataFrame = 2;  // silence wins over the error
    model.SetSettings(settings);
    EXPECT_EQ(Send(BeginFrame(1, 2, 96)).size(), 1u);
    EXPECT_EQ(Send(DataFrame(Range(32, 0))).size(), 1u);
    EXPECT_TRUE(Send(DataFrame(Range(32, 32))).empty());
    EXPECT_TRUE(Send(DataFrame(Range(32, 64))).empty());
    EXPECT_TRUE(Send(kVersionQuery).empty());
    EXPECT_TRUE(Send(kUpdateStart).empty());
    EXPECT_TRUE(Send(BeginFrame(1, 2, 96)).empty()) << "a new begin does not end the silence";

    // A silent model still reads and counts. Two begins are here, though the second had no answer.
    const SimFramedState state = model.State();
    EXPECT_EQ(state.beginFrames, 2u);
    EXPECT_EQ(state.versionQueries, 1u);
    EXPECT_EQ(state.updateStarts, 1u);

    // Default settings end the silence, and the version query is answered again.
    settings = {};
    model.SetSettings(settings);
    EXPECT_EQ(Send(kVersionQuery), std::vector<Bytes>{Report(1, VersionReply(110))});

    // Set after frame K went by, the silence starts with the next data frame.
    EXPECT_EQ(Send(DataFrame(Range(32, 0))).size(), 1u);
    EXPECT_EQ(Send(DataFrame(Range(32, 0))).size(), 1u);
    // Frames 1 and 2 since the latest begin have both been answered, so K = 1 is already passed.
    // The third is silent all the same: the count has to be compared with at least K, not exactly
    // K.
    settings.silentFromDataFrame = 1;
    model.SetSettings(settings);
    EXPECT_TRUE(Send(DataFrame(Range(32, 0))).empty());
}

TEST_F(SimFramedModelTest, SilentAnswersNothingFromNowOnButKeepsRecording) {
    EXPECT_EQ(Send(kVersionQuery).size(), 1u);
    SimFramedSettings settings;
    settings.silent = true;
    model.SetSettings(settings);
    for (const Bytes& frame :
         {kVersionQuery, kUpdateStart, BeginFrame(1, 2, 3), DataFrame(Range(3, 7))}) {
        EXPECT_TRUE(Send(frame).empty());
    }
    // Asking for an App_Serial answer does not break the silence: silent comes before the switches
    // for single answers.
    settings.ackAppSerial = true;
    model.SetSettings(settings);
    EXPECT_TRUE(Send(AppSerialFrame(7, 8, 9)).empty());
    const SimFramedState state = model.State();
    EXPECT_EQ(state.data, Range(3, 7));
    EXPECT_EQ(state.appSerial, (std::array<uint32_t, 3>{7, 8, 9}));

    // Silence can be lifted in the middle of a transfer. The begin was recorded while silent, so
    // this data frame has a transfer to go to and is acknowledged.
    settings.silent = false;
    model.SetSettings(settings);
    EXPECT_EQ(Send(DataFrame(Range(3, 7))), std::vector<Bytes>{Report(1, kAck)});
}

// Leaves out one answer and nothing else: the update start is still counted, and the host can go
// on to the version query and the begin.
TEST_F(SimFramedModelTest, SkippedVerificationIdLeavesTheRestAnswered) {
    SimFramedSettings settings;
    settings.skipVerificationId = true;
    model.SetSettings(settings);
    EXPECT_TRUE(Send(kUpdateStart, 2).empty());
    EXPECT_EQ(model.State().updateStarts, 1u);
    EXPECT_EQ(Send(kVersionQuery, 2).size(), 1u);
    EXPECT_EQ(Send(BeginFrame(1, 2, 3), 2).size(), 1u);
}

// A frame too long for one report comes in several, each piece in an envelope of its own. The
// header in the first piece gives the body length, 3 + 73 = 76, so the frame is whole at 4 + 76 =
// 80 bytes.
TEST_F(SimFramedModelTest, DataFrameInPiecesIsJoinedAndAnsweredOnce) {
    Send(BeginFrame(1, 2, 100));
    const Bytes frame = DataFrame(Range(73, 0x10));  // 80 bytes: pieces of 39, 39 and 2
    // The cuts below rely on this size: 39 + 39 + 2 = 80.
    ASSERT_EQ(frame.size(), 80u);
    const Bytes first(frame.begin(), frame.begin() + 39);
    const Bytes second(frame.begin() + 39, frame.begin() + 78);
    const Bytes third(frame.begin() + 78, frame.end());
    EXPECT_TRUE(Send(first).empty());
    EXPECT_TRUE(Send(second).empty());
    EXPECT_EQ(model.State().dataFrames, 0u) << "not whole yet";
    EXPECT_EQ(Send(third), std::vector<Bytes>{Report(1, kAck)});
    // The next report starts a frame of its own again.
    EXPECT_EQ(Send(DataFrame(Range(2, 0xF0))), std::vector<Bytes>{Report(1, kAck)});

    // Two data frames from four reports: the joined one counts once, and its bytes are stored
    // without the header and without seams. Waiting for more pieces is not a rejection.
    const SimFramedState state = model.State();
    EXPECT_EQ(state.dataFrames, 2u);
    EXPECT_EQ(state.data, Concat(Range(73, 0x10), Range(2, 0xF0)));
    EXPECT_EQ(state.rejectedReports, 0u);
}

// Each of these reports breaks one rule of the envelope or the frame. None may be answered, and
// none may leave the model waiting for a rest that will not come.
TEST_F(SimFramedModelTest, ReportsItCannotReadAreRejectedWithoutStalling) {
    struct Case {
        const char* name;
        Bytes report;
    };
    // In mode 1 the report ID has to be 0x81; everything else in this report is right.
    Bytes foreignId = Report(1, kVersionQuery);
    foreignId[0] = 0x00;
    // A 64-byte report has room for 62 bytes, so a length of 63 cannot be true, and 3 is less than
    // the 4-byte header. A frame cut at 39 bytes waits for its next piece, as the test above
    // shows; cut at 4 or 20 it is rejected at once.
    const Case cases[] = {
        {"foreign report ID", foreignId},
        {"length byte beyond the report", Report(1, kVersionQuery, 63)},
        {"length byte shorter than a header", Report(1, kVersionQuery, 3)},
        {"marker not 0", Report(1, {0x01, 0x16, 0x01, 0x00, 0x04})},
        {"frame longer than its report", Report(1, kVersionQuery, 4)},
        {"begin cut short", Report(1, BeginFrame(1, 2, 3), 20)},
        {"command frame without a body", Report(1, {0x00, 0x16, 0x00, 0x00})},
        {"two-byte command body", Report(1, {0x00, 0x16, 0x02, 0x00, 0x00, 0x00})},
        {"payload longer than the body", Report(1, {0x00, 0x16, 0x05, 0x00, 0x00, 0x03, 0x00, 1, 2})},
        {"payload shorter than the body",
         Report(1, {0x00, 0x16, 0x06, 0x00, 0x00, 0x01, 0x00, 1, 2, 3})},
        {"begin record of 12 bytes",
         Report(1, Concat({0x00, 0x16, 0x0F, 0x00, 0x01, 0x0C, 0x00}, Bytes(12, 1)))},
        {"App_Serial of 8 bytes",
         Report(1, Concat({0x00, 0x16, 0x0B, 0x00, 0x06, 0x08, 0x00}, Bytes(8, 1)))},
        {"empty report", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSimFramedModel fresh;
        SimReplies replies(1, 1, 0);
        fresh.OnOutputReport(c.report, replies);
        EXPECT_TRUE(replies.Queued().empty());
        // Exactly one counter, at 1: a broken begin must not be counted as a begin as well.
        EXPECT_EQ(Counts(fresh.State()), (std::map<std::string, uint32_t>{{"rejectedReports", 1}}));
        SimReplies next(1, 1, 0);
        // If the rejected bytes were kept as the start of a frame, this query would be appended to
        // them and go unanswered.
        fresh.OnOutputReport(Report(1, kVersionQuery), next);
        EXPECT_EQ(next.Queued().size(), 1u) << "the following frame is read on its own";
    }
}

// Without a begin there is no transfer to store into, so the frame counts as rejected and not as a
// data frame, and the host hears nothing.
TEST_F(SimFramedModelTest, DataFrameBeforeAnyBeginIsNotStored) {
    EXPECT_TRUE(Send(DataFrame(Range(5, 1))).empty());
    EXPECT_EQ(Counts(model.State()), (std::map<std::string, uint32_t>{{"rejectedReports", 1}}));
    EXPECT_TRUE(model.State().data.empty());
    Send(BeginFrame(1, 2, 5));
    EXPECT_EQ(Send(DataFrame(Range(5, 1))), std::vector<Bytes>{Report(1, kAck)});
    // The five bytes are there once: the early frame left nothing behind that the later transfer
    // could pick up.
    EXPECT_EQ(model.State().data, Range(5, 1));
}

// --- Faults aimed at one frame ---

struct FramedScriptStep {
    // The step's name without a number; the tests count the occurrences themselves.
    const char* step;
    Bytes frame;
    size_t answers;  // without faults
};

// One complete update in the order a host sends it, 70 bytes as 32 + 32 + 6. Three data frames put
// data.2 in the middle, so a fault there has an untouched data frame on either side.
std::vector<FramedScriptStep> FramedUpdateScript() {
    return {{"version", kVersionQuery, 1},
            {"update-start", kUpdateStart, 1},
            {"begin", BeginFrame(0x0102, 0x1000, 70), 1},
            {"data", DataFrame(Range(32, 0)), 1},
            {"data", DataFrame(Range(32, 32)), 1},
            {"data", DataFrame(Range(6, 64)), 1},
            {"app-serial", AppSerialFrame(1, 2, 3), 0},
            {"end", kEnd, 0}};
}

struct FramedFaultCase {
    SimFaultKind kind;
    // The step as a setting spells it, with an optional number such as data.2.
    const char* step;
};

void PrintTo(const FramedFaultCase& c, std::ostream* os) {
    *os << SimFaultKindName(c.kind) << " at " << c.step;
}

class SimFramedStepFaultTest : public testing::TestWithParam<FramedFaultCase> {};

// Every frame is answered as usual except the one aimed at (and, for silent-from, all after it);
// whether the aimed-at frame was carried out shows in the model's state. A stall and a hold are
// asked for at the frame aimed at only: the controller, not the model, keeps them.
TEST_P(SimFramedStepFaultTest, HitsOnlyTheFrameAimedAt) {
    constexpr uint32_t kLateMs = 300;
    // Differs from the late delay, so a model that took one for the other would fail.
    constexpr uint32_t kHoldMs = 700;
    constexpr uint8_t kMode = 2;
    const FramedFaultCase& c = GetParam();
    SimFramedSettings settings;
    // Every kind gets both delays, though each is meant for one kind. The checks below then show
    // that the others ignore them: a hold is requested for Hold alone, whatever the fault carries.
    SimFault fault{c.kind, {}, kLateMs, kHoldMs};
    // Splits data.2 into the name data and the occurrence 2; a step without a number gets
    // occurrence 1.
    ASSERT_TRUE(ParseSimStep(c.step, SIM_FRAMED_STEPS, fault.step));
    settings.faults = {fault};
    CSimFramedModel model(settings);

    std::map<std::string, uint32_t> seen;
    bool silentNow = false;
    // Set when the begin frame is the one hit and the fault keeps it from being carried out.
    bool noTransfer = false;  // the begin frame was not carried out: data has nowhere to go
    bool hitSeen = false;
    for (const FramedScriptStep& step : FramedUpdateScript()) {
        // The count goes up only when the names match, because && stops at the first false part.
        // For a fault at data.2, the first data frame makes it 1 and is no hit, the second makes
        // it 2 and is, the third makes it 3.
        const bool hit = step.step == fault.step.name && ++seen[step.step] == fault.step.occurrence;
        SCOPED_TRACE(testing::Message() << step.step << " " << seen[step.step]);
        // A copy taken before the frame, to compare with the state after it; the difference shows
        // what this one frame did.
        const SimFramedState before = model.State();
        SimReplies replies(kMode, kMode, 0);
        const Clock::time_point sent = Clock::now();
        model.OnOutputReport(Report(kMode, step.frame), replies);
        const SimFramedState after = model.State();
        const std::vector<SimReplies::Input>& inputs = replies.Queued();
        // Unplugging, stalling and holding are requests the model leaves in the replies. They must
        // appear at the frame aimed at and be absent at all the others, so they are checked before
        // the branches part.
        EXPECT_EQ(replies.UnplugRequested(), hit && c.kind == SimFaultKind::UnplugAt);
        EXPECT_EQ(replies.StallRequested(), hit && c.kind == SimFaultKind::StallFrom);
        EXPECT_EQ(replies.HoldMs(), hit && c.kind == SimFaultKind::Hold ? kHoldMs : 0u);
        // Once set it stays set, so the frames after the one aimed at are expected to go
        // unanswered too.
        silentNow = silentNow || (hit && c.kind == SimFaultKind::SilentFrom);
        if (!hit) {
            // Data without a transfer is rejected without an answer, so a begin that was refused
            // or ignored silences the data frames behind it. The other steps do not depend on the
            // begin.
            const bool unanswered = silentNow || (noTransfer && step.step == std::string("data"));
            EXPECT_EQ(inputs.size(), unanswered ? 0u : step.answers);
            continue;
        }
        hitSeen = true;
        // A frame that was carried out moves a counter or adds data. Faulted frames have a count
        // of their own outside this map, so they do not pass for work done.
        const bool carriedOut = Counts(after) != Counts(before) || after.data != before.data;
        // These five kinds disturb only the answer, so the frame itself takes effect. The other
        // four stop the frame before it changes the transfer, and it is counted as faulted
        // instead.
        const bool expectCarriedOut = c.kind == SimFaultKind::Late || c.kind == SimFaultKind::Lost ||
                                      c.kind == SimFaultKind::Dup || c.kind == SimFaultKind::Stray ||
                                      c.kind == SimFaultKind::Hold;
        noTransfer = fault.step.name == "begin" && !expectCarriedOut;
        EXPECT_EQ(carriedOut, expectCarriedOut);
        EXPECT_EQ(after.faultedFrames, before.faultedFrames + (expectCarriedOut ? 0 : 1));
        switch (c.kind) {
            case SimFaultKind::Late:
                ASSERT_EQ(inputs.size(), step.answers);
                // App_Serial and the end frame have no answer to delay, so for them the loop has
                // nothing to check.
                for (const SimReplies::Input& input : inputs) {
                    EXPECT_GE(input.due, sent + std::chrono::milliseconds(kLateMs));
                }
                break;
            case SimFaultKind::Lost:
            case SimFaultKind::SilentFrom:
            case SimFaultKind::UnplugAt:
            case SimFaultKind::StallFrom:
                EXPECT_TRUE(inputs.empty());
                break;
            case SimFaultKind::Dup:
                // Doubling applies to the answers there are: a step without one still has none.
                ASSERT_EQ(inputs.size(), 2 * step.answers);
                if (step.answers == 1) {
                    EXPECT_EQ(inputs[1].bytes, inputs[0].bytes);
                    EXPECT_EQ(inputs[1].due - inputs[0].due, std::chrono::milliseconds(1));
                }
                break;
            case SimFaultKind::Stray:
                // The extra report comes even after a step that is not answered, so a host may see
                // a command 20 where it expects silence.
                ASSERT_EQ(inputs.size(), step.answers + 1);
                EXPECT_EQ(inputs.back().bytes, Report(kMode, kAck));
                if (step.answers == 1) {
                    EXPECT_EQ(inputs[1].due - inputs[0].due, std::chrono::milliseconds(1));
                }
                break;
            case SimFaultKind::Refuse:
                // Even a frame that is otherwise not answered hears the error command.
                EXPECT_EQ(Answers(replies), std::vector<Bytes>{Report(kMode, CommandReply(21))});
                break;
            case SimFaultKind::Hold:
                // Answered as usual; the controller keeps the answer until the hold ends.
                EXPECT_EQ(inputs.size(), step.answers);
                break;
        }
    }
    // With a step name that the script does not contain, every frame would take the branch for
    // untouched frames and the test would pass without trying the fault.
    EXPECT_TRUE(hitSeen) << "the script holds the step aimed at";
}

// Every kind is paired with every step, 9 by 6, or 54 cases. A new kind has to be added to this
// list and to the switch in the test.
std::vector<FramedFaultCase> FramedFaultCases() {
    std::vector<FramedFaultCase> cases;
    for (SimFaultKind kind : {SimFaultKind::Late, SimFaultKind::Lost, SimFaultKind::Dup,
                              SimFaultKind::Stray, SimFaultKind::Refuse, SimFaultKind::SilentFrom,
                              SimFaultKind::UnplugAt, SimFaultKind::StallFrom, SimFaultKind::Hold}) {
        for (const char* step : {"version", "update-start", "begin", "data.2", "app-serial", "end"}) {
            cases.push_back({kind, step});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(KindsAndSteps, SimFramedStepFaultTest,
                         testing::ValuesIn(FramedFaultCases()), [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in test
                             // names, so update-start becomes update_start and data.2 becomes
                             // data_2.
                             std::string step = info.param.step;
                             std::replace(step.begin(), step.end(), '.', '_');
                             std::replace(step.begin(), step.end(), '-', '_');
                             return std::string(SimFaultKindName(info.param.kind)) + "_" + step;
                         });

// data.N counts within each transfer, as error-at does; the other steps count from the start.
TEST_F(SimFramedModelTest, DataStepCountsFromTheLatestBegin) {
    SimFramedSettings settings;
    // The two faults count differently: data.2 is the second data frame of each transfer, begin.2
    // the second begin since the model was made.
    settings.faults = {{SimFaultKind::Refuse, {"data", 2}, 0}, {SimFaultKind::Lost, {"begin", 2}, 0}};
    model.SetSettings(settings);
    const std::vector<Bytes> refused = {Report(1, CommandReply(21))};
    EXPECT_EQ(Send(BeginFrame(1, 2, 64)).size(), 1u);
    EXPECT_EQ(Send(DataFrame(Range(32, 0))).size(), 1u);
    EXPECT_EQ(Send(DataFrame(Range(32, 0))), refused);
    // The lost answer must not undo the begin: it still sets the data count back to 0, which is
    // why the second data frame below is refused again.
    EXPECT_TRUE(Send(BeginFrame(1, 2, 64)).empty()) << "begin.2: carried out, answer lost";
    EXPECT_EQ(Send(DataFrame(Range(32, 0))).size(), 1u);
    EXPECT_EQ(Send(DataFrame(Range(32, 0))), refused);
    // Only the first data frame of the second transfer is stored. This differs from
    // errorAtDataFrame, which sends the same kind of answer but keeps the data.
    EXPECT_EQ(model.State().data, Range(32, 0)) << "refused data is not kept";
}

// --- Whether the controller holds an image ---

Bytes Slice(const Bytes& bytes, size_t from, size_t count) {
    // The end is cut off at the last byte, so a slice may come out shorter than `count`. `from`
    // itself has to lie within the bytes.
    return Bytes(bytes.begin() + static_cast<long>(from),
                 bytes.begin() + static_cast<long>(std::min(from + count, bytes.size())));
}

struct FramedImageCase {
    const char* name;
    std::vector<Bytes> frames;  // after the begin frame
    // What the host announces. The test sends its three words only, so the remaining 16 bytes go
    // out as 0.
    SimBeginRecord begin;
    // Whether the image arrived right: in these cases, when the data is intact, App_Serial came in
    // its place and the begin matched.
    bool holds;
    // Separate from `holds`. In these cases it is true when both App_Serial and the end frame were
    // sent, even with wrong data, and NoEnd shows an image that is held but not finished.
    bool finished;
    bool intact;
    // An address in the controller, not an offset: the section's address plus the position in the
    // data. Empty when nothing differs.
    std::optional<uint32_t> firstDifference;
    bool appSerialOk;
    bool committedOk;
    Bytes image = {};  // the image judged; empty: kImageSection alone
};

void PrintTo(const FramedImageCase& c, std::ostream* os) { *os << c.name; }

const TestSection kImageSection{0x0203, 0x1000, 1, PatternBytes(70, 4)};
// Constants in one file are initialised from top to bottom, so the section has to stand above
// whatever is built from it.
const Bytes kImagePayload = kImageSection.payload;
// Matches kImageSection in version, address and payload size, as a correct host would announce it.
const SimBeginRecord kRightBegin{0x0203, 0x1000, 70, {}};

class SimFramedImageCheckTest : public testing::TestWithParam<FramedImageCase> {};

TEST_P(SimFramedImageCheckTest, TellsWhatIsWrong) {
    const FramedImageCase& c = GetParam();
    CSimFramedModel model;
    // The answers are dropped; what counts here is the state the frames leave behind.
    auto send = [&](const Bytes& frame) {
        SimReplies replies(1, 1, 0);
        model.OnOutputReport(Report(1, frame), replies);
    };
    send(BeginFrame(c.begin.version, c.begin.address, c.begin.length));
    for (const Bytes& frame : c.frames) {
        send(frame);
    }
    const SimImageCheck check =
        model.CheckImage(c.image.empty() ? ImageBytes({kImageSection}) : c.image);
    EXPECT_TRUE(check.accepted);
    EXPECT_EQ(check.holds, c.holds) << check.Describe();
    EXPECT_EQ(check.finished, c.finished);
    // One section is judged even when the image holds two: the framed protocol transfers the first
    // and takes the following bytes merely as filling of its last piece.
    ASSERT_EQ(check.sections.size(), 1u);
    const SimSectionCheck& s = check.sections[0];
    EXPECT_EQ(s.intact, c.intact);
    EXPECT_EQ(s.firstDifference, c.firstDifference);
    EXPECT_EQ(s.appSerialOk, c.appSerialOk);
    EXPECT_EQ(s.committedOk, c.committedOk);
    EXPECT_EQ(s.deviceAddress, 0x1000u);
}

// Flipping a bit always changes the byte, whatever its value was. The bytes are a copy, so the
// shared constants stay as they are.
Bytes Corrupted(Bytes bytes, size_t at) {
    bytes[at] ^= 0x40;
    return bytes;
}

const Bytes kSerialFrame = AppSerialFrame(1, 2, 3);

// kImageSection with bytes behind it that are no section, and the bytes of its data frames: the
// last piece carries the first 26 of them.
const Bytes kImage = ImageBytes({kImageSection});
// Forty bytes bring the image to 28 + 70 + 40 = 138. The last piece needs only 26 of them, which
// leaves 14 that must not be sent.
const Bytes kTrailer = PatternBytes(40, 8);
const Bytes kWithTrailer = Concat(kImage, kTrailer);
const Bytes kSecondSection = ImageBytes({kImageSection, {0x0204, 0x2000, 1, PatternBytes(50, 6)}});
// Pieces are cut from the file behind its 28-byte header, without regard to where the section
// ends. Piece 2 of kWithTrailer starts at byte 92 and holds the last 6 payload bytes and 26 of the
// trailer.
Bytes Piece(const Bytes& image, size_t index) { return DataFrame(Slice(image, 28 + 32 * index, 32)); }
// Meant for shortening: a size beyond the end would append zeros instead.
Bytes Cut(Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

// The expected differences follow from the pieces. A changed byte 5 in the second piece is 32 + 5
// = 37; byte 20 of the third is 64 + 20 = 84. Where data stops early or runs on too long, the
// difference is the first position that one side lacks: 32 after a single piece, 96 after three
// full ones.
INSTANTIATE_TEST_SUITE_P(
    Verdicts, SimFramedImageCheckTest,
    testing::Values(
        FramedImageCase{"Correct",
                        {DataFrame(Slice(kImagePayload, 0, 32)), DataFrame(Slice(kImagePayload, 32, 32)),
                         DataFrame(Slice(kImagePayload, 64, 6)), kSerialFrame, kEnd},
                        kRightBegin, true, true, true, std::nullopt, true, true},
        // The file ends with the section, so does the last piece: bytes the file does not have
        // are no part of the image.
        FramedImageCase{"PaddingBeyondTheFile",
                        {DataFrame(Slice(kImagePayload, 0, 32)), DataFrame(Slice(kImagePayload, 32, 32)),
                         DataFrame(Concat(Slice(kImagePayload, 64, 6), Bytes(26, 0xAB))),
                         kSerialFrame, kEnd},
                        kRightBegin, false, true, false, 0x1000 + 70, true, true},
        // The last piece is never cut at dwLength: it carries what the file holds behind the
        // section, which need not be a section at all.
        FramedImageCase{"TrailingBytesInTheLastPiece",
                        {Piece(kWithTrailer, 0), Piece(kWithTrailer, 1), Piece(kWithTrailer, 2),
                         kSerialFrame, kEnd},
                        kRightBegin, true, true, true, std::nullopt, true, true, kWithTrailer},
        FramedImageCase{"LastPieceCutAtTheSection",
                        {Piece(kWithTrailer, 0), Piece(kWithTrailer, 1),
                         DataFrame(Slice(kImagePayload, 64, 6)), kSerialFrame, kEnd},
                        kRightBegin, false, true, false, 0x1000 + 70, true, true, kWithTrailer},
        FramedImageCase{"TrailingBytesChanged",
                        {Piece(kWithTrailer, 0), Piece(kWithTrailer, 1),
                         DataFrame(Corrupted(Slice(kWithTrailer, 28 + 64, 32), 20)), kSerialFrame,
                         kEnd},
                        kRightBegin, false, true, false, 0x1000 + 84, true, true, kWithTrailer},
        // No more pieces than the section needs: the rest of the trailer stays behind.
        FramedImageCase{"NoPieceBeyondTheSectionsLast",
                        {Piece(kWithTrailer, 0), Piece(kWithTrailer, 1), Piece(kWithTrailer, 2),
                         DataFrame(Slice(kWithTrailer, 28 + 96, 14)), kSerialFrame, kEnd},
                        kRightBegin, false, true, false, 0x1000 + 96, true, true, kWithTrailer},
        FramedImageCase{"NextSectionsHeaderInTheLastPiece",
                        {Piece(kSecondSection, 0), Piece(kSecondSection, 1),
                         Piece(kSecondSection, 2), kSerialFrame, kEnd},
                        kRightBegin, true, true, true, std::nullopt, true, true, kSecondSection},
        // A section of 10 bytes still goes in two pieces.
        FramedImageCase{"ShortSectionInTwoPieces",
                        {Piece(kWithTrailer, 0), Piece(kWithTrailer, 1), kSerialFrame, kEnd},
                        {0x0203, 0x1000, 10, {}}, true, true, true, std::nullopt, true, true,
                        [] {
                            // Only the header's length field, at byte 8, is changed to 10. The
                            // payload and the trailer stay, so the bytes behind the shortened
                            // section are known. The begin of this case has to announce 10 as
                            // well.
                            Bytes image = kWithTrailer;
                            StoreLe32(&image[8], 10);
                            return image;
                        }()},
        // The header claims more than the file holds: whatever came, the section is not whole.
        FramedImageCase{"FileEndsInsideTheSection",
                        {Piece(kImage, 0), DataFrame(Slice(kImagePayload, 32, 8)), kSerialFrame,
                         kEnd},
                        kRightBegin, false, true, false, 0x1000 + 40, false, true,
                        Cut(kImage, 28 + 40)},
        FramedImageCase{"OneCorruptedByte",
                        {DataFrame(Slice(kImagePayload, 0, 32)),
                         DataFrame(Corrupted(Slice(kImagePayload, 32, 32), 5)),
                         DataFrame(Slice(kImagePayload, 64, 6)), kSerialFrame, kEnd},
                        kRightBegin, false, true, false, 0x1000 + 37, true, true},
        FramedImageCase{"DataCutShort",
                        {DataFrame(Slice(kImagePayload, 0, 32)), kSerialFrame, kEnd},
                        kRightBegin, false, true, false, 0x1000 + 32, false, true},
        FramedImageCase{"NoAppSerial",
                        {DataFrame(Slice(kImagePayload, 0, 32)), DataFrame(Slice(kImagePayload, 32, 32)), DataFrame(Slice(kImagePayload, 64, 6)), kEnd},
                        kRightBegin, false, false, true, std::nullopt, false, true},
        FramedImageCase{"AppSerialBeforeTheLastData",
                        {DataFrame(Slice(kImagePayload, 0, 32)), DataFrame(Slice(kImagePayload, 32, 32)), kSerialFrame,
                         DataFrame(Slice(kImagePayload, 64, 6)), kEnd},
                        kRightBegin, false, true, true, std::nullopt, false, true},
        FramedImageCase{"BeginOfAnotherVersion",
                        {DataFrame(Slice(kImagePayload, 0, 32)), DataFrame(Slice(kImagePayload, 32, 32)), DataFrame(Slice(kImagePayload, 64, 6)),
                         kSerialFrame, kEnd},
                        {0x0204, 0x1000, 70, {}}, false, true, true, std::nullopt, true, false},
        FramedImageCase{"NoEnd",
                        {DataFrame(Slice(kImagePayload, 0, 32)), DataFrame(Slice(kImagePayload, 32, 32)), DataFrame(Slice(kImagePayload, 64, 6)),
                         kSerialFrame},
                        kRightBegin, true, false, true, std::nullopt, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The framed protocol reads a first header and nothing else of the file's layout.
TEST(SimFramedImageAcceptTest, OnlyAnImageWithoutAFirstHeaderIsNotAccepted) {
    // The model has seen no frames at all. Acceptance is a judgement about the image and does not
    // depend on what was transferred.
    CSimFramedModel model;
    // One byte short of the 28-byte header, the largest size that must still be turned down.
    const SimImageCheck tooShort = model.CheckImage(Cut(kImage, 27));
    EXPECT_FALSE(tooShort.accepted);
    EXPECT_FALSE(tooShort.holds);
    EXPECT_TRUE(tooShort.sections.empty());
    // Trailing bytes that no section walk would take are still an image for this protocol.
    EXPECT_TRUE(model.CheckImage(kWithTrailer).accepted);
}

// The model behind a simulated controller, driven through the channels the host uses.
class SimFramedControllerTest : public testing::Test {
protected:
    void Open(int row) {
        // The report mode has the same number as the row, so the helpers can build the matching
        // reports.
        mode = static_cast<uint8_t>(row);
        platform.Plug(row);
        // The model is in place before a channel is opened, so the first report written already
        // reaches it.
        platform.Controller(row).SetModel(model);
        write = platform.OpenWriteChannel(CSimHidPlatform::PathOfRow(row), nullptr);
        read = platform.OpenReadChannel(CSimHidPlatform::PathOfRow(row), nullptr);
        // A failed ASSERT leaves this helper only; the test that called it goes on. It also
        // requires the helper to return void.
        ASSERT_TRUE(write && read);
    }

    void Write(const Bytes& frame) {
        const Bytes report = Report(mode, frame);
        ASSERT_TRUE(write->WriteReport(report.data(), report.size()));
    }

    // The next input report, or an empty vector when none is due within timeoutMs.
    Bytes Next(uint32_t timeoutMs = 0) {
        // Larger than either report size, so the length of the result is the one the controller
        // sent and not a limit set here.
        Bytes buffer(128);
        const HidReadResult result =
            read->ReadReport(buffer.data(), buffer.size(), buffer.size(), timeoutMs);
        // Any status other than a report gives an empty vector, which makes a missing answer
        // differ from every expected report.
        buffer.resize(result.status == HidReadStatus::Report ? result.length : 0);
        return buffer;
    }

    CSimHidPlatform platform;
    // Shared with the controller, so a test can read the state while the platform is still using
    // the model.
    std::shared_ptr<CSimFramedModel> model = std::make_shared<CSimFramedModel>();
    // The channels are declared after the platform and are therefore destroyed before it.
    std::unique_ptr<IHidWriteChannel> write;
    std::unique_ptr<IHidReadChannel> read;
    uint8_t mode = 1;
};

TEST_F(SimFramedControllerTest, HostsStepsPullTheWholeImageWithNothingLeftOver) {
    struct Case {
        int row;
        uint32_t announced;
        std::vector<size_t> chunks;
    };
    // In the second case 40 bytes are announced but two chunks of 32 are sent, 64 in all. The
    // model has to keep and acknowledge all of them rather than stop at 40.
    const Case cases[] = {
        {1, 70, {32, 32, 6}},
        // A short section in a longer file: the second chunk carries bytes from behind it.
        {2, 40, {32, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row);
        // A new model gives each row counters that start at 0, as the totals at the end are exact.
        model = std::make_shared<CSimFramedModel>();
        Open(c.row);
        Write(kType80);
        Write(kUpdateStart);
        const Bytes id = Next(kBoundMs);
        ASSERT_EQ(id.size(), mode == 1 ? 64u : 65u);
        // Behind the report ID, the length byte and the marker, byte 3 is the frame's type: 0x19,
        // the verification ID.
        EXPECT_EQ(id[3], 0x19);
        // This frame gets no answer, nor does the type 80 one at the start, so the next report to
        // arrive belongs to the begin.
        Write(kReadFailed);

        Write(BeginFrame(0x0203, 0x08004000, c.announced));
        Bytes image;
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            // The answer read before chunk 0 is the begin's; before chunk i it is that of chunk i
            // - 1. The last chunk's answer is still outstanding when the loop ends.
            ASSERT_EQ(Next(kBoundMs), Report(mode, kAck)) << "before chunk " << i;
            // The values go on from the previous chunk, so each byte equals its offset in the
            // image and a swapped or repeated chunk cannot go unnoticed.
            const Bytes chunk = Range(c.chunks[i], static_cast<uint8_t>(image.size()));
            image.insert(image.end(), chunk.begin(), chunk.end());
            Write(DataFrame(chunk));
            Write(kType80);
        }
        // App_Serial right behind the last chunk; the end frame answers the next command 20.
        Write(AppSerialFrame(0x11, 0x22, 0x33));
        // The answer still owed for the last chunk. App_Serial was written before it is read, but
        // adds none of its own.
        ASSERT_EQ(Next(kBoundMs), Report(mode, kAck));
        Write(kEnd);
        EXPECT_TRUE(Next().empty()) << "one command 20 per host step";

        const SimFramedState state = model->State();
        EXPECT_EQ(state.begin, (SimBeginRecord{0x0203, 0x08004000, c.announced, {}}));
        EXPECT_EQ(state.data, image);
        EXPECT_EQ(state.dataFrames, c.chunks.size());
        EXPECT_EQ(state.appSerial, (std::array<uint32_t, 3>{0x11, 0x22, 0x33}));
        EXPECT_EQ(state.endFrames, 1u);
        EXPECT_EQ(state.recvFailedFrames, 1u);
        // One was sent before the update start and one after each chunk.
        EXPECT_EQ(state.type80Frames, 1 + c.chunks.size());
        EXPECT_EQ(state.rejectedReports, 0u);
        platform.Unplug(c.row);
    }
}

// The host thread writes while the test thread changes the settings, reads the state and waits for
// it, so the model has to stand all of these at once.
TEST_F(SimFramedControllerTest, StateCanBeWatchedWhileTheWriterRuns) {
    Open(2);
    constexpr uint32_t kFrames = 200;
    std::promise<void> seen;
    // A plain bool is enough: the thread writes it before it ends, and the test reads it after
    // join.
    bool wokenInTime = false;
    std::thread host([&] {
        Write(BeginFrame(1, 2, kFrames * 4));
        for (uint32_t i = 0; i < kFrames; ++i) {
            // The first byte carries the frame's number, so the check at the end can name the
            // frame that was lost or out of place.
            Write(DataFrame({static_cast<uint8_t>(i), 0xA0, 0xB0, 0xC0}));
        }
        Write(kEnd);
        // The watcher's bound is twice this one: only a wake-up on the report itself gets here
        // in time.
        wokenInTime = seen.get_future().wait_for(std::chrono::milliseconds(kBoundMs)) ==
                      std::future_status::ready;
    });
    // Settings may change under a running writer; this one leaves every answer as it was.
    SimFramedSettings settings = model->Settings();
    // The firmware type appears only in the verification ID, which this host does not ask for.
    settings.firmwareType = 9;
    model->SetSettings(settings);
    // How far the writer has got is not known here, so only the upper limit can be checked.
    EXPECT_LE(model->State().dataFrames, kFrames);
    const bool ended = model->WaitForState(
        [](const SimFramedState& state) { return state.endFrames == 1; }, 2 * kBoundMs);
    // Releasing the thread and joining it come before the assertion. A failed ASSERT_TRUE returns
    // at once, and destroying a thread that was not joined would end the whole program.
    seen.set_value();
    host.join();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(wokenInTime);
    const SimFramedState state = model->State();
    // 200 frames of 4 bytes are 800, so frame i starts at byte 4 * i.
    ASSERT_EQ(state.data.size(), kFrames * 4);
    for (uint32_t i = 0; i < kFrames; ++i) {
        EXPECT_EQ(state.data[i * 4], static_cast<uint8_t>(i)) << "frame " << i;
    }
    // With a timeout of 0 the condition is checked without waiting. There was one end frame, so
    // the answer is false.
    EXPECT_FALSE(model->WaitForState(
        [](const SimFramedState& state) { return state.endFrames == 2; }, 0));
}

}  // namespace
