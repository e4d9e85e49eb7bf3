/*
 * Keeps a block of progress bars at the bottom of a terminal, or prints plain progress lines
 * elsewhere. The public methods that touch the lanes or the output take the lock and then call
 * private helpers, which rely on it being held. On a terminal each change clears the old block,
 * alters or prints something, draws the running lanes again and flushes. The count of bars on
 * screen ties clearing to drawing, so nothing else may move the cursor in between.
 */
#include "cli/lane_output.h"

#include <algorithm>

#include "base/format_text.h"
#include "cli/console_view.h"
#include "cli/progress_bar.h"

namespace {

// The bar of a lane is narrower than a single update's: the path and the number stand before it.
constexpr uint32_t kLaneBarWidth = 30;

}  // namespace

CLaneOutput::CLaneOutput(std::FILE* out, bool terminal) : m_Out(out), m_Terminal(terminal) {}

CLaneOutput::Lane* CLaneOutput::Find(int number) {
    for (Lane& lane : m_Lanes) {
        if (lane.number == number) {
            return &lane;
        }
    }
    return nullptr;
}

void CLaneOutput::Flush() {
    // The flag is never reset: one failed write marks the output as incomplete for good.
    if (std::fflush(m_Out) != 0 || std::ferror(m_Out) != 0) {
        m_OutputLost = true;
    }
}

void CLaneOutput::ClearBars() {
    // Terminals take a cursor-up of 0 as 1, so without this return a line of ordinary text would
    // be wiped.
    if (m_BarsOnScreen == 0) {
        return;
    }
    // Up to the first bar's line, then everything from there down is cleared.
    std::fprintf(m_Out, "\x1b[%zuA\r\x1b[J", m_BarsOnScreen);
    m_BarsOnScreen = 0;
}

// Adds to the count, so ClearBars must have run first. Every bar ends in a line break, which
// leaves the cursor one line below the last: three bars need three lines up.
void CLaneOutput::DrawBars() {
    for (const Lane& lane : m_Lanes) {
        if (!lane.running) {
            continue;
        }
        std::fprintf(m_Out, "[%d] %s %s%s%s\x1b[K\n", lane.number, lane.label.c_str(),
                     RenderProgressBar(lane.position, kLaneBarWidth).c_str(),
                     lane.wait.empty() ? "" : "  ", lane.wait.c_str());
        ++m_BarsOnScreen;
    }
}

// The caller holds m_Lock, which is not recursive: calling a public method such as Print from here
// would deadlock.
void CLaneOutput::WriteLine(const std::string& text) {
    if (m_Terminal) {
        ClearBars();
        std::fprintf(m_Out, "%s\n", text.c_str());
        DrawBars();
    } else {
        std::fprintf(m_Out, "%s\n", text.c_str());
    }
    Flush();
}

void CLaneOutput::AddLane(int number, const std::string& label) {
    std::lock_guard lock(m_Lock);
    // A number already present keeps its label and state. Adding may move the lanes in memory, so
    // a pointer from Find is good only while the lock is held.
    if (Find(number) == nullptr) {
        Lane lane;
        lane.number = number;
        lane.label = label;
        m_Lanes.push_back(std::move(lane));
    }
    if (m_Terminal) {
        ClearBars();
        DrawBars();
        Flush();
    }
}

void CLaneOutput::Line(int number, const std::string& text) {
    std::lock_guard lock(m_Lock);
    WriteLine(FormatText("[%d] ", number) + text);
}

void CLaneOutput::Print(const std::string& text) {
    std::lock_guard lock(m_Lock);
    WriteLine(text);
}

void CLaneOutput::Progress(int number, uint32_t position) {
    std::lock_guard lock(m_Lock);
    Lane* lane = Find(number);
    if (lane == nullptr) {
        return;
    }
    position = std::min<uint32_t>(position, 100);
    if (m_Terminal) {
        // A reset leaves the bar where the transfer took it; a bar that would look the same is
        // not drawn again.
        if (position == 0 || position == lane->position) {
            return;
        }
        lane->position = position;
        ClearBars();
        DrawBars();
        Flush();
        return;
    }
    if (position == 0) {
        lane->printed = 0;  // a transfer that starts over shows its own steps again
        return;
    }
    // Rounds down to a whole step. With a step of 10, 37 gives 30, printed only if the last line
    // was below 30; a jump from 18 to 45 prints 40 alone, and 9 gives 0, which prints nothing.
    const uint32_t shown = position / kProgressLineStep * kProgressLineStep;
    if (shown <= lane->printed) {
        return;
    }
    lane->printed = shown;
    std::fprintf(m_Out, "[%d] progress %u\n", number, shown);
    Flush();
}

void CLaneOutput::Wait(int number, const std::string& text) {
    std::lock_guard lock(m_Lock);
    Lane* lane = Find(number);
    if (!m_Terminal || lane == nullptr || lane->wait == text) {
        return;
    }
    lane->wait = text;
    // The text is kept even for an ended lane, but only a running one has a bar to redraw.
    if (lane->running) {
        ClearBars();
        DrawBars();
        Flush();
    }
}

void CLaneOutput::EndLane(int number) {
    std::lock_guard lock(m_Lock);
    Lane* lane = Find(number);
    if (lane == nullptr || !lane->running) {
        return;
    }
    if (m_Terminal) {
        // The count from the last drawing still includes this lane, so its bar is cleared with the
        // others and then left out of the new block.
        ClearBars();
        lane->running = false;
        DrawBars();
        Flush();
    } else {
        lane->running = false;
    }
}

bool CLaneOutput::OutputLost() const {
    std::lock_guard lock(m_Lock);
    return m_OutputLost;
}
