// What the block tests share: pauses that are counted instead of slept, and a controller that
// answers from a script when a test needs replies the simulated row-3 controller never gives.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "session/update_timings.h"
#include "base/little_endian.h"
#include "block/block_packet.h"
#include "sim/sim_controller_model.h"

// Records every pause the logic takes, from any thread, and returns at once.
class PauseLog {
public:
    // Product pause values, with the pause replaced. `alsoDo` runs on the pausing thread at every
    // pause, before it returns.
    UpdateTimings Timings(std::function<void()> alsoDo = {}) {
        UpdateTimings timings;
        // Waiting for late answers is real time, not a pause: kept short so that silent cases
        // stay quick. 100 ms is still far past any answer the simulated controller sends.
        timings.blockSettleMs = 100;
        timings.pause = [this, alsoDo = std::move(alsoDo)](uint32_t milliseconds) {
            {
                std::lock_guard lock(m_Lock);
                m_Pauses.push_back(milliseconds);
            }
            if (alsoDo) {
                alsoDo();
            }
        };
        return timings;
    }

    std::vector<uint32_t> Taken() const {
        std::lock_guard lock(m_Lock);
        return m_Pauses;
    }

    size_t CountOf(uint32_t milliseconds) const {
        std::lock_guard lock(m_Lock);
        return static_cast<size_t>(std::count(m_Pauses.begin(), m_Pauses.end(), milliseconds));
    }

private:
    mutable std::mutex m_Lock;
    std::vector<uint32_t> m_Pauses;
};

// One input report in the block reply layout.
struct ScriptReply {
    ScriptReply(uint16_t status, uint16_t echo, std::vector<uint8_t> data = {})
        : status(status), echo(echo), data(std::move(data)) {}

    uint16_t status;
    uint16_t echo;
    std::vector<uint8_t> data;  // at most 46 bytes, behind the reserved bytes
    uint8_t lead = 0;
    uint8_t marker = BLOCK_MARKER;

    std::vector<uint8_t> Report() const {
        std::vector<uint8_t> report(1 + BLOCK_REPLY_SIZE, 0);
        report[1 + BLOCK_REPLY_LEAD] = lead;
        report[1 + BLOCK_REPLY_MARKER] = marker;
        StoreLe16(&report[1 + BLOCK_REPLY_STATUS], status);
        StoreLe16(&report[1 + BLOCK_REPLY_ECHO], echo);
        std::copy_n(data.begin(), std::min<size_t>(data.size(), BLOCK_MAX_DATA),
                    report.begin() + 1 + BLOCK_REPLY_DATA);
        return report;
    }
};

// Answers the n-th output report with the n-th list of replies (an empty list: silence); once
// the script is used up it stays silent.
class ScriptedBlockDevice : public ISimControllerModel {
public:
    explicit ScriptedBlockDevice(std::vector<std::vector<ScriptReply>> answers)
        : m_Answers(answers.begin(), answers.end()) {}

    // The same replies to every output report.
    static std::vector<std::vector<ScriptReply>> Always(std::vector<ScriptReply> replies,
                                                        size_t requests = 64) {
        return std::vector<std::vector<ScriptReply>>(requests, std::move(replies));
    }

    void OnOutputReport(const std::vector<uint8_t>& /*report*/, SimReplies& replies) override {
        std::lock_guard lock(m_Lock);
        if (m_Answers.empty()) {
            return;
        }
        for (const ScriptReply& reply : m_Answers.front()) {
            replies.Reply(reply.Report());
        }
        m_Answers.pop_front();
    }

private:
    std::mutex m_Lock;
    std::deque<std::vector<ScriptReply>> m_Answers;
};

// The fields of a request as it went out on the wire ([0x00][packet]).
struct WireRequest {
    uint16_t command = 0;
    uint16_t parameter = 0;
    uint32_t length = 0;
    uint32_t total = 0;
    uint32_t address = 0;

    static WireRequest From(const std::vector<uint8_t>& report) {
        const uint8_t* packet = report.data() + 1;
        return {LoadLe16(packet + BLOCK_PACKET_COMMAND), LoadLe16(packet + BLOCK_PACKET_PARAMETER),
                LoadLe32(packet + BLOCK_PACKET_LENGTH), LoadLe32(packet + BLOCK_PACKET_TOTAL),
                LoadLe32(packet + BLOCK_PACKET_ADDRESS)};
    }

    friend bool operator==(const WireRequest&, const WireRequest&) = default;
};
