// Our texts and paths are UTF-8; Windows' wide functions take UTF-16. The narrow ones take the
// ANSI code page, which cannot spell every name, so every path reaches the system through these.
#pragma once

#include <string>
#include <string_view>

// False for bytes that are not UTF-8 (no file can have such a name here).
bool Utf8ToWide(const std::string& text, std::wstring* wide);
// Unpaired surrogates (possible in a Windows file name) become U+FFFD.
std::string WideToUtf8(std::wstring_view wide);
// For texts shown to the user, not names: a malformed sequence becomes U+FFFD, as the system's
// conversion makes it, instead of failing.
std::wstring WideFromUtf8(std::string_view text);
