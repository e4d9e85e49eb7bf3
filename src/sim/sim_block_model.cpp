/*
 * Plays the row 3 controller: each output report is decoded, matched against the configured
 * faults, carried out on two simulated flash areas and answered. An update runs per area as start
 * (erase), data blocks, the App_Serial words and the version commit, then one finish for the
 * controller; each start opens a section record that later writes are checked against. CheckImage
 * afterwards compares flash and records with an image file. One lock guards the settings, flash
 * and records; methods ending in Locked expect the caller to hold it.
 */
#include "sim/sim_block_model.h"

#include <algorithm>
#include <utility>

#include "base/little_endian.h"

namespace {

constexpr uint32_t kOffsetMask = ~SIM_BLOCK_AREA_BIT;
constexpr uint32_t kAppSerialSize = 12;
constexpr uint32_t kCommitSize = 4;

// The controller's own copy of the identity mask words, as its firmware holds them.
constexpr uint32_t kMaskWords[16] = {
    0x9C3B61E4, 0x27F0D85A, 0xE4A1573C, 0x6B8D2F90, 0x5E1D0A93, 0xB4C27F61, 0x0D9E36C8, 0x73A8E25F,
    0x3F6A9D17, 0xC25E04B8, 0x81D7F36E, 0x4A0C9B25, 0xF7395E82, 0x18B6C4D9, 0xAD42713F, 0x56E0A8C1,
};

std::vector<uint8_t> RecordBytes(const SimBlockRecord& record) {
    return SimBlockInfoRecord(record.version, record.serial, record.serialAddr, record.versionAddr,
                              record.revision);
}

// The result indexes the flash areas, the identity records and the latest sections alike, so an
// address with bit 31 set means index 1 in all three.
int AreaOf(uint32_t address) { return (address & SIM_BLOCK_AREA_BIT) != 0 ? 1 : 0; }

}  // namespace

// The flash areas and the fault plan are built from m_Settings and not from the moved-from
// parameter, so m_Settings has to be declared ahead of them in the class.
CSimBlockModel::CSimBlockModel(SimBlockSettings settings)
    : m_Settings(std::move(settings)),
      m_Flash{CSimFlashArea(m_Settings.flashSize), CSimFlashArea(m_Settings.flashSize)},
      m_Plan(m_Settings.faults) {}

std::shared_ptr<CSimBlockModel> CSimBlockModel::Attach(CSimController& controller,
                                                       const SimBlockSettings& settings) {
    auto model = std::make_shared<CSimBlockModel>(settings);
    controller.SetReplyDelayMs(settings.latencyMs);
    controller.SetModel(model);
    return model;
}

std::array<uint32_t, 3> CSimBlockModel::ExpectedAppSerial(const std::array<uint32_t, 3>& serial) {
    std::array<uint32_t, 3> words{};
    for (size_t i = 0; i < 3; ++i) {
        // The low four bits of each serial word pick its mask: 0x00000012 picks entry 2,
        // 0xE4A1573C, and gives 0xE4A1572E.
        words[i] = serial[i] ^ kMaskWords[serial[i] & 15];
    }
    return words;
}

// Restarts the counters that the fault settings count by, so "after N reports" is measured from
// this call. Flash contents, section records and an erase still running carry over.
void CSimBlockModel::SetSettings(const SimBlockSettings& settings) {
    std::lock_guard lock(m_Lock);
    m_Settings = settings;
    m_Plan = CSimFaultPlan(settings.faults);
    m_OutputReports = 0;
    m_DataWrites = 0;
    m_BusyGiven = 0;
}

void CSimBlockModel::SetClock(Clock now) {
    std::lock_guard lock(m_Lock);
    m_Now = std::move(now);
}

SimBlockSettings CSimBlockModel::Settings() const {
    std::lock_guard lock(m_Lock);
    return m_Settings;
}

SimBlockState CSimBlockModel::State() const {
    std::lock_guard lock(m_Lock);
    SimBlockState state = m_State;
    // The kept requests live in a queue of their own and are copied into the snapshot only here.
    state.requests.assign(m_Requests.begin(), m_Requests.end());
    return state;
}

