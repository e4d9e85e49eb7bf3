// The progress bar as a terminal line. The dialog's positions run from 0 to 100 but can go past
// 100 (a framed update that sends bytes from behind its section); the window's bar shows that as
// full, and so does this one.
#pragma once

#include <cstdint>
#include <string>

// "[#########...........]  45%", `width` cells between the brackets.
std::string RenderProgressBar(uint32_t position, uint32_t width = 40);
