// The arguments a program was started with, as UTF-8 text.
#pragma once

#include <string>
#include <vector>

// The arguments after the program's own name. On Windows they are split from the wide command
// line, so that none passes through the ANSI code page (argv would turn 周一 or Zürich into
// question marks there); elsewhere, and if that fails, they are argv as given.
std::vector<std::string> programArguments(int argc, char** argv);
