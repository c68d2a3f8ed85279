// Console programs on Windows (cmd's built-ins, dir, ping ...) write in the console's code page,
// not in UTF-8, and some (cmd /u, .NET tools) in UTF-16; their output is turned into UTF-8 here
// before anyone reads it as text.
#pragma once

#include <string>
#include <string_view>

#include "platform/byte_buffer.hpp"

// The code page a child writes in: the console's output code page, or the OEM code page when this
// program has no console.
unsigned childCodePage();

// bytes read in codePage, as UTF-8. A byte that starts no character the code page defines becomes
// U+FFFD, and reading goes on with the next byte.
std::string decodeCodePage(std::string_view bytes, unsigned codePage);

// Turns a child's output, written in codePage, into UTF-8 by the reading chooseOutputEncoding
// picks (platform/output_encoding.hpp); UTF-8 is left exactly as it is, invalid bytes and all.
// validUtf8 is what Utf8Check found while the output was read; cut says that the limit cut it.
void decodeChildOutput(ByteBuffer& output, bool validUtf8, bool cut, unsigned codePage);
