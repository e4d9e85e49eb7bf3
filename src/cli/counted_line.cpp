#include "cli/counted_line.h"

#include "base/format_text.h"

CCountedLine::CCountedLine(std::FILE* out, bool terminal, std::string sentence)
    : m_Out(out), m_Terminal(terminal), m_Sentence(std::move(sentence)) {
    if (m_Terminal) {
        Draw(m_Sentence);
    } else {
        std::fprintf(m_Out, "%s\n", m_Sentence.c_str());
        std::fflush(m_Out);
    }
}

CCountedLine::~CCountedLine() {
    End();
}

void CCountedLine::Draw(const std::string& text) {
    // A carriage return is all every console does as told: a shorter text is padded over the
    // longer one.
    std::string line = text;
    if (line.size() < m_Length) {
        line.append(m_Length - line.size(), ' ');
    }
    std::fprintf(m_Out, "\r%s", line.c_str());
    std::fflush(m_Out);
    m_Length = text.size();
    m_Open = true;
}

void CCountedLine::Show(int64_t waitedMs) {
    const int64_t seconds = waitedMs / 1000;
    // No "0 s": the sentence alone says the wait has just begun.
    if (!m_Terminal || seconds == 0 || (m_Open && seconds == m_Shown)) {
        return;
    }
    m_Shown = seconds;
    Draw(FormatText("%s %u s", m_Sentence.c_str(), static_cast<unsigned>(seconds)));
}

void CCountedLine::End() {
    if (!m_Open) {
        return;
    }
    Draw(m_Sentence);
    std::fputc('\n', m_Out);
    std::fflush(m_Out);
    m_Open = false;
    m_Length = 0;
    m_Shown = -1;
}