std::vector<uint8_t> CSimBlockModel::FlashBytes(uint32_t address, uint32_t count) const {
    std::lock_guard lock(m_Lock);
    return m_Flash[static_cast<size_t>(AreaOf(address))].Read(address & kOffsetMask, count);
}

size_t CSimBlockModel::FlashByteCount() const {
    std::lock_guard lock(m_Lock);
    return m_Flash[0].ProgrammedCount() + m_Flash[1].ProgrammedCount();
}

void CSimBlockModel::OnOutputReport(const std::vector<uint8_t>& report, SimReplies& replies) {
    std::lock_guard lock(m_Lock);
    ++m_OutputReports;
    // Reports that do not decode count towards unplugAfter too; 0 turns the setting off.
    const bool unplugNow = m_Settings.unplugAfter != 0 && m_OutputReports == m_Settings.unplugAfter;
    const std::optional<SimBlockRequest> decoded = SimDecodeBlockRequest(report);
    if (!decoded) {
        ++m_State.rejectedReports;
        if (unplugNow) {
            replies.UnplugAfterThisReport();
        }
        return;
    }
    const SimBlockRequest& request = *decoded;
    // Only the newest requests are kept, while requestCount goes on counting all that decoded.
    if (m_Requests.size() == SIM_BLOCK_REQUESTS_KEPT) {
        m_Requests.pop_front();
    }
    m_Requests.push_back(request);
    ++m_State.requestCount;

    const SimFaultAction action = m_Plan.Take(StepOfLocked(request));
    // Exchanged ahead of the early returns below, so a request that gets no answer still counts as
    // the previous command for a stale echo.
    const uint16_t lastCommand = std::exchange(m_LastCommand, request.command);
    // The faults are tried from the strongest down: an unplug wins over a stall, and a stall over
    // silence. In all three cases the request is recorded but not carried out, so flash and
    // sections stay as they were.
    if (unplugNow || action.unplug) {
        replies.UnplugAfterThisReport();
        return;
    }
    if (action.stall) {
        replies.StallFromThisReport();
        return;
    }
    if (action.silent ||
        (m_Settings.silentCommand != 0 && request.command == m_Settings.silentCommand)) {
        return;
    }
    const bool stale =
        m_Settings.staleEchoCommand != 0 && request.command == m_Settings.staleEchoCommand;
    // A stale echo names the request before this one. With staleEchoCommand 3, a data write right
    // after a start is answered with echo 4; a data write after another data write still echoes 3.
    const uint16_t echo = stale ? lastCommand : request.command;
    // Answers are collected apart from the caller's replies, so that ApplySimFaultAction gets them
    // together with the fault action at the end.
    SimReplies made(replies.Row(), replies.ReportMode(), replies.ReplyDelayMs());
    if (action.refuse) {
        RefuseLocked(request, echo, made);
    } else if (m_Now() < m_ErasingUntil) {
        // An erasing controller does nothing else; it says so to every request.
        ++m_State.busyReplies;
        made.Reply(SimBlockReplyReport(SIM_BLOCK_STATUS_BUSY, echo));
    } else {
        // Any other command carried out after the erase ends drops the pending erase, so a later
        // start for the same range erases again. A start is left for StartLocked to compare.
        if (request.command != SIM_BLOCK_CMD_START) {
            m_PendingErase.reset();
        }
        CarryOutLocked(request, echo, made);
    }
    ApplySimFaultAction(action, made,
                        SimBlockReplyReport(SIM_BLOCK_STATUS_DONE, SIM_BLOCK_CMD_START), replies);
}

