/*
 * Path text is cut at '/' into components, which are filtered or compared and then put together
 * again. relativeTo passes both its inputs through cleanPath first, so that its comparison meets
 * no repeated separator and no ".." that could be resolved. Joining looks at the directory's last
 * character alone and cleans nothing.
 */
#include "platform/path.hpp"

#include <vector>

namespace {

// The parts are views into the text of cleaned, which must outlive them. Empty and "." components
// are dropped and ".." is kept: "/a//./b" gives "a" and "b".
std::vector<std::string_view> componentsOf(std::string_view cleaned) {
    std::vector<std::string_view> parts;
    std::size_t start = cleaned.starts_with('/') ? 1 : 0;
    while (start < cleaned.size()) {
        std::size_t end = cleaned.find('/', start);
        if (end == std::string_view::npos) {
            end = cleaned.size();
        }
        if (end > start && cleaned.substr(start, end - start) != ".") {
            parts.push_back(cleaned.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

} // namespace

std::string joinPath(std::string_view directory, std::string_view name, PathStyle style) {
    std::string path(directory);
    const bool windows = style == PathStyle::Windows;
    // An empty directory gets no separator, or the relative name "x" would become the absolute
    // "/x".
    if (!path.empty()) {
        const char last = path.back();
        if (last != '/' && !(windows && (last == '\\' || last == ':'))) {
            path.push_back(windows ? '\\' : '/');
        }
    }
    path.append(name);
    return path;
}

std::string joinPath(std::string_view directory, std::string_view name) {
    return joinPath(directory, name, hostPathStyle());
}

std::string cleanPath(std::string_view path) {
    const bool absolute = path.starts_with('/');
    std::vector<std::string_view> parts;
    for (const std::string_view part : componentsOf(path)) {
        if (part == "..") {
            // A ".." takes back the name before it, but not an earlier ".." that was kept. With
            // nothing to take back it is dropped at the root and kept in a relative path: "/../a"
            // gives "/a", "a/../../b" gives "../b".
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!absolute) {
                parts.push_back(part);
            }
            continue;
        }
        parts.push_back(part);
    }
    std::string cleaned = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            cleaned.push_back('/');
        }
        cleaned += parts[i];
    }
    return cleaned.empty() ? "." : cleaned;
}

std::string relativeTo(std::string_view path, std::string_view base) {
    const std::string cleanedPath = cleanPath(path);
    const std::string cleanedBase = cleanPath(base);
    if (cleanedPath.starts_with('/') != cleanedBase.starts_with('/')) {
        return cleanedPath;
    }
    // A cleaned "." has no components, so the base "." leaves path as it is.
    const auto target = componentsOf(cleanedPath);
    const auto from = componentsOf(cleanedBase);
    std::size_t common = 0;
    while (common < target.size() && common < from.size() && target[common] == from[common]) {
        ++common;
    }
    std::string relative;
    // One ".." for each component of base after the common ones, then the rest of path: "/a/b/c"
    // relative to "/a/d" gives "../b/c".
    for (std::size_t i = common; i < from.size(); ++i) {
        // The way back down from a ".." would need a directory name that the text does not hold.
        if (from[i] == "..") {
            return cleanedPath;
        }
        relative += relative.empty() ? "" : "/";
        relative += "..";
    }
    for (std::size_t i = common; i < target.size(); ++i) {
        relative += relative.empty() ? "" : "/";
        relative += target[i];
    }
    return relative.empty() ? "." : relative;
}
