#include "platform/fatal.hpp"

#include <unistd.h>

#include <string>

void fatalStop(std::string_view message) {
    std::string line(message);
    line.push_back('\n');
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written <= 0) {
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    _exit(2);
}

void exitNow(int status) {
    _exit(status);
}
