// UTF-8, the program's text encoding, to and from the UTF-16 that Windows' wide calls take.
#pragma once

#include <string>

// False when `text` is not valid UTF-8; *wide is then unspecified.
bool Utf8ToWide(const std::string& text, std::wstring* wide);

// The UTF-8 form of `wide`; an unpaired surrogate, which no UTF-8 can spell, becomes U+FFFD.
std::string WideToUtf8(const std::wstring& wide);
