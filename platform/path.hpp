// Paths as text: the two systems' conventions, joining a directory and a name, and the lexical
// forms the log files use. No system call; paths are UTF-8.
#pragma once

#include <string>
#include <string_view>

// Which system's conventions a path or a search path follows: the separator, a drive's ':', the
// PATH list and PATHEXT.
enum class PathStyle { Posix, Windows };

// The style of the system this program runs on.
PathStyle hostPathStyle();

// Joins a directory and a relative name: with the style's separator ('/' or '\\') unless the
// directory is empty or already ends in one ('/', and for Windows also '\\' or a drive's ':').
std::string joinPath(std::string_view directory, std::string_view name, PathStyle style);

// The same in the host's style.
std::string joinPath(std::string_view directory, std::string_view name);

// The lexically cleaned form of a path with '/' separators: no "." components, no repeated
// separators, ".." resolved where it can be; "." for an empty result.
std::string cleanPath(std::string_view path);

// path expressed relative to the directory base, both cleaned first ('/' separators). Where no
// relative form exists (one absolute, one not, or base climbing above where path starts) the
// cleaned path is kept.
std::string relativeTo(std::string_view path, std::string_view base);
