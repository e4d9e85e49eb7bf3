// The program's one debug-log sink on the command line: each log line goes to --log (a file, or
// standard error for "-") and to the transcript, in the order written. Without either the lines
// are dropped, since a person running the tool wants its answers, not the protocol's chatter.
//
// Installed for the life of the object; the previous sink comes back afterwards.
#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/debug_log.h"

class CTranscript;

class CLogFanout {
public:
    // `transcript` may be null and must outlive this object.
    CLogFanout(std::FILE* logFile, bool ownsLogFile, CTranscript* transcript);
    ~CLogFanout();
    CLogFanout(const CLogFanout&) = delete;
    CLogFanout& operator=(const CLogFanout&) = delete;

    // "-" is standard error. Null, with the reason in *reason, when the file cannot be created
    // or is refused (output_file.h). An empty path gives an object that writes no log file.
    static std::unique_ptr<CLogFanout> Create(const std::string& logPath, CTranscript* transcript,
                                              const std::vector<std::string>& inputs,
                                              std::string* reason);

    // The system's error number of the first log line that could not be written to the log
    // file, or 0.
    int WriteError() const { return m_WriteError; }

private:
    void Write(std::string_view text);

    std::FILE* m_LogFile;
    bool m_OwnsLogFile;
    CTranscript* m_Transcript;
    DebugLogSink m_Previous;
    std::atomic<int> m_WriteError{0};
};
