#include "sim/sim_block_model.h"

#include <algorithm>
#include <utility>

#include "base/little_endian.h"

namespace {

// The wire layout, spelled out here rather than taken from the host's code, so that the two
// sides are written apart and a test of one against the other can catch a mistake in either.
constexpr uint8_t kReportId = 0x00;
constexpr size_t kPacketSize = 64;
constexpr size_t kRequestHeader = 17;  // marker, command, parameter, length, total, address
constexpr uint8_t kMarker = 5;
constexpr uint32_t kMaxData = 46;
constexpr uint32_t kHighArea = 0x80000000;

constexpr uint16_t kWrite = 2;
constexpr uint16_t kWriteData = 3;
constexpr uint16_t kStart = 4;
constexpr uint16_t kFinish = 7;
constexpr uint16_t kReadInfo = 0xC0;

constexpr uint16_t kStatusDone = 0;
constexpr uint16_t kStatusBusy = 16;

std::vector<uint8_t> Reply(uint16_t status, uint16_t echo, const std::vector<uint8_t>& data = {}) {
    std::vector<uint8_t> report(1 + kPacketSize, 0);
    report[0] = kReportId;
    uint8_t* reply = &report[1];
    reply[1] = kMarker;
    StoreLe16(reply + 2, status);
    StoreLe16(reply + 4, echo);
    std::copy_n(data.begin(), std::min<size_t>(data.size(), kMaxData), reply + 18);
    return report;
}

std::vector<uint8_t> RecordBytes(const SimBlockRecord& record) {
    std::vector<uint8_t> bytes(kMaxData, 0);
    StoreLe32(&bytes[4], record.version);
    for (size_t i = 0; i < 3; ++i) {
        StoreLe32(&bytes[8 + 4 * i], record.serial[i]);
    }
    StoreLe32(&bytes[36], record.serialAddr);
    StoreLe32(&bytes[40], record.versionAddr);
    StoreLe16(&bytes[44], record.revision);
    return bytes;
}

bool DecodeRequest(const std::vector<uint8_t>& report, SimBlockRequest& request) {
    if (report.size() < 1 + kRequestHeader || report[0] != kReportId || report[1] != kMarker) {
        return false;
    }
    const uint8_t* packet = &report[1];
    request.command = LoadLe16(packet + 1);
    request.parameter = LoadLe16(packet + 3);
    request.length = LoadLe32(packet + 5);
    request.total = LoadLe32(packet + 9);
    request.address = LoadLe32(packet + 13);
    const size_t available = report.size() - 1 - kRequestHeader;
    const size_t count = std::min<size_t>({request.length, kMaxData, available});
    request.data.assign(packet + kRequestHeader, packet + kRequestHeader + count);
    return true;
}

}  // namespace

CSimBlockModel::CSimBlockModel(SimBlockSettings settings) : m_Settings(std::move(settings)) {}

std::shared_ptr<CSimBlockModel> CSimBlockModel::Attach(CSimController& controller,
                                                       const SimBlockSettings& settings) {
    auto model = std::make_shared<CSimBlockModel>(settings);
    controller.SetReplyDelayMs(settings.latencyMs);
    controller.SetModel(model);
    return model;
}

void CSimBlockModel::SetSettings(const SimBlockSettings& settings) {
    std::lock_guard lock(m_Lock);
    m_Settings = settings;
    m_OutputReports = 0;
    m_DataWrites = 0;
    m_BusyGiven = 0;
}

SimBlockSettings CSimBlockModel::Settings() const {
    std::lock_guard lock(m_Lock);
    return m_Settings;
}

SimBlockState CSimBlockModel::State() const {
    std::lock_guard lock(m_Lock);
    return m_State;
}

std::vector<uint8_t> CSimBlockModel::FlashBytes(uint32_t address, uint32_t count) const {
    std::lock_guard lock(m_Lock);
    std::vector<uint8_t> bytes(count, 0xFF);
    for (uint32_t i = 0; i < count; ++i) {
        const auto stored = m_Flash.find(address + i);
        if (stored != m_Flash.end()) {
            bytes[i] = stored->second;
        }
    }
    return bytes;
}

size_t CSimBlockModel::FlashByteCount() const {
    std::lock_guard lock(m_Lock);
    return m_Flash.size();
}

void CSimBlockModel::OnOutputReport(const std::vector<uint8_t>& report, SimReplies& replies) {
    std::lock_guard lock(m_Lock);
    ++m_OutputReports;
    const bool unplugNow = m_Settings.unplugAfter != 0 && m_OutputReports == m_Settings.unplugAfter;
    SimBlockRequest request;
    if (!DecodeRequest(report, request)) {
        ++m_State.rejectedReports;
    } else {
        m_State.requests.push_back(request);
        const bool ignored =
            m_Settings.silentCommand != 0 && request.command == m_Settings.silentCommand;
        if (!unplugNow && !ignored) {
            CarryOutLocked(request, replies);
        }
        m_LastCommand = request.command;
    }
    if (unplugNow) {
        replies.UnplugAfterThisReport();
    }
}

void CSimBlockModel::CarryOutLocked(const SimBlockRequest& request, SimReplies& replies) {
    const bool stale =
        m_Settings.staleEchoCommand != 0 && request.command == m_Settings.staleEchoCommand;
    const uint16_t echo = stale ? m_LastCommand : request.command;
    switch (request.command) {
        case kReadInfo: {
            // The host's retry carries neither length nor address: it asks again for what it
            // asked for last.
            if (request.length != 0) {
                m_LastInfoRecord = (request.address & kHighArea) != 0 ? 1 : 0;
            }
            const SimBlockRecord& record =
                m_Settings.records[static_cast<size_t>(m_LastInfoRecord)];
            if (!record.silent) {
                replies.Reply(Reply(kStatusDone, echo, RecordBytes(record)));
            }
            return;
        }
        case kStart:
            if (m_BusyGiven < m_Settings.busyCount) {
                ++m_BusyGiven;
                ++m_State.busyReplies;
                replies.Reply(Reply(kStatusBusy, echo));
                return;
            }
            replies.Reply(Reply(kStatusDone, echo));
            return;
        case kWriteData: {
            ++m_DataWrites;
            const uint32_t first = m_Settings.refuseBlock;
            if (first != 0 && m_DataWrites >= first &&
                m_DataWrites - first < m_Settings.refuseTimes) {
                ++m_State.refusedWrites;
                replies.Reply(Reply(SIM_BLOCK_STATUS_REFUSED, echo));
                return;
            }
            StoreLocked(request.address, request.data);
            replies.Reply(Reply(kStatusDone, echo));
            return;
        }
        case kWrite:
            StoreLocked(request.address, request.data);
            replies.Reply(Reply(kStatusDone, echo));
            return;
        case kFinish:
            if (!m_Settings.noFinish) {
                replies.Reply(Reply(kStatusDone, echo));
            }
            return;
        default:
            replies.Reply(Reply(SIM_BLOCK_STATUS_REFUSED, echo));
            return;
    }
}

void CSimBlockModel::StoreLocked(uint32_t address, const std::vector<uint8_t>& data) {
    for (size_t i = 0; i < data.size(); ++i) {
        m_Flash[address + static_cast<uint32_t>(i)] = data[i];
    }
}
