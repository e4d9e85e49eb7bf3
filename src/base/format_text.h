// printf-style formatting into a std::string. The program's captions, messages and log lines are
// printf formats ("%s(GamePad V%0.2f)", "%.02f" ...), so they are kept as such rather than
// rewritten for another formatting library, which could round or pad differently.
#pragma once

#include <cstdarg>
#include <string>

std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatTextV(const char* format, va_list args);
