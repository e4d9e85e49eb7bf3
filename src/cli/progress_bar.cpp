/*
 * Draws the bar as one line, limiting the position first so the dot count cannot drop below zero.
 */
#include "cli/progress_bar.h"

#include <algorithm>
#include <cstdio>

std::string RenderProgressBar(uint32_t position, uint32_t width) {
    const uint32_t shown = std::min<uint32_t>(position, 100);
    // Rounds down: 99 at width 40 fills 39 cells.
    const uint32_t filled = shown * width / 100;
    std::string line = "[";
    line.append(filled, '#');
    line.append(width - filled, '.');
    char percent[8];
    std::snprintf(percent, sizeof percent, "] %3u%%", shown);
    return line + percent;
}
