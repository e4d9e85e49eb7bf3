#include "image/identity.h"

namespace {

// Entries 4 to 7 are placeholders until InstallMaskWordsIntoTable runs; no derivation precedes it.
constexpr IdMaskTable kShippedMaskWords = {
    0x9C3B61E4, 0x27F0D85A, 0xE4A1573C, 0x6B8D2F90,  // 0-3
    0x00000000, 0x00000000, 0x00000000, 0x00000000,  // 4-7, installed at run time
    0x3F6A9D17, 0xC25E04B8, 0x81D7F36E, 0x4A0C9B25,  // 8-11
    0xF7395E82, 0x18B6C4D9, 0xAD42713F, 0x56E0A8C1,  // 12-15
};

// The four run-time words for entries 4 to 7.
constexpr uint32_t kInstalledMaskWords[4] = {0x5E1D0A93, 0xB4C27F61, 0x0D9E36C8, 0x73A8E25F};

}  // namespace

IdMaskTable ShippedIdMaskTable() { return kShippedMaskWords; }

void InstallMaskWordsIntoTable(IdMaskTable& table) {
    for (int i = 0; i < 4; ++i) {
        table[4 + i] = kInstalledMaskWords[i];
    }
}

void DeriveAppSerialWords(const IdMaskTable& table, const uint32_t devSerial[3],
                          uint32_t appSerial[3]) {
    for (int i = 0; i < 3; ++i) {
        const uint32_t s = devSerial[i];
        appSerial[i] = s ^ table[s & 15];
    }
}
