#include "cli/log_fanout.h"

#include <cerrno>
#include <cstring>

#include "cli/output_file.h"
#include "cli/transcript.h"
#include "cli/transcript_format.h"

CLogFanout::CLogFanout(std::FILE* logFile, bool ownsLogFile, CTranscript* transcript)
    : m_LogFile(logFile), m_OwnsLogFile(ownsLogFile), m_Transcript(transcript) {
    // Calls of a sink are serialised by the debug log, so Write needs no lock of its own.
    m_Previous = SetDebugLogSink([this](std::string_view text) { Write(text); });
}

CLogFanout::~CLogFanout() {
    SetDebugLogSink(std::move(m_Previous));
    if (m_OwnsLogFile && m_LogFile != nullptr) {
        std::fclose(m_LogFile);
    }
}

std::unique_ptr<CLogFanout> CLogFanout::Create(const std::string& logPath,
                                               CTranscript* transcript,
                                               const std::vector<std::string>& inputs,
                                               std::string* reason) {
    if (logPath.empty()) {
        return std::make_unique<CLogFanout>(nullptr, false, transcript);
    }
    if (logPath == "-") {
        return std::make_unique<CLogFanout>(stderr, false, transcript);
    }
    std::FILE* file = OpenOutputFile(logPath, inputs, reason);
    if (file == nullptr) {
        return nullptr;
    }
    return std::make_unique<CLogFanout>(file, true, transcript);
}

void CLogFanout::Write(std::string_view text) {
    if (m_LogFile != nullptr) {
        // The lines carry their own line breaks (some several, some none), as the program wrote
        // them.
        std::fwrite(text.data(), 1, text.size(), m_LogFile);
        if ((std::fflush(m_LogFile) != 0 || std::ferror(m_LogFile) != 0) && m_OwnsLogFile &&
            m_WriteError == 0) {
            m_WriteError = errno != 0 ? errno : EIO;
        }
    }
    if (m_Transcript != nullptr) {
        m_Transcript->Append(TranscriptLog(text));
    }
}
