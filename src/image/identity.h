// The identity handshake: the App_Serial words every update hands the controller, derived from
// the controller's own serial words with a table of sixteen mask words.
#pragma once

#include <atomic>
#include <cstdint>

inline constexpr int ID_MASK_WORDS = 16;

// Entries 0-3 and 8-15 ship with the program; 4-7 are put in by InstallMaskWords at the start of
// every update, so the complete table never sits in the binary's data as one block.
extern std::atomic<uint32_t> g_IdMaskTable[ID_MASK_WORDS];

// Stores the four run-time words into entries 4-7. The same words every time.
void InstallMaskWordsIntoTable();

// For i = 0, 1, 2: appSerial[i] = devSerial[i] XOR g_IdMaskTable[devSerial[i] AND 15].
void DeriveAppSerialWords(const uint32_t devSerial[3], uint32_t appSerial[3]);
