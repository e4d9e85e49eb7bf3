/*
 * Converts between UTF-8 and UTF-16 by calling the system twice: first without a buffer to learn
 * the length, then into a string of that length. Sizes are passed explicitly, so embedded nulls
 * are converted and no terminator is counted.
 */
#include "base/windows/utf16.h"

#include <windows.h>

bool Utf8ToWide(const std::string& text, std::wstring* wide) {
    // The system call fails on a zero length, which would make empty text look like malformed
    // UTF-8.
    if (text.empty()) {
        wide->clear();
        return true;
    }
    const int size = static_cast<int>(text.size());
    const int count =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    // Malformed input ends here, before *wide is touched.
    if (count <= 0) {
        return false;
    }
    wide->assign(static_cast<size_t>(count), L'\0');
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide->data(),
                               count) == count;
}

std::string WideToUtf8(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int size = static_cast<int>(wide.size());
    const int count =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(count > 0 ? count : 0), '\0');
    if (count > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), count, nullptr, nullptr);
    }
    return text;
}

std::wstring WideFromUtf8(std::string_view text) {
    const int size = static_cast<int>(text.size());
    const int count = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    // Empty text lands here too, since a zero length is an error to the system.
    if (count <= 0) {
        return {};
    }
    std::wstring wide(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), count);
    return wide;
}
