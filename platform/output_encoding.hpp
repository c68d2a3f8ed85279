// How a Windows child's output is read: kept as UTF-8, decoded from the console's code page, or
// decoded from UTF-16LE. Only bytes are looked at here, so both systems test the rules;
// platform/win32/code_page applies them to every run.
#pragma once

#include <string>
#include <string_view>

enum class OutputEncoding {
    utf8,     // kept byte for byte
    codePage, // decoded from the code page
    utf16le,  // decoded from UTF-16LE
};

// Whether a character of codePage may take two bytes: 932, 936, 949 and 950.
bool isDoubleByteCodePage(unsigned codePage);

// Whether bytes look like UTF-16LE: they start with the byte-order mark FF FE, or their first
// kilobyte reads as UTF-16 without a NUL character or a lone surrogate and holds characters below
// U+0100 (a NUL at an odd position): a line feed among them, or more than half of its units.
// Output that was not cut must also have an even length. UTF-16 text without a byte-order mark,
// a line end or ASCII is not recognised.
bool looksLikeUtf16le(std::string_view bytes, bool cut);

// Whether codePage defines every character of bytes (a lead byte at the end included).
using CodePageCheck = bool (*)(std::string_view bytes, unsigned codePage);

// The reading of a child's output, written in codePage (the console's; 65001 is UTF-8). validUtf8
// says whether bytes are valid UTF-8 (a sequence cut off at the end allowed when cut: output kept
// only up to a limit). UTF-16LE comes first. Then, in a two-byte code page, UTF-8 is kept when it
// holds a sequence of three or four bytes, or when definesAll says the code page cannot read it;
// other non-ASCII UTF-8 is read in the code page. Other code pages keep valid UTF-8. Any other
// output is read in the code page, except in 65001.
OutputEncoding chooseOutputEncoding(std::string_view bytes, bool validUtf8, bool cut,
                                    unsigned codePage, CodePageCheck definesAll);

// The code page a run's output is read in, from the console's code page when its child started and
// when it ended: the one at the end, unless the child switched to 65001 and wrote other than
// UTF-8, which it wrote before the switch.
unsigned runCodePage(unsigned started, unsigned ended, bool validUtf8);

// bytes read as UTF-16LE, as UTF-8, without a leading byte-order mark. A lone surrogate and an odd
// byte at the end each become U+FFFD.
std::string utf16leToUtf8(std::string_view bytes);
