// The simulated controller of table row 3: it speaks the block protocol in real wire bytes, keeps
// a flash that behaves as real flash does, checks what a real controller checks, and can be made
// to misbehave. It must never be kinder than a real controller: a host that passes against it
// should pass against the hardware.
//
// Every request is an output report [0x00][64-byte packet]; every answer is one input report
// [0x00][64 bytes]: lead byte 0, marker 5, u16 status, u16 echo of the command answered, 12
// reserved bytes, 46 data bytes; read and written with the controller's own codec
// (sim_block_codec.h), never the host's. Bit 31 of an address selects the area (0: the low area,
// 1: the area addressed with bit 31 set); the low 31 bits are the offset inside it. What it
// answers:
//   information request (0xC0)  status 0 and the record of the area that bit 31 of the request's
//                               address selects, whatever its length fields say
//   start (4)                   erases [address, address + total) of the area to 0xFF and makes it
//                               the area's started range, beginning a new section record; erases
//                               the area's identity words too (see below); status
//                               0, or 16 (busy) while the erase takes eraseMs: every request that
//                               arrives while erasing is answered busy with its own echo and is
//                               not carried out, and the start sent again for the same range
//                               after the erase is acknowledged without erasing again. Refused
//                               when the range does not fit in the area.
//   image data write (3)        1 to 46 bytes, programmed only inside the area's started range and
//                               only over bytes not programmed since the erase; else refused,
//                               nothing stored
//   write (2)                   App_Serial: 12 bytes to record 0's SerialAddr, in the area of the
//                               address's bit 31, after a start in that area, equal to the words
//                               derived from record 0's serial; commit: 4 bytes to the VersionAddr
//                               of the area's record after an accepted App_Serial for the area's
//                               latest section, storing its version word. Both are programmed
//                               into the flash as image data is (below). Anything else refused.
//   finish (7)                  0, and the update counts as finished
//   any other command           SIM_BLOCK_STATUS_REFUSED
// Reports that are no request (another report ID, too short, marker not 5) get no answer.
//
// The identity words, App_Serial (12 bytes at SerialAddr) and the committed version word (4
// bytes at the area's VersionAddr), live in the area's flash and are held to its rule like any
// other byte: they are programmed only over bytes erased and not programmed since, else the write
// is refused, nothing is stored, and the section's appSerialAccepted or committedVersion stays as
// it was. A start erases them besides its range, as a controller invalidates its committed
// version when a new image starts, so that a half-written image is never taken as committed; it
// is also what lets a second update sign and commit again. What follows, as on real hardware: an
// image whose data covers SerialAddr or VersionAddr ends with App_Serial or the commit refused,
// and App_Serial or a commit sent a second time (its answer lost, the host asking again) is
// refused, its bytes being programmed already. Identity words that lie outside the area (see
// flashSize) cannot be programmed at all.
//
// The answers leave after the controller's reply delay (SimReplies::Reply); Attach sets that from
// the settings' latency.
//
// Threads: OnOutputReport runs on the writer's thread; settings, state and flash may be set and
// read from any other thread at the same time.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "sim/sim_block_codec.h"
#include "sim/sim_controller.h"
#include "sim/sim_controller_model.h"
#include "sim/sim_fault_plan.h"
#include "sim/sim_flash.h"
#include "sim/sim_image_check.h"

inline constexpr uint32_t SIM_BLOCK_AREA_BIT = 0x80000000;
// Bytes per area by default: every offset the low 31 bits of an address can name, so that images
// start where real controllers put them (0x08000000, 0x08004000, ...). The flash holds bytes only
// for what was written (sim_flash.h), so the size costs nothing.
inline constexpr uint32_t SIM_BLOCK_FLASH_SIZE = SIM_BLOCK_AREA_BIT;
// Requests State() lists, the most recent ones; requestCount counts them all. About 130 bytes
// each; the tests that read them read a few hundred, and a 1 MiB image sends 23000.
inline constexpr size_t SIM_BLOCK_REQUESTS_KEPT = 1024;

// One information record as the controller reports it.
struct SimBlockRecord {
    uint32_t version = 100;  // FwVersion: low 16 bits version x 100, high 16 bits beta: 1.00
    std::array<uint32_t, 3> serial = {0x3C5A0001, 0x3C5A0002, 0x3C5A0003};
    // Near the top of the offset space, far from where images go (0 to a few MiB, and from
    // 0x08000000 on), so that an image does not cover them unless a test sets them so.
    uint32_t serialAddr = 0x7FFFF000;   // receives App_Serial
    uint32_t versionAddr = 0x7FFFF010;  // receives the committed version word
    uint16_t revision = 1;
    bool silent = false;  // requests for this record, retries included, go unanswered
};

