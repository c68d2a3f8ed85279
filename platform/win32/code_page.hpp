// Console programs on Windows (cmd's built-ins, dir, ping ...) write in the console's code page,
// not in UTF-8, and some (cmd /u, .NET tools) in UTF-16; their output is turned into UTF-8 here
// before anyone reads it as text.
#pragma once

#include <string>
#include <string_view>

#include "platform/byte_buffer.hpp"

// The code page a child starts writing in: the console's output code page as this program found
// it at the first call, before any child could change it, or the OEM code page when this program
// has no console. The first call comes before the first child starts.
unsigned childCodePage();

// The code page a child that has ended wrote in last: the console's output code page now. Children
// share this program's console, so a chcp in one would switch it for every later one: this
// program's own output and input code pages are set again when the output one changed.
unsigned endOfRunCodePage();

// bytes read in codePage, as UTF-8. A byte that starts no character the code page defines becomes
// U+FFFD, and reading goes on with the next byte.
std::string decodeCodePage(std::string_view bytes, unsigned codePage);

// Turns a child's output, written in codePage, into UTF-8 by the reading chooseOutputEncoding
// picks (platform/output_encoding.hpp); UTF-8 is left exactly as it is, invalid bytes and all.
// validUtf8 is what Utf8Check found while the output was read; cut says that the limit cut it.
void decodeChildOutput(ByteBuffer& output, bool validUtf8, bool cut, unsigned codePage);
