#include "app/command_check.hpp"

#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "base/white_space.hpp"

namespace {

// The letter of the escape that writes a control character in JSON, if it has one of its own.
char escapeLetter(char c) {
    switch (c) {
    case '\b':
        return 'b';
    case '\f':
        return 'f';
    case '\n':
        return 'n';
    case '\r':
        return 'r';
    case '\t':
        return 't';
    default:
        return 0;
    }
}

bool isControl(char c) {
    return static_cast<unsigned char>(c) < 0x20;
}

// Whether c belongs to the word around a control character: the word stops at a blank, a double
// quote and a control character that no letter escape writes.
bool inWord(char c) {
    return c != ' ' && c != '"' && (!isControl(c) || escapeLetter(c) != 0);
}

// The word around text[at] as it is to be written in the file: every backslash, the one the
// escape lost included, doubled.
std::string rewrittenWord(std::string_view text, std::size_t at) {
    std::size_t start = at;
    while (start > 0 && inWord(text[start - 1])) {
        --start;
    }
    std::size_t end = at + 1;
    while (end < text.size() && inWord(text[end])) {
        ++end;
    }
    std::string word;
    for (const char c : text.substr(start, end - start)) {
        if (c == '\\') {
            word += "\\\\";
        } else if (const char letter = escapeLetter(c); letter != 0) {
            word += "\\\\";
            word += letter;
        } else {
            word += c;
        }
    }
    return word;
}

// How the control character c was written: its own letter escape, or \u00XX.
std::string writtenEscape(char c, const ControlEscape& escape) {
    constexpr char k_hex[] = "0123456789abcdef";
    const auto byte = static_cast<unsigned char>(c);
    const char letter = escapeLetter(c);
    if (letter != 0 && (!escape.known() || escape.letter == letter)) {
        return std::string("\\") + letter;
    }
    return std::string("\\u00") + k_hex[byte >> 4] + k_hex[byte & 0xf];
}

Error controlCharacter(std::string_view text, std::size_t at, const ControlEscape& escape) {
    const std::string written = writtenEscape(text[at], escape);
    std::string message = written;
    if (escape.known()) {
        message += " at " + placeText(escape.place);
    }
    if (written.size() == 2) {
        return Error(message + " looks like a path: write " + rewrittenWord(text, at));
    }
    return Error(message + " is a control character, which cmd does not run as written");
}

// The length cmd sees: a character beyond the Basic Multilingual Plane takes two units.
std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const DecodedCodePoint decoded = decodeUtf8(text, pos);
        units += decoded.codePoint >= 0x10000 ? 2 : 1;
        pos += decoded.length;
    }
    return units;
}

} // namespace

Expected<void> checkCommandText(const CrontabCmdList& entry, bool throughCmd) {
    const std::string_view text = entry.Cmd;
    if (trimWhiteSpace(text).empty()) {
        return Error("the command is empty");
    }
    if (!throughCmd) {
        return {};
    }
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (isControl(text[at])) {
            return controlCharacter(text, at, entry.CmdControl);
        }
    }
    if (const std::size_t length = utf16Length(text); length > k_cmdCommandLimit) {
        return Error("the command is " + std::to_string(length) +
                     " characters long, above cmd's limit of " + std::to_string(k_cmdCommandLimit));
    }
    return {};
}
