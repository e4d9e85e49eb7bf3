// The simulated controller's flash: the programmed-once rule of NOR flash, over an area as large as
// the offsets a block address can name, at the memory cost of what was written only.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/sim_block_model.h"
#include "sim/sim_flash.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kPage = CSimFlashArea::kPageSize;

class SimFlashTest : public testing::Test {
protected:
    CSimFlashArea flash{SIM_BLOCK_FLASH_SIZE};
};

TEST_F(SimFlashTest, ErasingTheWholeAreaHoldsNoBytes) {
    flash.Erase(0, SIM_BLOCK_FLASH_SIZE);
    EXPECT_EQ(flash.PagesHeld(), 0u);
    // Anywhere in it takes programming now, and only the pages written are held.
    EXPECT_TRUE(flash.Program(0, Bytes{1}));
    EXPECT_TRUE(flash.Program(0x08004000, Bytes{2, 3}));
    EXPECT_TRUE(flash.Program(SIM_BLOCK_FLASH_SIZE - 1, Bytes{4}));
    EXPECT_EQ(flash.PagesHeld(), 3u);
    EXPECT_EQ(flash.ProgrammedCount(), 4u);
    EXPECT_EQ(flash.Read(0x08003FFF, 4), (Bytes{0xFF, 2, 3, 0xFF}));
    EXPECT_FALSE(flash.Program(SIM_BLOCK_FLASH_SIZE - 1, Bytes{4, 5})) << "past the end";
}

// Each step programs or erases; the programs' results, then the bytes, are as NOR flash has them.
struct FlashOp {
    bool erase;
    uint32_t offset;
    uint32_t count;  // erase: bytes; program: bytes of value `value`
    uint8_t value = 0;
    bool programmed = true;  // program only: whether it is taken
};

struct FlashOpCase {
    const char* name;
    std::vector<FlashOp> ops;
    uint32_t readAt;
    Bytes read;
};

void PrintTo(const FlashOpCase& c, std::ostream* os) { *os << c.name; }

class SimFlashRuleTest : public SimFlashTest, public testing::WithParamInterface<FlashOpCase> {};

TEST_P(SimFlashRuleTest, ProgramsOnlyErasedBytes) {
    for (size_t i = 0; i < GetParam().ops.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "step " << i + 1);
        const FlashOp& op = GetParam().ops[i];
        if (op.erase) {
            flash.Erase(op.offset, op.count);
        } else {
            EXPECT_EQ(flash.Program(op.offset, Bytes(op.count, op.value)), op.programmed);
        }
    }
    EXPECT_EQ(flash.Read(GetParam().readAt, static_cast<uint32_t>(GetParam().read.size())),
              GetParam().read);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SimFlashRuleTest,
    testing::Values(
        FlashOpCase{"NeverErasedTakesNothing", {{false, 0x100, 1, 7, false}}, 0x100, {0xFF}},
        FlashOpCase{"ProgrammedTakesNothingUntilErased",
                    {{true, 0, 3 * kPage},
                     {false, 0x10, 2, 7},
                     {false, 0x11, 2, 8, false},
                     {true, 0, 3 * kPage},
                     {false, 0x11, 2, 9}},
                    0x10, {0xFF, 9, 9, 0xFF}},
        // A run of erased pages split by a page programmed in its middle, then erased whole again:
        // the pages around it stay erased all along.
        FlashOpCase{"WholePagesAroundAWrittenOne",
                    {{true, 0, 3 * kPage},
                     {false, kPage, 1, 5},
                     {true, kPage, kPage},
                     {false, 0, 1, 6},
                     {false, kPage, 1, 7},
                     {false, 2 * kPage, 1, 8}},
                    kPage - 1, {0xFF, 7}},
        // Runs erased apart and then together are one erased range.
        FlashOpCase{"TouchingRunsMerge",
                    {{true, 2 * kPage, kPage},
                     {true, 0, kPage},
                     {true, kPage, kPage},
                     {false, kPage - 1, 2 * kPage + 1, 3}},
                    3 * kPage - 1, {3, 0xFF}},
        // An erase of part of a page erases only those bytes of it.
        FlashOpCase{"PartOfAPage",
                    {{true, 0, kPage},
                     {false, 0, 8, 1},
                     {true, 2, 4},
                     {false, 1, 2, 9, false},
                     {false, 2, 4, 9}},
                    0, {1, 1, 9, 9, 9, 9, 1, 1}},
        // A range that starts and ends inside pages, whole pages between: all of it takes
        // programming, and nothing of the pages it does not reach.
        FlashOpCase{"RangeFromInsideAPageToInsideAnother",
                    {{true, kPage - 2, 2 * kPage + 4},
                     {false, kPage - 2, 2 * kPage + 4, 4},
                     {false, 4 * kPage, 1, 4, false}},
                    3 * kPage, {4, 4, 0xFF}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimFlashTest, ErasingWholePagesGivesBackTheirMemory) {
    flash.Erase(0, 4 * kPage);
    ASSERT_TRUE(flash.Program(0, Bytes(4 * kPage, 0x11)));
    EXPECT_EQ(flash.PagesHeld(), 4u);
    flash.Erase(0, 4 * kPage);
    EXPECT_EQ(flash.PagesHeld(), 0u);
    EXPECT_EQ(flash.ProgrammedCount(), 0u);
    EXPECT_EQ(flash.Read(kPage, 2), (Bytes{0xFF, 0xFF}));
    EXPECT_TRUE(flash.Program(kPage, Bytes{1})) << "erased, not back to the factory's state";
}

}  // namespace
