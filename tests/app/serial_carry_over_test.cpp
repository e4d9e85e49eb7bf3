// What the dialog learns of a controller's identity outlives the update that learnt it. A row-1
// controller's verification id carries no serial the host takes, so a row-1 update signs with the
// App_Serial words derived from the serial words the dialog learnt last, on another controller:
// a row-2 verification id, a row-3 information record, or none (zeros). A row-3 controller's
// arrival query reads its own record, which replaces whatever was learnt before.
//
// Guarded as it is today before the update's state moves out of the dialog: the serial words
// belong to what outlives an update, and a session that started from nothing would sign a row-1
// update with the words of zeros instead.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/little_endian.h"
#include "block/block_packet.h"
#include "image/identity.h"
#include "support/image_builder.h"
#include "support/short_timings.h"
#include "support/sim_dialog_run.h"

namespace {

using Words = std::array<uint32_t, 3>;

int RowOf(const std::string& device) {
    std::string error;
    const std::optional<SimDeviceSetup> setup = ParseSimDeviceSetup(device, &error);
    return setup ? setup->row : 0;
}

// What the click on a controller of `row` chooses: row 2 asks for no file (it ends in boot mode).
std::optional<std::vector<uint8_t>> ImageFor(int row) {
    if (row == 2) {
        return std::nullopt;
    }
    TestSection section = PatternSection(105, 96, 7);
    if (row == 3) {
        section.address = 0x08004000;
    }
    return ImageBytes({section});
}

Words AppSerialOf(const Words& serial) {
    IdMaskTable maskTable = ShippedIdMaskTable();
    InstallMaskWordsIntoTable(maskTable);
    Words app{};
    DeriveAppSerialWords(maskTable, serial.data(), app.data());
    return app;
}

std::string HexOf(const Words& words) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x %08x %08x", words[0], words[1], words[2]);
    return text;
}

// The App_Serial words the controller of `row` was sent last, if any.
std::optional<Words> AppSerialReceived(const SimDialogRun& run, int row) {
    const SimDevice& device = run.Device(row);
    if (row != 3) {
        const SimFramedState state = device.framed->State();
        return state.appSerialFrames != 0 ? std::optional<Words>(state.appSerial) : std::nullopt;
    }
    // The update's only 12-byte word write is App_Serial (the commit writes 4).
    const std::vector<SimBlockRequest> requests = device.block->State().requests;
    for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
        if (it->command == BLOCK_CMD_WRITE && it->data.size() == 12) {
            return Words{LoadLe32(&it->data[0]), LoadLe32(&it->data[4]), LoadLe32(&it->data[8])};
        }
    }
    return std::nullopt;
}

struct CarryCase {
    const char* name;
    const char* first;   // plugged in at start-up
    bool firstClick;     // and updated before it is replaced
    const char* second;  // replaces it, and is updated
    Words learnt;        // the serial words the second update's App_Serial must come from
};

void PrintTo(const CarryCase& c, std::ostream* os) {
    *os << c.name;
}

// Every row-1 controller here has a serial of its own (serial=) that differs from what is
// learnt, so that a row-1 update that took its own words would fail the comparison.
const CarryCase kCarryCases[] = {
    // The boot-mode end of a row-2 update still leaves its verification id's serial behind.
    {"Row2VerificationIdToRow1",
     "sim:row2,serial=0x11111111:0x22222222:0x3333333F",
     true,
     "sim:row1,serial=0x5A170001:0x5A170002:0x5A170003",
     {0x11111111, 0x22222222, 0x3333333F}},
    // The start-up query's record alone is enough.
    {"Row3RecordToRow1",
     "sim:row3,serial=0x0BADC0D1:0x0BADC0D2:0x0BADC0D3",
     false,
     "sim:row1,serial=0x5A170001:0x5A170002:0x5A170003",
     {0x0BADC0D1, 0x0BADC0D2, 0x0BADC0D3}},
    // An update of the row-3 controller changes nothing of what was learnt.
    {"Row3UpdateToRow1",
     "sim:row3,serial=0x0BADC0D1:0x0BADC0D2:0x0BADC0D3",
     true,
     "sim:row1,serial=0x5A170001:0x5A170002:0x5A170003",
     {0x0BADC0D1, 0x0BADC0D2, 0x0BADC0D3}},
    // Two row-1 controllers: nothing is ever learnt, both sign with the words of zeros.
    {"Row1ToRow1LearnsNothing",
     "sim:row1,serial=0x12340001:0x12340002:0x12340003",
     true,
     "sim:row1,serial=0x5A170001:0x5A170002:0x5A170003",
     {0, 0, 0}},
    // A row-3 controller is asked on arrival: its own record replaces what the first left.
    {"Row3ToRow3ReadsItsOwnRecord",
     "sim:row3,serial=0x0BADC0D1:0x0BADC0D2:0x0BADC0D3",
     true,
     "sim:row3,serial=0x7E570001:0x7E570002:0x7E570003",
     {0x7E570001, 0x7E570002, 0x7E570003}},
};

class SerialCarryOverTest : public testing::TestWithParam<CarryCase> {};

TEST_P(SerialCarryOverTest, SecondUpdateSignsWithTheSerialLearntLast) {
    const CarryCase& c = GetParam();
    const int firstRow = RowOf(c.first);
    const int secondRow = RowOf(c.second);
    SimDialogRun run(c.first, ShortTimings());
    run.StartUp();
    if (c.firstClick) {
        run.Click(ImageFor(firstRow));
    }
    run.Replace(firstRow, c.second);
    run.Click(ImageFor(secondRow));
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_EQ(run.Dialog().LastUpdateEnd(), UpdateEnd::Upgraded)
        << UpdateEndName(run.Dialog().LastUpdateEnd());
    const std::optional<Words> received = AppSerialReceived(run, secondRow);
    ASSERT_TRUE(received) << "the second controller got no App_Serial";
    EXPECT_EQ(HexOf(*received), HexOf(AppSerialOf(c.learnt)));
}

INSTANTIATE_TEST_SUITE_P(Controllers, SerialCarryOverTest, testing::ValuesIn(kCarryCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
