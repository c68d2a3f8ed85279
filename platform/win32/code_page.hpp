// Console programs on Windows (cmd's built-ins, dir, ping ...) write in the console's code page,
// not in UTF-8; their output is turned into UTF-8 here before anyone reads it as text.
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

// Leaves output that is valid UTF-8 (validUtf8, as Utf8Check found while it was read) exactly as it
// is; any other output is decoded from childCodePage() into UTF-8 (a UTF-8 console keeps the bytes,
// invalid ones and all).
void decodeChildOutput(ByteBuffer& output, bool validUtf8);
