/*
 * Joins two path parts, adding a separator only where needed: an empty directory yields the name
 * alone, "C:" yields "C:name" under Windows.
 */
#include "platform/file.hpp"

std::string joinPath(std::string_view directory, std::string_view name, PathStyle style) {
    std::string path(directory);
    const bool windows = style == PathStyle::Windows;
    if (!path.empty()) {
        const char last = path.back();
        if (last != '/' && !(windows && (last == '\\' || last == ':'))) {
            path.push_back(windows ? '\\' : '/');
        }
    }
    path.append(name);
    return path;
}
