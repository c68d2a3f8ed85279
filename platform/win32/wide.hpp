// UTF-8 <-> UTF-16 conversion for the Win32 implementations.
#pragma once

#include <string>
#include <string_view>

// Invalid UTF-8 becomes U+FFFD.
std::wstring toWide(std::string_view utf8);

// Unpaired surrogates become U+FFFD.
std::string fromWide(std::wstring_view wide);

// The message text of a Win32 error code, without the trailing line end.
std::string systemErrorText(unsigned long code);
