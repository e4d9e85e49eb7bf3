// The session transcript file (--trace): what a user attaches to a bug report. Every report the
// device link moves, every log line and every change of the window, one line each in the order
// they happened (line forms: transcript_format.h).
//
// Threads: lines come from the UI thread and the update worker; each line is written whole under
// one lock and flushed at once, so a transcript cut short by a crash ends with whole lines.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/hid.h"

class CTranscript : public IHidTraceSink {
public:
    // Creates or empties the file (output_file.h says which it refuses). Null, with the reason
    // in *reason, when it cannot.
    static std::unique_ptr<CTranscript> Create(const std::string& path,
                                               const std::vector<std::string>& inputs,
                                               std::string* reason);
    ~CTranscript() override;
    CTranscript(const CTranscript&) = delete;
    CTranscript& operator=(const CTranscript&) = delete;

    // One rendered line, without its line break.
    void Append(const std::string& line);

    void OnOutputReport(const uint8_t* report, size_t length) override;
    void OnInputReport(const uint8_t* report, size_t length) override;
    void OnReadFailed(uint32_t code) override;

    // The system's error number of the first line that could not be written (a full disk), or
    // 0: a transcript cut short must not pass for a whole one.
    int WriteError();

private:
    explicit CTranscript(std::FILE* file) : m_File(file) {}

    std::mutex m_Lock;
    std::FILE* m_File;  // owned
    int m_WriteError = 0;
};
