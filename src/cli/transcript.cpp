#include "cli/transcript.h"

#include <cerrno>
#include <cstring>

#include "cli/transcript_format.h"

std::unique_ptr<CTranscript> CTranscript::Create(const std::string& path, std::string* reason) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        if (reason) *reason = std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<CTranscript>(new CTranscript(file));
}

CTranscript::~CTranscript() { std::fclose(m_File); }

void CTranscript::Append(const std::string& line) {
    std::lock_guard lock(m_Lock);
    std::fwrite(line.data(), 1, line.size(), m_File);
    std::fputc('\n', m_File);
    std::fflush(m_File);
}

void CTranscript::OnOutputReport(const uint8_t* report, size_t length) {
    Append(TranscriptOutputReport(report, length));
}

void CTranscript::OnInputReport(const uint8_t* report, size_t length) {
    Append(TranscriptInputReport(report, length));
}

void CTranscript::OnReadFailed(uint32_t code) { Append(TranscriptReadFailed(code)); }
