// The controller's identity as the host keeps it between updates, and the identity handshake:
// the App_Serial words every update hands the controller, derived from the controller's own
// serial words with a table of sixteen mask words.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "image/firmware_header.h"

inline constexpr int ID_MASK_WORDS = 16;

// g_IdMaskTable: entries 0-3 and 8-15 ship with the program; 4-7 are put in by InstallMaskWords at
// the start of every update, so the complete table never sits in the binary's data as one block.
using IdMaskTable = std::array<uint32_t, ID_MASK_WORDS>;

// The table as it ships: entries 4-7 zero.
IdMaskTable ShippedIdMaskTable();
// Stores the four run-time words into entries 4-7. The same words every time.
void InstallMaskWordsIntoTable(IdMaskTable& table);
// For i = 0, 1, 2: appSerial[i] = devSerial[i] XOR table[devSerial[i] AND 15].
void DeriveAppSerialWords(const IdMaskTable& table, const uint32_t devSerial[3],
                          uint32_t appSerial[3]);

// What the host knows of the connected controller. The dialog owns one and hands it to each
// update's or query's session, which fills it in; it outlives them, so that the serial words of
// one update reach the next (a row-1 controller's verification id carries none of its own).
//
// Threads: written by the session's thread while it runs; the version words are atomic because
// the UI thread reads them for the caption and the confirmation.
struct ControllerIdentity {
    uint32_t devSerial[3] = {};  // m_DevSerial
    uint32_t appSerial[3] = {};  // m_AppSerial, derived from m_DevSerial before it goes out
    std::atomic<uint32_t> version{DEV_VERSION_PENDING};  // g_DevVersion
    std::atomic<bool> versionKnown{false};  // g_bDevVersionKnown: it answered the last query
    std::atomic<uint32_t> firmwareType{0};  // g_FirmwareType, from a verification id
    IdMaskTable maskTable = ShippedIdMaskTable();  // g_IdMaskTable

    // InstallMaskWords: entries 4-7 of the mask table, at the start of every update.
    void InstallMaskWords() { InstallMaskWordsIntoTable(maskTable); }
    // DeriveAppSerial: appSerial from devSerial with the mask table.
    void DeriveAppSerial() { DeriveAppSerialWords(maskTable, devSerial, appSerial); }
};
