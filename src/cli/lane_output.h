// What several controllers updated at once print on one screen. Each controller is a lane with a
// number: its lines appear behind "[N] ", and its progress as a bar of its own or as lines.
//
// On a terminal the bars of the lanes still running stay at the bottom, one per lane, redrawn in
// place, and every line scrolls above them. Elsewhere (a pipe, a file) each line is printed as it
// comes, and a lane's progress as "[N] progress P" each time it reaches a new tenth, as a single
// update prints "progress P". A lane that waits for its controller says so beside its bar, or in
// one "[N] ..." line.
//
// Threads: every method may be called from any thread; calls are serialised, and each line is
// written whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

class CLaneOutput {
public:
    CLaneOutput(std::FILE* out, bool terminal);
    CLaneOutput(const CLaneOutput&) = delete;
    CLaneOutput& operator=(const CLaneOutput&) = delete;

    // A lane starts; `label` stands beside its bar (the controller's path).
    void AddLane(int number, const std::string& label);
    // A line of the lane's own, behind its number.
    void Line(int number, const std::string& text);
    // The lane's progress position (0 to 100; 0 is a reset, which prints nothing).
    void Progress(int number, uint32_t position);
    // Terminal: what the lane is waiting for, beside its bar ("" takes it off).
    void Wait(int number, const std::string& text);
    bool Terminal() const { return m_Terminal; }
    // The lane has ended: its bar goes from the bottom.
    void EndLane(int number);
    // A line of the program's own (no number), above the bars.
    void Print(const std::string& text);
    // True once a write failed (the reader of the pipe went away, the terminal hung up).
    bool OutputLost() const;

private:
    struct Lane {
        int number = 0;
        std::string label;
        uint32_t position = 0;  // the bar's
        uint32_t printed = 0;   // the last "progress" line's, without a terminal
        std::string wait;       // beside the bar; empty: nothing waited for
        bool running = true;
    };
    Lane* Find(int number);
    // Terminal only: takes the bars off the screen, leaving the cursor where the first stood.
    void ClearBars();
    void DrawBars();
    void WriteLine(const std::string& text);
    void Flush();

    std::FILE* m_Out;
    const bool m_Terminal;
    mutable std::mutex m_Lock;
    std::vector<Lane> m_Lanes;
    size_t m_BarsOnScreen = 0;
    bool m_OutputLost = false;
};
