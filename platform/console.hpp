// Console output and input. Texts are UTF-8; a line feed is written as the single byte 0x0A.
#pragma once

#include <chrono>
#include <string_view>

// Run first, before any file is opened or thread started. Opens the null device on each of
// standard input, output and error that is closed, so that no file opened later takes its place
// (the log file would receive the program's own messages). On POSIX also: a write to a standard
// stream whose reader is gone fails (SIGPIPE ignored) instead of ending the process, and a
// termination request (SIGTERM) ends waitForLine as a line would.
void prepareConsole();

// Writes text to standard output: through the console's wide-character interface when it is a
// console (Windows), as raw bytes otherwise. Failures are dropped: there is nowhere to report them.
void writeStdout(std::string_view text);

// The same for standard error.
void writeStderr(std::string_view text);

// The program's own messages to standard error: hands text to a thread that writes it with
// writeStderr, so that a reader that never reads (a full pipe) or a hung disk holds no caller up.
// Returns false, the text dropped, when more than 256 KiB wait already. Where no thread can be
// made, writes the text at once.
bool postStderr(std::string_view text);

// Waits at most limit until everything posted has been written; true when it has.
bool flushStderr(std::chrono::milliseconds limit);

// How waitForLine ended.
enum class InputEnd { line, termination };

// Reads standard input up to the end of the first line and discards it; returns at the end of
// input or on a read error as well (InputEnd::line), or on a termination request after
// prepareConsole (InputEnd::termination). Input is read in blocks; from a file, whatever was read
// past the first line is given back by moving the file position back.
InputEnd waitForLine();

// The console's output code page identifier (Windows GetConsoleOutputCP); 0 when there is none,
// which is always the case on POSIX.
unsigned consoleOutputCodePage();
