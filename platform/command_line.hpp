// Turning an argument list into one Windows command line. Portable, so that the quoting is tested
// on every platform; the Win32 process service uses it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// One argument written so that a CommandLineToArgvW-style split gives it back unchanged: "" for
// the empty text; unchanged without blank (space, tab) or double quote; otherwise each double
// quote escaped with a backslash (its preceding backslashes doubled) and, when the argument holds a
// blank, enclosed in double quotes with its trailing backslashes doubled.
std::string quoteArgument(std::string_view argument);

// The command line of a child. cmd /c reads the rest of its line itself, quotes and backslashes as
// typed, so {"cmd", "/c", TEXT} gives "cmd /c " and TEXT unchanged, enclosed in one pair of double
// quotes when it holds a blank, is empty or starts with a double quote (cmd then drops that pair);
// every other list gives its arguments quoted as above, joined by single spaces.
std::string buildCommandLine(const std::vector<std::string>& arguments);
