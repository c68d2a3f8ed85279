// UTF-8 <-> UTF-16 conversion for the Win32 implementations.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

// Invalid UTF-8 becomes U+FFFD.
std::wstring toWide(std::string_view utf8);

// Unpaired surrogates become U+FFFD.
std::string fromWide(std::wstring_view wide);

// The message text of a Win32 error code, without the trailing line end.
std::string systemErrorText(unsigned long code);

// The kind of Error a Win32 error code stands for: a name that does not exist is NotFound.
Error::Kind systemErrorKind(unsigned long code);
