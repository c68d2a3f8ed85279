/*
 * Drops the program's name, argv[0]; argc must be at least 1.
 */
#include "platform/program_arguments.hpp"

std::vector<std::string> programArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}
