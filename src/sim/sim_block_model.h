// The simulated controller of table row 3: it speaks the block protocol in real wire bytes, keeps
// a flash that stores what it was told to write, and can be made to misbehave.
//
// Every request is an output report [0x00][64-byte packet]; every answer is one input report
// [0x00][64 bytes]: lead byte 0, marker 5, u16 status, u16 echo of the command answered, 12
// reserved bytes, 46 data bytes. What it answers:
//   information request (0xC0)  status 0 and the record of the area that bit 31 of the address
//                               selects; a request without a length (the host's retry) gets the
//                               record last asked for
//   start (4)                   status 16 (busy) for the first busyCount starts, then 0
//   image data write (3)        0, and the data stored at its address; or status
//                               SIM_BLOCK_STATUS_REFUSED, nothing stored, for a refused write
//   write (2)                   0, and the data stored at its address
//   finish (7)                  0
//   any other command           SIM_BLOCK_STATUS_REFUSED
// Reports that are no request (another report ID, too short, marker not 5) get no answer.
//
// The flash is one 32-bit address space in which bit 31 selects the second area, as the host's
// addresses carry it. Bytes never written read as 0xFF.
//
// The answers leave after the controller's reply delay (SimReplies::Reply); Attach sets that from
// the settings' latency.
//
// Threads: OnOutputReport runs on the writer's thread; settings, state and flash may be set and
// read from any other thread at the same time.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/sim_controller.h"
#include "sim/sim_controller_model.h"

inline constexpr uint16_t SIM_BLOCK_STATUS_REFUSED = 1;

// One information record as the controller reports it.
struct SimBlockRecord {
    uint32_t version = 100;  // FwVersion: low 16 bits version x 100, high 16 bits beta: 1.00
    std::array<uint32_t, 3> serial = {0x3C5A0001, 0x3C5A0002, 0x3C5A0003};
    uint32_t serialAddr = 0x0000F000;   // receives App_Serial
    uint32_t versionAddr = 0x0000F010;  // receives the committed version word
    uint16_t revision = 1;
    bool silent = false;  // requests for this record, retries included, go unanswered
};

// What the controller answers and how it misbehaves. A plain struct so a command line can fill
// it. Counts start again when settings are set.
struct SimBlockSettings {
    // [0] is read with address 0, [1] with address 0x80000000.
    std::array<SimBlockRecord, 2> records = {SimBlockRecord{},
                                             SimBlockRecord{.versionAddr = 0x0000F020}};
    uint32_t busyCount = 0;  // starts answered busy before one is accepted
    // Image-data writes refuseBlock to refuseBlock + refuseTimes - 1 (1-based, counted over every
    // image-data write, repeats included) are refused. Since the host repeats a refused block, this
    // refuses block K (when the blocks before it went through at once) refuseTimes times. 0: none.
    uint32_t refuseBlock = 0;
    uint32_t refuseTimes = 0;
    // Requests with this command are ignored: neither carried out nor answered. 0: none.
    uint16_t silentCommand = 0;
    bool noFinish = false;  // the finish request is never answered
    // The controller drops off the bus as it takes output report N (1-based); that report is
    // neither carried out nor answered. 0: never.
    uint32_t unplugAfter = 0;
    // Requests with this command are carried out, but the answer names the command the controller
    // was sent before (0 before any), as a controller that lags one reply behind. 0: none.
    uint16_t staleEchoCommand = 0;
    uint32_t latencyMs = 0;  // the controller's reply delay, applied by Attach
};

// One request as the controller took it.
struct SimBlockRequest {
    uint16_t command = 0;
    uint16_t parameter = 0;
    uint32_t length = 0;  // the length field as sent
    uint32_t total = 0;
    uint32_t address = 0;
    std::vector<uint8_t> data;  // min(length, 46) bytes from the data field

    friend bool operator==(const SimBlockRequest&, const SimBlockRequest&) = default;
};

struct SimBlockState {
    std::vector<SimBlockRequest> requests;  // every request taken, in order, answered or not
    uint32_t rejectedReports = 0;           // output reports that were no request
    uint32_t busyReplies = 0;
    uint32_t refusedWrites = 0;
};

class CSimBlockModel : public ISimControllerModel {
public:
    explicit CSimBlockModel(SimBlockSettings settings = {});

    // Makes a model, sets it on the controller and the controller's reply delay to the latency.
    static std::shared_ptr<CSimBlockModel> Attach(CSimController& controller,
                                                  const SimBlockSettings& settings = {});

    void OnOutputReport(const std::vector<uint8_t>& report, SimReplies& replies) override;

    // Takes effect from the next output report; the fault counts start again.
    void SetSettings(const SimBlockSettings& settings);
    SimBlockSettings Settings() const;

    // Copies, taken between two output reports.
    SimBlockState State() const;
    std::vector<uint8_t> FlashBytes(uint32_t address, uint32_t count) const;
    size_t FlashByteCount() const;  // bytes written at least once

private:
    // Both run under m_Lock.
    void CarryOutLocked(const SimBlockRequest& request, SimReplies& replies);
    void StoreLocked(uint32_t address, const std::vector<uint8_t>& data);

    mutable std::mutex m_Lock;
    SimBlockSettings m_Settings;
    SimBlockState m_State;
    std::map<uint32_t, uint8_t> m_Flash;
    uint32_t m_OutputReports = 0;  // since the settings were set
    uint32_t m_DataWrites = 0;     // since the settings were set
    uint32_t m_BusyGiven = 0;      // since the settings were set
    uint16_t m_LastCommand = 0;
    int m_LastInfoRecord = 0;
};
