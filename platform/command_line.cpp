#include "platform/command_line.hpp"

#include "base/lowercase.hpp"

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool holdsBlank(std::string_view text) {
    return text.find_first_of(" \t") != std::string_view::npos;
}

// cmd /c strips the first and the last double quote of a line that starts with one, and the
// backslash means nothing to it: the text goes in as typed at its prompt.
std::string cmdCommandLine(std::string_view program, std::string_view flag, std::string_view text) {
    std::string line(program);
    line.push_back(' ');
    line += flag;
    line.push_back(' ');
    if (text.empty() || holdsBlank(text) || text.front() == '"') {
        line.push_back('"');
        line += text;
        line.push_back('"');
    } else {
        line += text;
    }
    return line;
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
    if (arguments.size() == 3 && lowercaseUtf8(arguments[0]) == "cmd" &&
        lowercaseUtf8(arguments[1]) == "/c") {
        return cmdCommandLine(arguments[0], arguments[1], arguments[2]);
    }
    std::string line;
    for (const std::string& argument : arguments) {
        if (!line.empty()) {
            line.push_back(' ');
        }
        line += quoteArgument(argument);
    }
    return line;
}
