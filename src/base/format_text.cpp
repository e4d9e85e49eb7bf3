/*
 * Formats in two passes, measuring first and then writing, so no fixed buffer limits the length.
 */
#include "base/format_text.h"

#include <cstdio>

std::string FormatTextV(const char* format, va_list args) {
    va_list sizing;
    // Measuring uses up its list, so it gets a copy.
    va_copy(sizing, args);
    const int needed = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    if (needed <= 0) {
        return {};
    }
    // One byte more for the terminator: "abc" needs 3, gets 4, and is cut back to 3.
    std::string text(static_cast<size_t>(needed) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(needed));
    return text;
}

std::string FormatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatTextV(format, args);
    va_end(args);
    return text;
}
