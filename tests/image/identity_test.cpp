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
    InstallMaskWordsIntoTable();
    for (const DeriveCase& c : kCases) {
        SCOPED_TRACE(c.name);
        uint32_t app[3] = {};
        DeriveAppSerialWords(c.serial, app);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(app[i], c.serial[i] ^ g_IdMaskTable[c.entries[i]].load()) << "word " << i;
        }
    }
}

TEST(IdentityTest, InstallFillsEntriesFourToSevenAndIsRepeatable) {
    InstallMaskWordsIntoTable();
    uint32_t first[ID_MASK_WORDS];
    for (int i = 0; i < ID_MASK_WORDS; ++i) first[i] = g_IdMaskTable[i];
    for (int i = 4; i < 8; ++i) {
        EXPECT_NE(first[i], 0u) << "entry " << i << " installed";
    }
    InstallMaskWordsIntoTable();
    for (int i = 0; i < ID_MASK_WORDS; ++i) {
        EXPECT_EQ(g_IdMaskTable[i].load(), first[i]) << "a second install changes nothing";
    }
    // Sixteen distinct words, so that no two low-bit classes share a mask.
    for (int i = 0; i < ID_MASK_WORDS; ++i) {
        for (int j = i + 1; j < ID_MASK_WORDS; ++j) {
            EXPECT_NE(first[i], first[j]) << i << " and " << j;
        }
    }
}

}  // namespace
