// UTF-8, the program's text form, to and from the UTF-16 that the Windows API takes. Windows
// only (src/base/windows/wide_text.cpp).
#pragma once

#include <string>
#include <string_view>

// A malformed sequence becomes U+FFFD, as the system's conversion makes it.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);