// What the controller answers and how it misbehaves. A plain struct so a command line can fill
// it. Counts start again when settings are set.
struct SimBlockSettings {
    // [0] is read with address 0, [1] with address 0x80000000.
    std::array<SimBlockRecord, 2> records = {SimBlockRecord{},
                                             SimBlockRecord{.versionAddr = 0x7FFFF020}};
    uint32_t busyCount = 0;  // starts answered busy (and not carried out) before one is taken
    // Image-data writes refuseBlock to refuseBlock + refuseTimes - 1 (1-based, counted over every
    // image-data write, repeats included) are refused. Since the host repeats a refused block, this
    // refuses block K (when the blocks before it went through at once) refuseTimes times. 0: none.
    uint32_t refuseBlock = 0;
    uint32_t refuseTimes = 0;
    // Requests with this command are ignored: neither carried out nor answered. 0: none.
    uint16_t silentCommand = 0;
    bool noFinish = false;  // the finish request is carried out but never answered
    // The controller drops off the bus as it takes output report N (1-based); that report is
    // neither carried out nor answered. 0: never.
    uint32_t unplugAfter = 0;
    // Requests with this command are carried out, but the answer names the command the controller
    // was sent before (0 before any), as a controller that lags one reply behind. 0: none.
    uint16_t staleEchoCommand = 0;
    uint32_t latencyMs = 0;  // the controller's reply delay, applied by Attach
    uint32_t eraseMs = 0;    // how long a start's erase keeps the controller busy; 0: no time
    // Bytes in each of the two areas: offsets from flashSize on are outside, for image data and
    // identity words alike.
    uint32_t flashSize = SIM_BLOCK_FLASH_SIZE;
    // Faults aimed at chosen requests; steps are named from SIM_BLOCK_STEPS.
    std::vector<SimFault> faults;
};

// One start the controller carried out, and what followed it in that area.
struct SimBlockSection {
    int area = 0;                  // 0: the low area, 1: the area addressed with bit 31
    uint32_t address = 0;          // offset of the started range inside the area
    uint32_t total = 0;            // bytes in the started range
    uint32_t bytesProgrammed = 0;  // image data programmed into it
    bool appSerialAccepted = false;
    std::optional<uint32_t> committedVersion;  // the latest accepted commit's word

    friend bool operator==(const SimBlockSection&, const SimBlockSection&) = default;
};

struct SimBlockState {
    // The most recent SIM_BLOCK_REQUESTS_KEPT requests taken, in order, answered or not.
    std::vector<SimBlockRequest> requests;
    uint64_t requestCount = 0;     // every request taken since the model was made
    uint32_t rejectedReports = 0;  // output reports that were no request
    uint32_t busyReplies = 0;
    uint32_t refusedWrites = 0;    // writes (commands 2 and 3) answered refused, for any reason
    std::vector<SimBlockSection> sections;  // in the order they were started
    // A finish was carried out after the last start and the last commit carried out.
    bool finished = false;
};

class CSimBlockModel : public ISimControllerModel {
public:
    explicit CSimBlockModel(SimBlockSettings settings = {});

    // Makes a model, sets it on the controller and the controller's reply delay to the latency.
    static std::shared_ptr<CSimBlockModel> Attach(CSimController& controller,
                                                  const SimBlockSettings& settings = {});

    void OnOutputReport(const std::vector<uint8_t>& report, SimReplies& replies) override;

    // Takes effect from the next output report; the fault counts start again. The flash keeps its
    // size from when the model was made.
    void SetSettings(const SimBlockSettings& settings);
    SimBlockSettings Settings() const;

    // The time the model reads to tell whether an erase is over; steady_clock::now by default.
    // A test steps its own clock instead of waiting for an erase to end.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    void SetClock(Clock now);

    // Copies, taken between two output reports.
    SimBlockState State() const;
    // `count` bytes from `address` (bit 31 selects the area); 0xFF where nothing was stored.
    std::vector<uint8_t> FlashBytes(uint32_t address, uint32_t count) const;
    size_t FlashByteCount() const;  // image bytes programmed since their erase, both areas

    // Whether the flash holds `image` as the block protocol writes it, see sim_image_check.h.
    SimImageCheck CheckImage(std::span<const uint8_t> image) const;

    // The App_Serial words the controller accepts from a host, derived from `serial` with the
    // controller's own mask table.
    static std::array<uint32_t, 3> ExpectedAppSerial(const std::array<uint32_t, 3>& serial);

private:
    // An erase that was answered busy: the start sent again for its range after it is done is
    // acknowledged without erasing again.
    struct PendingErase {
        int area = 0;
        uint32_t address = 0;
        uint32_t total = 0;
    };

    // All run under m_Lock.
    void CarryOutLocked(const SimBlockRequest& request, uint16_t echo, SimReplies& replies);
    void StartLocked(const SimBlockRequest& request, uint16_t echo, SimReplies& replies);
    void ProgramLocked(const SimBlockRequest& request, uint16_t echo, SimReplies& replies);
    void WriteLocked(const SimBlockRequest& request, uint16_t echo, SimReplies& replies);
    void RefuseLocked(const SimBlockRequest& request, uint16_t echo, SimReplies& replies);
    void EraseIdentityWordsLocked(int area);
    const char* StepOfLocked(const SimBlockRequest& request) const;
    SimBlockSection* LatestSectionLocked(int area);

    mutable std::mutex m_Lock;
    SimBlockSettings m_Settings;
    SimBlockState m_State;  // requests kept apart in m_Requests
    std::deque<SimBlockRequest> m_Requests;
    std::array<CSimFlashArea, 2> m_Flash;
    // Index into m_State.sections of each area's latest section; -1 before any start there.
    std::array<long, 2> m_LatestSection = {-1, -1};
    std::chrono::steady_clock::time_point m_ErasingUntil{};
    std::optional<PendingErase> m_PendingErase;
    CSimFaultPlan m_Plan;
    Clock m_Now = [] { return std::chrono::steady_clock::now(); };
    uint32_t m_OutputReports = 0;  // since the settings were set
    uint32_t m_DataWrites = 0;     // since the settings were set
    uint32_t m_BusyGiven = 0;      // since the settings were set
    uint16_t m_LastCommand = 0;
};
