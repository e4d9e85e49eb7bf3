// A sentence that says the program is waiting, followed on a terminal by the seconds waited so far,
// redrawn in place ("Waiting up to 60 s for a controller to be plugged in... 5 s"). Elsewhere (a
// pipe, a log) it is the sentence alone, one line when the wait starts and nothing per second.
//
// Threads: the thread that owns the stream's output at the moment (the event loop's).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class CCountedLine {
public:
    // `sentence` without its line break. Prints it at once: the wait has started.
    CCountedLine(std::FILE* out, bool terminal, std::string sentence);
    // Ends the line if it is still open.
    ~CCountedLine();
    CCountedLine(const CCountedLine&) = delete;
    CCountedLine& operator=(const CCountedLine&) = delete;

    // Terminal: the count redrawn after the sentence, whole seconds of `waitedMs`; a line ended
    // before starts again below it. Nothing elsewhere.
    void Show(int64_t waitedMs);
    // The count is taken off and the line ended, so that whatever is printed next starts on a line
    // of its own and the screen shows what a pipe gets.
    void End();

private:
    void Draw(const std::string& text);

    std::FILE* m_Out;
    const bool m_Terminal;
    const std::string m_Sentence;
    bool m_Open = false;   // terminal: the line is not ended yet
    size_t m_Length = 0;   // characters on the open line
    int64_t m_Shown = -1;  // the seconds shown, -1 for none
};
