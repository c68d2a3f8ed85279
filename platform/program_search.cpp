/*
 * Turns a search path and a program name into an ordered list of file names and picks the first
 * one a caller's test accepts. searchDirectories and executableExtensions split the two
 * environment values, programCandidates combines their results with the name, and firstCandidate
 * walks the list. Only that last step depends on which files exist, through the function it is
 * given; the rest is plain text work steered by the PathStyle.
 */
#include "platform/program_search.hpp"

#include "base/lowercase.hpp"
#include "platform/path.hpp"

namespace {

// A quote only toggles the state and is never copied, so a;"b;c";;d gives a, then b;c, then d.
// After an unclosed quote the rest of the value is one directory.
std::vector<std::string> splitWindowsPath(std::string_view path) {
    std::vector<std::string> directories;
    std::string current;
    bool quoted = false;
    const auto finish = [&] {
        if (!current.empty()) {
            directories.push_back(std::move(current));
        }
        // A moved-from string has an unspecified value, so it is emptied before the next entry is
        // collected.
        current.clear();
    };
    for (const char c : path) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            finish();
        } else {
            current.push_back(c);
        }
    }
    finish();
    return directories;
}

std::vector<std::string> splitAt(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // For "a::b" the parts are 0 to 1, the empty 2 to 2, which is skipped, and 3 to 4; start then
    // becomes 5, past the size of 4, and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        if (end > start) {
            parts.emplace_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

} // namespace

std::vector<std::string> searchDirectories(std::string_view path, PathStyle style) {
    return style == PathStyle::Windows ? splitWindowsPath(path) : splitAt(path, ':');
}

std::vector<std::string> executableExtensions(const std::optional<std::string>& pathext) {
    if (!pathext || pathext->empty()) {
        return {".com", ".exe", ".bat", ".cmd"};
    }
    std::vector<std::string> extensions;
    {
        // Extensions are matched by a case-insensitive file system, so ASCII folding is enough.
        std::string lowered = *pathext;
        for (char& c : lowered) {
            c = asciiLower(c);
        }
        for (std::string& extension : splitAt(lowered, ';')) {
            // front() needs a non-empty string, which splitAt guarantees by skipping empty parts.
            if (extension.front() != '.') {
                extension.insert(extension.begin(), '.');
            }
            extensions.push_back(std::move(extension));
        }
    }
    return extensions;
}

std::vector<std::string> programCandidates(std::string_view name,
                                           const std::vector<std::string>& directories,
                                           const std::vector<std::string>& extensions,
                                           PathStyle style) {
    std::vector<std::string> candidates;
    for (const std::string& directory : directories) {
        const std::string base = joinPath(directory, name, style);
        if (style == PathStyle::Posix) {
            candidates.push_back(base);
            continue;
        }
        // All extensions are tried in one directory before the next, so an earlier directory wins
        // over an earlier extension. An empty extension list yields no candidates here.
        for (const std::string& extension : extensions) {
            candidates.push_back(base + extension);
        }
    }
    return candidates;
}

std::optional<std::string> firstCandidate(const std::vector<std::string>& candidates,
                                          const std::function<bool(const std::string&)>& counts) {
    for (const std::string& candidate : candidates) {
        if (counts(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}
