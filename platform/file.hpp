// Reading files and the working directory. Paths are UTF-8.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.hpp"

// The whole content of a file; fails with the system's message.
Expected<std::string> readWholeFile(const std::string& path);

// The content of a regular file of at most maxBytes; fails with the system's message, or with
// "not a regular file" (a directory, a device, a pipe: nothing is read from it) or "larger than
// N bytes" when it is too big.
Expected<std::string> readRegularFile(const std::string& path, std::size_t maxBytes);

// Hands a file's content to piece in reads of up to 64 KiB, in order, so that a large file is
// never held whole; fails with the system's message.
Expected<void> readFileInPieces(const std::string& path,
                                const std::function<void(std::string_view piece)>& piece);

// The current working directory as an absolute path; fails with the system's message.
Expected<std::string> currentDirectory();
