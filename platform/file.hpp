// Reading files and the working directory. Paths are UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

struct FileStatus {
    bool isDirectory = false;
};

// The status of path, following links; fails with the system's message.
Expected<FileStatus> fileStatus(const std::string& path);

// The whole content of a file; fails with the system's message.
Expected<std::string> readWholeFile(const std::string& path);

// The current working directory as an absolute path; fails with the system's message.
Expected<std::string> currentDirectory();

// Joins a directory and a relative name with the platform's separator.
std::string joinPath(std::string_view directory, std::string_view name);