// The name returned is both the key for the fault plan and what WriteLocked goes by. A plain write
// counts as a step only if both its length and its offset fit: 12 bytes at the first record's
// SerialAddr, in either area, or 4 bytes at the VersionAddr of the area's own record. An empty
// name means no known step, and WriteLocked refuses such a write.
const char* CSimBlockModel::StepOfLocked(const SimBlockRequest& request) const {
    const uint32_t offset = request.address & kOffsetMask;
    switch (request.command) {
        case SIM_BLOCK_CMD_READ_INFO:
            return "info";
        case SIM_BLOCK_CMD_START:
            return "start";
        case SIM_BLOCK_CMD_WRITE_DATA:
            return "block";
        case SIM_BLOCK_CMD_FINISH:
            return "finish";
        case SIM_BLOCK_CMD_WRITE:
            if (request.length == kAppSerialSize &&
                offset == (m_Settings.records[0].serialAddr & kOffsetMask)) {
                return "app-serial";
            }
            if (request.length == kCommitSize &&
                offset == (m_Settings.records[static_cast<size_t>(AreaOf(request.address))]
                               .versionAddr &
                           kOffsetMask)) {
                return "commit";
            }
            return "";
        default:
            return "";
    }
}

// Null while the area has had no start. The pointer leads into a vector that StartLocked appends
// to, so it must not be kept across a start; that is why an index is stored.
SimBlockSection* CSimBlockModel::LatestSectionLocked(int area) {
    const long index = m_LatestSection[static_cast<size_t>(area)];
    return index < 0 ? nullptr : &m_State.sections[static_cast<size_t>(index)];
}

void CSimBlockModel::RefuseLocked(const SimBlockRequest& request, uint16_t echo,
                                  SimReplies& replies) {
    // Only the two write commands count as refused writes; a refused start or an unknown command
    // is answered the same way but not counted.
    if (request.command == SIM_BLOCK_CMD_WRITE || request.command == SIM_BLOCK_CMD_WRITE_DATA) {
        ++m_State.refusedWrites;
    }
    replies.Reply(SimBlockReplyReport(SIM_BLOCK_STATUS_REFUSED, echo));
}

void CSimBlockModel::CarryOutLocked(const SimBlockRequest& request, uint16_t echo,
                                    SimReplies& replies) {
    switch (request.command) {
        case SIM_BLOCK_CMD_READ_INFO: {
            // Bit 31 of the address names the record, always: a request that carries no address
            // (a bare retry) asks for the first one.
            const SimBlockRecord& record =
                m_Settings.records[static_cast<size_t>(AreaOf(request.address))];
            if (!record.silent) {
                replies.Reply(
                    SimBlockReplyReport(SIM_BLOCK_STATUS_DONE, echo, RecordBytes(record)));
            }
            return;
        }
        case SIM_BLOCK_CMD_START:
            // The first busyCount starts are answered busy and erase nothing: with busyCount 2,
            // the third start is the first to reach StartLocked. The count runs on across starts
            // until SetSettings.
            if (m_BusyGiven < m_Settings.busyCount) {
                ++m_BusyGiven;
                ++m_State.busyReplies;
                replies.Reply(SimBlockReplyReport(SIM_BLOCK_STATUS_BUSY, echo));
                return;
            }
            StartLocked(request, echo, replies);
            return;
        case SIM_BLOCK_CMD_WRITE_DATA: {
            ++m_DataWrites;
            const uint32_t first = m_Settings.refuseBlock;
            // Data writes are counted from 1, refused ones included. With refuseBlock 5 and
            // refuseTimes 2, writes 5 and 6 are refused and 7 is programmed. Subtracting after the
            // first comparison avoids the overflow that first + refuseTimes could have.
            if (first != 0 && m_DataWrites >= first &&
                m_DataWrites - first < m_Settings.refuseTimes) {
                RefuseLocked(request, echo, replies);
                return;
            }
            ProgramLocked(request, echo, replies);
            return;
        }
        case SIM_BLOCK_CMD_WRITE:
            WriteLocked(request, echo, replies);
            return;
        case SIM_BLOCK_CMD_FINISH:
            // The finish takes effect even when noFinish holds back its answer.
            m_State.finished = true;
            if (!m_Settings.noFinish) {
                replies.Reply(SimBlockReplyReport(SIM_BLOCK_STATUS_DONE, echo));
            }
            return;
        default:
            RefuseLocked(request, echo, replies);
            return;
    }
}

