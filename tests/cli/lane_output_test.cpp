// The shared screen of several controllers: numbered lines, numbered progress lines without a
// terminal, and on a terminal one bar per running controller kept below every line.
#include "cli/lane_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// What the bytes written would leave on a terminal: the lines of the screen, top to bottom. It
// knows what the output uses: line feed, carriage return, cursor up (ESC [ n A), erase to the end
// of the screen (ESC [ J) and to the end of the line (ESC [ K).
std::vector<std::string> Screen(const std::string& bytes) {
    std::vector<std::string> lines(1);
    size_t row = 0;
    size_t column = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\n') {
            ++row;
            column = 0;
            if (row == lines.size()) lines.emplace_back();
        } else if (c == '\r') {
            column = 0;
        } else if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            size_t end = i + 2;
            while (end < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[end]))) ++end;
            const int n = end > i + 2 ? std::stoi(bytes.substr(i + 2, end - i - 2)) : 1;
            const char command = bytes[end];
            if (command == 'A') {
                row -= std::min<size_t>(row, static_cast<size_t>(n));
            } else if (command == 'J') {
                lines[row].resize(std::min(lines[row].size(), column));
                lines.resize(row + 1);
            } else if (command == 'K') {
                lines[row].resize(std::min(lines[row].size(), column));
            }
            i = end;
        } else {
            if (lines[row].size() <= column) lines[row].resize(column + 1, ' ');
            lines[row][column++] = c;
        }
    }
    if (lines.back().empty()) lines.pop_back();
    return lines;
}

class LaneOutputTest : public testing::Test {
protected:
    ~LaneOutputTest() override { std::fclose(m_File); }

    std::string Written() {
        std::fflush(m_File);
        std::rewind(m_File);
        std::string text;
        for (int c; (c = std::fgetc(m_File)) != EOF;) text += static_cast<char>(c);
        return text;
    }

    std::FILE* m_File = std::tmpfile();
};

TEST_F(LaneOutputTest, WithoutATerminalEveryLineAndTenthNamesItsController) {
    CLaneOutput out(m_File, false);
    out.AddLane(1, "sim:row3");
    out.AddLane(2, "sim:row1");
    out.Line(2, "Tolvex Update v2.00: Firmware upgraded!");
    for (uint32_t position : {5u, 12u, 19u, 20u, 35u, 0u, 4u, 11u, 100u, 130u}) {
        out.Progress(1, position);
    }
    out.Progress(3, 50);  // no such lane
    out.Print("Summary:");
    EXPECT_EQ(Written(),
              "[2] Tolvex Update v2.00: Firmware upgraded!\n"
              "[1] progress 10\n[1] progress 20\n[1] progress 30\n"
              "[1] progress 10\n[1] progress 100\n"
              "Summary:\n");
    EXPECT_FALSE(out.OutputLost());
}

TEST_F(LaneOutputTest, OnATerminalTheBarsOfRunningLanesStayBelowTheLines) {
    CLaneOutput out(m_File, true);
    out.AddLane(1, "sim:row3");
    out.AddLane(2, "sim:row1");
    out.Progress(1, 50);
    out.Line(2, "first line");
    out.Progress(2, 100);
    out.Print("second line");
    std::vector<std::string> screen = Screen(Written());
    ASSERT_EQ(screen.size(), 4u) << Written();
    EXPECT_EQ(screen[0], "[2] first line");
    EXPECT_EQ(screen[1], "second line");
    EXPECT_TRUE(screen[2].starts_with("[1] sim:row3 [")) << screen[2];
    EXPECT_NE(screen[2].find(" 50%"), std::string::npos) << screen[2];
    EXPECT_TRUE(screen[3].starts_with("[2] sim:row1 [")) << screen[3];
    EXPECT_NE(screen[3].find("100%"), std::string::npos) << screen[3];

    // An ended lane's bar goes; the other's stays where it was.
    out.EndLane(2);
    out.Line(1, "third line");
    screen = Screen(Written());
    ASSERT_EQ(screen.size(), 4u) << Written();
    EXPECT_EQ(screen[2], "[1] third line");
    EXPECT_NE(screen[3].find(" 50%"), std::string::npos) << screen[3];
    EXPECT_TRUE(screen[3].starts_with("[1] sim:row3")) << screen[3];

    // A reset or a position already shown draws nothing.
    const std::string before = Written();
    out.Progress(1, 0);
    out.Progress(1, 50);
    EXPECT_EQ(Written(), before);
}

// A lane that waits for its controller says so beside its own bar, lines scrolling above as ever,
// and the bar alone is back once the wait is over. Without a terminal the lane's one line comes
// through Line, so Wait draws nothing there.
TEST_F(LaneOutputTest, AWaitStandsBesideItsLanesBar) {
    CLaneOutput out(m_File, true);
    out.AddLane(1, "sim:row3");
    out.Progress(1, 40);
    out.Wait(1, "Waiting for the controller to answer: 3 s");
    out.AddLane(2, "sim:row1");
    out.Line(2, "a line");
    std::vector<std::string> screen = Screen(Written());
    ASSERT_EQ(screen.size(), 3u) << Written();
    EXPECT_EQ(screen[0], "[2] a line");
    EXPECT_TRUE(screen[1].ends_with(" 40%  Waiting for the controller to answer: 3 s")) << screen[1];
    EXPECT_TRUE(screen[2].ends_with("  0%")) << screen[2];

    out.Wait(1, "");
    screen = Screen(Written());
    ASSERT_EQ(screen.size(), 3u) << Written();
    EXPECT_TRUE(screen[1].ends_with(" 40%")) << screen[1];

    std::FILE* pipe = std::tmpfile();
    CLaneOutput piped(pipe, false);
    piped.AddLane(1, "sim:row3");
    piped.Wait(1, "Waiting for the controller to answer: 3 s");
    EXPECT_EQ(std::ftell(pipe), 0L);
    std::fclose(pipe);
}

}  // namespace
