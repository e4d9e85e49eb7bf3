// App_Serial derivation: each serial word is masked with the table entry its low four bits pick.
#include "image/identity.h"

#include <gtest/gtest.h>

namespace {

struct DeriveCase {
    const char* name;
    uint32_t serial[3];
    int entries[3];  // the table entry each word must be masked with
};

const DeriveCase kCases[] = {
    {"LowBitsFifteenAndZero", {0x1234567F, 0xABCDEF00, 0x0000000F}, {15, 0, 15}},
    {"AllZeroGivesEntryZero", {0, 0, 0}, {0, 0, 0}},
    {"SameLowBitsSameEntry", {0x00000105, 0xFFFF0005, 0x80000005}, {5, 5, 5}},
    {"RunTimeEntries", {4, 5, 7}, {4, 5, 7}},
};

TEST(IdentityTest, DerivesWithTheEntryOfTheLowFourBits) {
    IdMaskTable table = ShippedIdMaskTable();
    InstallMaskWordsIntoTable(table);
    for (const DeriveCase& c : kCases) {
        SCOPED_TRACE(c.name);
        uint32_t app[3] = {};
        DeriveAppSerialWords(table, c.serial, app);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(app[i], c.serial[i] ^ table[c.entries[i]]) << "word " << i;
        }
    }
}

TEST(IdentityTest, InstallFillsEntriesFourToSevenAndIsRepeatable) {
    const IdMaskTable shipped = ShippedIdMaskTable();
    for (int i = 4; i < 8; ++i) {
        EXPECT_EQ(shipped[i], 0u) << "entry " << i << " does not ship with the program";
    }
    IdMaskTable table = shipped;
    InstallMaskWordsIntoTable(table);
    const IdMaskTable first = table;
    for (int i = 0; i < ID_MASK_WORDS; ++i) {
        if (i >= 4 && i < 8) {
            EXPECT_NE(first[i], 0u) << "entry " << i << " installed";
        } else {
            EXPECT_EQ(first[i], shipped[i]) << "entry " << i << " kept";
        }
    }
    InstallMaskWordsIntoTable(table);
    for (int i = 0; i < ID_MASK_WORDS; ++i) {
        EXPECT_EQ(table[i], first[i]) << "a second install changes nothing";
    }
    // Sixteen distinct words, so that no two low-bit classes share a mask.
    for (int i = 0; i < ID_MASK_WORDS; ++i) {
        for (int j = i + 1; j < ID_MASK_WORDS; ++j) {
            EXPECT_NE(first[i], first[j]) << i << " and " << j;
        }
    }
}

}  // namespace