void CSimBlockModel::StartLocked(const SimBlockRequest& request, uint16_t echo,
                                 SimReplies& replies) {
    const int area = AreaOf(request.address);
    const uint32_t offset = request.address & kOffsetMask;
    // With eraseMs 300, the first start erases and answers busy, repeats within 300 ms are
    // answered busy by OnOutputReport, and the first repeat after that is answered done here.
    // Erasing again at this point would open a second section and start the wait anew.
    if (m_PendingErase && m_PendingErase->area == area && m_PendingErase->address == offset &&
        m_PendingErase->total == request.total) {
        // The erase answered busy before is done: this is the host asking whether it is.
        m_PendingErase.reset();
        replies.Reply(SimBlockReplyReport(SIM_BLOCK_STATUS_DONE, echo));
        return;
    }
    m_PendingErase.reset();
    CSimFlashArea& flash = m_Flash[static_cast<size_t>(area)];
    // Checked before anything changes, so a refused start leaves the flash and the area's current
    // section as they were.
    if (!flash.Contains(offset, request.total)) {
        RefuseLocked(request, echo, replies);
        return;
    }
    flash.Erase(offset, request.total);
    // The identity words may lie outside the section's range; left programmed from an earlier
    // update, they would make the new App_Serial and commit writes fail, as Program takes erased
    // bytes only.
    EraseIdentityWordsLocked(area);
    // The new record begins without an accepted App_Serial or a committed version, so both have to
    // be written again after every start that erases.
    m_State.sections.push_back({area, offset, request.total, 0, false, std::nullopt});
    m_LatestSection[static_cast<size_t>(area)] = static_cast<long>(m_State.sections.size()) - 1;
    m_State.finished = false;
    if (m_Settings.eraseMs == 0) {
        replies.Reply(SimBlockReplyReport(SIM_BLOCK_STATUS_DONE, echo));
        return;
    }
    m_ErasingUntil = m_Now() + std::chrono::milliseconds(m_Settings.eraseMs);
    m_PendingErase = PendingErase{area, offset, request.total};
    ++m_State.busyReplies;
    replies.Reply(SimBlockReplyReport(SIM_BLOCK_STATUS_BUSY, echo));
}

void CSimBlockModel::EraseIdentityWordsLocked(int area) {
    CSimFlashArea& flash = m_Flash[static_cast<size_t>(area)];
    const uint32_t words[][2] = {
        {m_Settings.records[0].serialAddr & kOffsetMask, kAppSerialSize},
        {m_Settings.records[static_cast<size_t>(area)].versionAddr & kOffsetMask, kCommitSize}};
    for (const auto& [offset, size] : words) {
        // An address outside the simulated flash is skipped, and the start goes on without it.
        if (flash.Contains(offset, size)) {
            flash.Erase(offset, size);
        }
    }
}

void CSimBlockModel::ProgramLocked(const SimBlockRequest& request, uint16_t echo,
                                   SimReplies& replies) {
    const int area = AreaOf(request.address);
    const uint32_t offset = request.address & kOffsetMask;
    SimBlockSection* section = LatestSectionLocked(area);
    const uint32_t n = request.length;
    // Added in 64 bits so that a length near 2^32 cannot wrap round into the range. For a section
    // at 0x1000 with total 100, 8 bytes at offset 0x105C just fit and 9 do not.
    const bool inRange = section != nullptr && offset >= section->address &&
                         uint64_t{offset} + n <= uint64_t{section->address} + section->total;
    // A size that differs from n means the report carried less data than its length field claims.
    // Program stands last, so flash is touched only once every other check has passed.
    if (n == 0 || n > SIM_BLOCK_MAX_DATA || request.data.size() != n || !inRange ||
        !m_Flash[static_cast<size_t>(area)].Program(offset, request.data)) {
        RefuseLocked(request, echo, replies);
        return;
    }
    section->bytesProgrammed += n;
    replies.Reply(SimBlockReplyReport(SIM_BLOCK_STATUS_DONE, echo));
}

