#include "cli/transcript.h"

#include <cerrno>
#include <cstring>

#include "cli/output_file.h"
#include "cli/transcript_format.h"

std::unique_ptr<CTranscript> CTranscript::Create(const std::string& path,
                                                 const std::vector<std::string>& inputs,
                                                 const TranscriptOrigin& origin,
                                                 std::string* reason) {
    std::FILE* file = OpenOutputFile(path, inputs, reason);
    if (file == nullptr) {
        return nullptr;
    }
    std::unique_ptr<CTranscript> transcript(new CTranscript(file));
    std::lock_guard lock(transcript->m_Lock);
    for (const std::string& line :
         TranscriptHeader(origin.program, TranscriptCommand(origin.arguments),
                          std::chrono::system_clock::now())) {
        transcript->AppendLine(line);
    }
    return transcript;
}

CTranscript::CTranscript(std::FILE* file) : m_File(file) {
    // The lines are gathered here; a buffer of stdio's own could cut a line at its edge, and a
    // process killed between two of its writes would leave half a line behind.
    std::setvbuf(m_File, nullptr, _IONBF, 0);
    // The limit is tested after a line is added, so the text can pass it by that line; the extra
    // 1024 bytes leave room for this.
    m_Held.reserve(kMaxHeldBytes + 1024);
}

CTranscript::~CTranscript() {
    {
        std::lock_guard lock(m_Lock);
        WriteHeld();
    }
    std::fclose(m_File);
}

void CTranscript::WriteHeld() {
    if (m_Held.empty()) {
        return;
    }
    std::fwrite(m_Held.data(), 1, m_Held.size(), m_File);
    // The stream's error flag stays set after a failure, so the test for 0 keeps a later write
    // from replacing the first error. EIO stands in when errno is 0, which would read as success.
    if ((std::fflush(m_File) != 0 || std::ferror(m_File) != 0) && m_WriteError == 0) {
        m_WriteError = errno != 0 ? errno : EIO;
    }
    // Dropped even when the write failed, so a full disk cannot make the held text grow.
    m_Held.clear();
}

void CTranscript::Append(const std::string& line) {
    std::lock_guard lock(m_Lock);
    const auto since = std::chrono::steady_clock::now() - m_Created;
    AppendLine(TranscriptTimed(
        line,
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count())));
}

void CTranscript::AppendLine(const std::string& line) {
    m_Held += line;
    m_Held += '\n';
    if (!m_Holding || m_Held.size() >= kMaxHeldBytes) {
        WriteHeld();
    }
}

void CTranscript::HoldLines(bool hold) {
    std::lock_guard lock(m_Lock);
    m_Holding = hold;
    if (!hold) {
        WriteHeld();
    }
}

void CTranscript::Flush() {
    std::lock_guard lock(m_Lock);
    WriteHeld();
}

int CTranscript::WriteError() {
    std::lock_guard lock(m_Lock);
    WriteHeld();
    return m_WriteError;
}

void CTranscript::OnOutputReport(const uint8_t* report, size_t length) {
    Append(TranscriptOutputReport(report, length));
}

void CTranscript::OnInputReport(const uint8_t* report, size_t length) {
    Append(TranscriptInputReport(report, length));
}

void CTranscript::OnReadFailed(uint32_t code) { Append(TranscriptReadFailed(code)); }

void CTranscript::OnWriteFailed(uint32_t code, const uint8_t* report, size_t length) {
    Append(TranscriptWriteFailed(code, report, length));
}

void CTranscript::OnReadWaiting() { Flush(); }

void CTranscript::OnControllerRemoved() { Append(TranscriptRemoved()); }

void CTranscript::OnWriteTaken(const uint8_t* report, size_t length) {
    Append(TranscriptWriteTaken(report, length));
}

void CTranscript::OnControllerFound(const std::string& path, int row,
                                    const SupportedDevice& device) {
    Append(TranscriptController(path, row, device.VendorID, device.ProductID, device.ReportMode));
}
