// Golden bytes of every frame the host sends, as they reach the write channel.
#include <gtest/gtest.h>

#include <memory>

#include "app/update_dlg.h"
#include "device/supported_devices.h"
#include "framed/frame_format.h"
#include "framed/framed_session.h"
#include "support/fake_hid_platform.h"
#include "support/recording_view.h"

namespace {

// Compares the reports that the host's send functions leave in a fake HID device with bytes
// written out by hand. The fixture finds and opens a row-1 interface first; a test then sends
// through the free functions or the dialog and reads the captured reports back. Payloads strips
// the report ID, and OnlyEnvelope narrows that to a single report's length byte and frame. Several
// tests also check the log lines kept by the recording view. Data frames can span reports, so
// their test joins the pieces again.
std::vector<uint8_t> Hex(std::initializer_list<int> bytes) {
    std::vector<uint8_t> out;
    for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
    return out;
}

class FrameGoldenTest : public testing::Test {
protected:
    void SetUp() override {
        const SupportedDevice& row1 = g_SupportedDevices[SUPPORTED_ROW_1];
        platform->SetInterfaces({{"fake:row1", row1.VendorID, row1.ProductID}});
        dlg = std::make_unique<CUpdateDlg>(platform, view);
        ASSERT_EQ(dlg->Hid().FindDevice(), 1);
        ASSERT_EQ(dlg->Hid().OpenHid(), 1);
        session = std::make_unique<CFramedSession>(dlg->Hid(), *dlg, dlg->Identity(),
                                                   FramedControllerOf(dlg->Hid()),
                                                   CFramedSession::Purpose::Update);
        view.ClearEvents();
    }

    // The payloads of the reports written (the bytes behind the report ID), cut to `size`.
    std::vector<std::vector<uint8_t>> Payloads() const {
        std::vector<std::vector<uint8_t>> payloads;
        for (const auto& report : platform->Device().Written()) {
            EXPECT_EQ(report.size(), 64u);
            EXPECT_EQ(report[0], 0x81);
            payloads.emplace_back(report.begin() + 1, report.end());
        }
        return payloads;
    }

    // The envelope (length byte and frame) of the one report written; checks the zero fill.
    std::vector<uint8_t> OnlyEnvelope() const {
        const auto payloads = Payloads();
        // This helper returns a value, so it can't use ASSERT_EQ, which needs a void function; the
        // early return keeps payloads[0] from reading an empty vector.
        EXPECT_EQ(payloads.size(), 1u);
        if (payloads.empty()) return {};
        const std::vector<uint8_t>& p = payloads[0];
        // The length byte does not count itself: 0x05 gives 6 envelope bytes, and the 57 behind
        // them must be zero.
        const size_t size = 1 + p[0];
        for (size_t i = size; i < p.size(); ++i) {
            EXPECT_EQ(p[i], 0) << "zero fill at " << i;
        }
        return std::vector<uint8_t>(p.begin(), p.begin() + static_cast<long>(size));
    }

    std::shared_ptr<FakeHidPlatform> platform = std::make_shared<FakeHidPlatform>();
    RecordingView view;
    std::unique_ptr<CUpdateDlg> dlg;
    std::unique_ptr<CFramedSession> session;
};

struct ShortCase {
    const char* name;
    uint8_t type;
    std::vector<uint8_t> expected;  // length byte, then the frame
};

TEST_F(FrameGoldenTest, ShortFrames) {
    const ShortCase cases[] = {
        {"update start", FT_UPDATE_START, Hex({0x05, 0x00, 0x1A, 0x01, 0x00, 0x00})},
        {"read failed", FT_RECV_FAILED, Hex({0x05, 0x00, 0x1D, 0x01, 0x00, 0x00})},
        {"type 80", FT_TYPE80, Hex({0x05, 0x00, 0x50, 0x01, 0x00, 0x00})},
    };
    for (const ShortCase& c : cases) {
        SCOPED_TRACE(c.name);
        platform->Device().Written();
        const size_t before = platform->Device().Written().size();
        EXPECT_NE(session->SendShortFrame(c.type, 0), 0);
        const auto written = platform->Device().Written();
        ASSERT_EQ(written.size(), before + 1);
        const std::vector<uint8_t>& report = written.back();
        EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), report.begin() + 1));
    }
}

TEST_F(FrameGoldenTest, VersionQueryAndEnd) {
    session->SendFirmwarePacket(CMD_VERSION, nullptr, 0);
    EXPECT_EQ(OnlyEnvelope(), Hex({0x05, 0x00, 0x16, 0x01, 0x00, 0x04}));
    EXPECT_EQ(view.EventsOf("L"), std::vector<std::string>{"L\tSendFirmwarePacket cmd 4\n"});
}

TEST_F(FrameGoldenTest, EndFrame) {
    session->SendFirmwarePacket(CMD_END, nullptr, 0);
    EXPECT_EQ(OnlyEnvelope(), Hex({0x05, 0x00, 0x16, 0x01, 0x00, 0x02}));
}

