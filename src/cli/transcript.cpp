#include "cli/transcript.h"

#include <cerrno>
#include <cstring>

#include "cli/output_file.h"
#include "cli/transcript_format.h"

std::unique_ptr<CTranscript> CTranscript::Create(const std::string& path,
                                                 const std::vector<std::string>& inputs,
                                                 std::string* reason) {
    std::FILE* file = OpenOutputFile(path, inputs, reason);
    if (file == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<CTranscript>(new CTranscript(file));
}

CTranscript::~CTranscript() { std::fclose(m_File); }

void CTranscript::Append(const std::string& line) {
    std::lock_guard lock(m_Lock);
    std::fwrite(line.data(), 1, line.size(), m_File);
    std::fputc('\n', m_File);
    if ((std::fflush(m_File) != 0 || std::ferror(m_File) != 0) && m_WriteError == 0) {
        m_WriteError = errno != 0 ? errno : EIO;
    }
}

int CTranscript::WriteError() {
    std::lock_guard lock(m_Lock);
    return m_WriteError;
}

void CTranscript::OnOutputReport(const uint8_t* report, size_t length) {
    Append(TranscriptOutputReport(report, length));
}

void CTranscript::OnInputReport(const uint8_t* report, size_t length) {
    Append(TranscriptInputReport(report, length));
}

void CTranscript::OnReadFailed(uint32_t code) { Append(TranscriptReadFailed(code)); }
