#include "platform/command_line.hpp"

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

std::string quoteArgument(std::string_view argument) {
    if (argument.empty()) {
        return "\"\"";
    }
    bool hasBlank = false;
    bool hasQuote = false;
    for (const char c : argument) {
        hasBlank = hasBlank || isBlank(c);
        hasQuote = hasQuote || c == '"';
    }
    if (!hasBlank && !hasQuote) {
        return std::string(argument);
    }

    std::string quoted;
    quoted.reserve(argument.size() + 8);
    if (hasBlank) {
        quoted.push_back('"');
    }
    // Backslashes only mean something to the splitter when a double quote follows them, so a
    // run of them is held back until we know what comes next.
    std::size_t pendingBackslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++pendingBackslashes;
            continue;
        }
        if (c == '"') {
            quoted.append(pendingBackslashes * 2 + 1, '\\');
        } else {
            quoted.append(pendingBackslashes, '\\');
        }
        pendingBackslashes = 0;
        quoted.push_back(c);
    }
    if (hasBlank) {
        quoted.append(pendingBackslashes * 2, '\\');
        quoted.push_back('"');
    } else {
        quoted.append(pendingBackslashes, '\\');
    }
    return quoted;
}

std::string buildCommandLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) {
        if (!line.empty()) {
            line.push_back(' ');
        }
        line += quoteArgument(argument);
    }
    return line;
}
