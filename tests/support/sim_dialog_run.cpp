#include "support/sim_dialog_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

#include "device/device_change.h"

namespace {

SimDeviceSetup ParsedSetup(const std::string& device) {
    std::string error;
    std::optional<SimDeviceSetup> setup = ParseSimDeviceSetup(device, &error);
    if (!setup) {
        throw std::invalid_argument(device + ": " + error);
    }
    return *setup;
}

std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    char code[8];
                    std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned char>(c));
                    out += code;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

std::string WireLine(int row, const SimReportRecord& record) {
    size_t shown = record.bytes.size();
    while (shown > 0 && record.bytes[shown - 1] == 0) {
        --shown;
    }
    std::string line = "row" + std::to_string(row) +
                       (record.direction == SimDirection::Out ? " out [" : " in [") +
                       std::to_string(record.bytes.size()) + "]";
    for (size_t i = 0; i < shown; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, " %02x", record.bytes[i]);
        line += byte;
    }
    return line;
}

}  // namespace

SimDialogRun::SimDialogRun(const std::string& device, UpdateTimings timings) {
    const SimDeviceSetup setup = ParsedSetup(device);
    SimDevice plugged = CreateSimDevice(setup);
    m_Platform = plugged.platform;
    for (int row = 1; row <= 3; ++row) {
        m_Devices[static_cast<size_t>(row - 1)].platform = m_Platform;
    }
    m_Devices[static_cast<size_t>(setup.row - 1)] = std::move(plugged);
    m_Dlg = std::make_unique<CUpdateDlg>(m_Platform, m_View, std::move(timings));
}

SimDialogRun::~SimDialogRun() {
    // The dialog goes first: a worker still running (a step that was called hung) uses the view.
    m_Dlg.reset();
}

void SimDialogRun::Mark(const std::string& step) {
    TakeWire();
    m_Marks.emplace_back(m_View.Events().size(), "-- " + step);
    m_Wire.push_back("-- " + step);
}

void SimDialogRun::TakeWire() {
    for (int row = 1; row <= 3; ++row) {
        CSimReportLog& log = m_Platform->Controller(row).Log();
        const std::vector<SimReportRecord> records = log.Snapshot();
        // A log that dropped records would leave holes in the transcript: a run's steps stay
        // small enough for the log to keep all of them.
        EXPECT_EQ(records.size(), log.Count(SimDirection::Out) + log.Count(SimDirection::In))
            << "row " << row << ": the wire log dropped records; make the step's image smaller";
        for (const SimReportRecord& record : records) {
            m_Wire.push_back(WireLine(row, record));
        }
        log.Clear();
    }
}

void SimDialogRun::StartUp() {
    Mark("start-up");
    m_Dlg->OnInitDialog();
}

void SimDialogRun::Click(std::optional<std::vector<uint8_t>> image, MessageBoxAnswer confirmation) {
    ++m_Clicks;
    std::string step = "click " + std::to_string(m_Clicks);
    if (image) {
        const std::string placeholder = "<image " + std::to_string(m_Clicks) + ">";
        m_Images.push_back({std::make_unique<TempImageFile>(*image), placeholder});
        m_View.QueueFileChoice(m_Images.back().file->Path());
        step += ": " + placeholder + " chosen";
    } else {
        step += ": no file chosen";
    }
    if (confirmation == MessageBoxAnswer::Cancel) {
        m_View.QueueAnswer(MessageBoxAnswer::Cancel);
        step += ", confirmation cancelled";
    }
    Mark(step);
    m_Dlg->OnBnClickedUsbUpdate();
    ASSERT_TRUE(m_Dlg->WaitForWorkerEnd(SIM_DIALOG_WORKER_BOUND_MS)) << step << ": worker hung";
    m_Dlg->JoinWorker();
}

void SimDialogRun::Replace(int row, const std::string& device) {
    const SimDeviceSetup setup = ParsedSetup(device);
    Mark("row " + std::to_string(row) + " pulled out, " + device + " plugged in");
    m_Platform->Unplug(row);
    m_Dlg->OnDeviceChange(DBT_DEVICEREMOVECOMPLETE, 0);
    m_Devices[static_cast<size_t>(setup.row - 1)] = PlugSimDevice(m_Platform, setup);
    m_Dlg->OnDeviceChange(DBT_DEVICEARRIVAL, 0);
}

std::vector<std::string> SimDialogRun::Transcript() {
    TakeWire();
    std::vector<std::string> lines = {"== view and log"};
    const std::vector<std::string> events = m_View.Events();
    size_t mark = 0;
    for (size_t i = 0; i <= events.size(); ++i) {
        for (; mark < m_Marks.size() && m_Marks[mark].first == i; ++mark) {
            lines.push_back(m_Marks[mark].second);
        }
        if (i == events.size()) {
            break;
        }
        std::string event = events[i];
        for (const ChosenImage& image : m_Images) {
            ReplaceAll(event, image.file->Path(), image.placeholder);
        }
        lines.push_back(Escaped(event));
    }
    lines.push_back("== wire");
    lines.insert(lines.end(), m_Wire.begin(), m_Wire.end());
    return lines;
}