void CSimBlockModel::WriteLocked(const SimBlockRequest& request, uint16_t echo,
                                 SimReplies& replies) {
    const int area = AreaOf(request.address);
    const uint32_t offset = request.address & kOffsetMask;
    SimBlockSection* section = LatestSectionLocked(area);
    // A string_view, so that the comparisons below compare text and not pointers.
    const std::string_view step = StepOfLocked(request);
    // Once this has passed, an app-serial step is known to have 12 data bytes and a commit 4,
    // which the LoadLe32 calls below rely on.
    if (section == nullptr || request.data.size() != request.length) {
        RefuseLocked(request, echo, replies);
        return;
    }
    bool allowed = false;
    if (step == "app-serial") {
        const std::array<uint32_t, 3> expected = ExpectedAppSerial(m_Settings.records[0].serial);
        allowed = true;
        for (size_t i = 0; i < 3; ++i) {
            allowed = allowed && LoadLe32(&request.data[4 * i]) == expected[i];
        }
    } else if (step == "commit") {
        // The commit needs the App_Serial accepted since the last erasing start of the same area;
        // one accepted in the other area does not count.
        allowed = section->appSerialAccepted;
    }
    // Stored like image data: only over bytes erased and not programmed since.
    if (!allowed || !m_Flash[static_cast<size_t>(area)].Program(offset, request.data)) {
        RefuseLocked(request, echo, replies);
        return;
    }
    if (step == "app-serial") {
        section->appSerialAccepted = true;
    } else {
        section->committedVersion = LoadLe32(request.data.data());
        // A commit asks for a new finish, so finished is true only if the finish came after the
        // last commit.
        m_State.finished = false;
    }
    replies.Reply(SimBlockReplyReport(SIM_BLOCK_STATUS_DONE, echo));
}

SimImageCheck CSimBlockModel::CheckImage(std::span<const uint8_t> image) const {
    SimImageCheck check;
    // Walks the caller's bytes only, so it needs no lock; an image that is not accepted is
    // returned before any flash is compared.
    check.accepted = WalkSimImage(image).accepted;
    if (!check.accepted) {
        return check;
    }
    std::lock_guard lock(m_Lock);
    // Reported beside the verdict and not part of holds; the bridge's HoldsImage does not ask for
    // it on this row.
    check.finished = m_State.finished;
    check.holds = true;
    int number = 0;
    for (const SimImageSection& image_section : SimBlockSectionsOf(image)) {
        SimSectionCheck result;
        result.number = ++number;
        result.fileOffset = image_section.fileOffset;
        result.length = image_section.length;
        // As the host addresses it: target area 0 is the area reached with bit 31.
        result.deviceAddress = image_section.targetArea == 0
                                   ? image_section.address | SIM_BLOCK_AREA_BIT
                                   : image_section.address;
        const int area = AreaOf(result.deviceAddress);
        const uint32_t offset = result.deviceAddress & kOffsetMask;
        // Compared where it lies: a copy of the range would hold the image a second time.
        const std::optional<uint32_t> differ = m_Flash[static_cast<size_t>(area)].FirstDifference(
            offset, image_section.payload.first(image_section.length));
        result.intact = !differ;
        if (differ) {
            // Turns the area offset back into a device address: with the section at 0x80001000 and
            // a difference at offset 0x1010, this gives 0x80001010.
            result.firstDifference = result.deviceAddress + (*differ - offset);
        }
        // The section record that started the range last is the one whose words count.
        for (auto record = m_State.sections.rbegin(); record != m_State.sections.rend(); ++record) {
            // The record must cover the whole image section, not just its start. If none does, the
            // two identity results keep their initial values.
            if (record->area == area && offset >= record->address &&
                uint64_t{offset} + image_section.length <=
                    uint64_t{record->address} + record->total) {
                result.appSerialOk = record->appSerialAccepted;
                result.committedOk = record->committedVersion == image_section.version;
                break;
            }
        }
        // The loop goes on after a section that fails, so the caller gets a result for each
        // section.
        check.holds = check.holds && result.Holds();
        check.sections.push_back(result);
    }
    return check;
}
