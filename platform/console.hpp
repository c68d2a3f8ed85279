// Console output and input. Texts are UTF-8; a line feed is written as the single byte 0x0A.
#pragma once

#include <string_view>

// Writes text to standard output: through the console's wide-character interface when it is a
// console (Windows), as raw bytes otherwise. Failures are ignored: there is nowhere to report them.
void writeStdout(std::string_view text);

// The same for standard error.
void writeStderr(std::string_view text);

// Reads standard input up to the end of the first line and discards it; returns at the end of
// input or on a read error as well.
void waitForLine();

// The console's output code page identifier (Windows GetConsoleOutputCP); 0 when there is none,
// which is always the case on POSIX.
unsigned consoleOutputCodePage();