TEST_F(FrameGoldenTest, BeginFrameCarriesTheFirstSectionsWords) {
    session->SendBeginFrame(SectionInfo{0x00030105, 0x00012345, 0x00C0FFEE});
    std::vector<uint8_t> expected = Hex({0x23, 0x00, 0x16, 0x1F, 0x00, 0x01, 0x1C, 0x00,
                                         0x05, 0x01, 0x03, 0x00,    // dwVersion
                                         0xEE, 0xFF, 0xC0, 0x00,    // dwAddress
                                         0x45, 0x23, 0x01, 0x00});  // dwLength
    expected.resize(1 + 35, 0x00);  // bytes 12 to 27 of the record are zero
    EXPECT_EQ(OnlyEnvelope(), expected);
}

TEST_F(FrameGoldenTest, AppSerialIsDerivedSentAndLogged) {
    dlg->Identity().InstallMaskWords();
    dlg->Identity().devSerial[0] = 0x10;
    dlg->Identity().devSerial[1] = 0x2F;
    dlg->Identity().devSerial[2] = 0;
    session->SendAppSerial();
    const std::vector<uint8_t> envelope = OnlyEnvelope();
    ASSERT_EQ(envelope.size(), 20u);
    EXPECT_EQ(std::vector<uint8_t>(envelope.begin(), envelope.begin() + 8),
              Hex({0x13, 0x00, 0x16, 0x0F, 0x00, 0x06, 0x0C, 0x00}));
    for (int i = 0; i < 3; ++i) {
        const uint8_t* word = &envelope[8 + 4 * i];
        const uint32_t sent = word[0] | word[1] << 8 | word[2] << 16 | uint32_t(word[3]) << 24;
        EXPECT_EQ(sent, dlg->Identity().appSerial[i]) << "word " << i << " least significant byte first";
    }
    const auto log = view.EventsOf("L");
    ASSERT_EQ(log.size(), 2u);
    char expectedLog[96];
    std::snprintf(expectedLog, sizeof expectedLog, "L\tApp_Serial 0x%x 0x%x 0x%x\n",
                  dlg->Identity().appSerial[0], dlg->Identity().appSerial[1], dlg->Identity().appSerial[2]);
    EXPECT_EQ(log[1], expectedLog);
}

struct DataCase {
    const char* name;
    int imageBytes;
    std::vector<size_t> pieces;  // frame bytes per report
};

class DataFrameTest : public FrameGoldenTest, public testing::WithParamInterface<DataCase> {};

// A data frame of n image bytes is 7 + n bytes (5 when empty), sent in pieces of at most 39.
TEST_P(DataFrameTest, PiecesAndLogLines) {
    const DataCase& c = GetParam();
    std::vector<uint8_t> data(static_cast<size_t>(c.imageBytes));
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0xA0 + i);
    session->SendFirmwarePacket(CMD_DATA, data.data(), c.imageBytes);

    const std::vector<uint8_t> frame = BuildCommandFrame(CMD_DATA, data.data(), c.imageBytes);
    const auto payloads = Payloads();
    ASSERT_EQ(payloads.size(), c.pieces.size());
    std::vector<uint8_t> reassembled;
    std::vector<std::string> expectedLog;
    for (size_t i = 0; i < payloads.size(); ++i) {
        EXPECT_EQ(payloads[i][0], c.pieces[i]) << "length byte of piece " << i;
        reassembled.insert(reassembled.end(), payloads[i].begin() + 1,
                           payloads[i].begin() + 1 + static_cast<long>(c.pieces[i]));
        expectedLog.push_back("L\tWriteHid " + std::to_string(c.pieces[i]) + " btye sucessful\n");
    }
    EXPECT_EQ(reassembled, frame);
    EXPECT_EQ(view.EventsOf("L"), expectedLog) << "command 0 logs per piece, not the command";
}

const DataCase kDataCases[] = {
    {"Empty", 0, {5}},
    {"SevenBytes", 7, {14}},
    {"FullChunk", 32, {39}},
    {"EightyByteFrameSplits", 73, {39, 39, 2}},
};

INSTANTIATE_TEST_SUITE_P(Sizes, DataFrameTest, testing::ValuesIn(kDataCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrameGoldenTest, SevenByteDataFrameLayout) {
    const uint8_t data[7] = {1, 2, 3, 4, 5, 6, 7};
    // Body length 0x0A is command 1 + length field 2 + data 7. With no data the length field is
    // left out too, which leaves a body of 1.
    EXPECT_EQ(BuildCommandFrame(CMD_DATA, data, 7),
              Hex({0x00, 0x16, 0x0A, 0x00, 0x00, 0x07, 0x00, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(BuildCommandFrame(CMD_DATA, data, 0), Hex({0x00, 0x16, 0x01, 0x00, 0x00}));
}

TEST_F(FrameGoldenTest, FailedPieceDropsTheRestOfTheFrame) {
    platform->Device().failWrites = true;
    std::vector<uint8_t> data(73, 0x42);
    session->SendFirmwarePacket(CMD_DATA, data.data(), 73);
    EXPECT_EQ(view.EventsOf("L"), std::vector<std::string>{"L\tWriteHid error\n"});
}

}  // namespace
