/*
 * Reads files whole, in pieces or up to a size limit, and finds the working directory. Each reader
 * holds its file in a Descriptor, which closes it on every way out, and repeats reads that a
 * signal interrupted. The two functions that return content share readToEnd.
 */
#include "platform/file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/posix/descriptor.hpp"

namespace {

// Must directly follow the failed call: errno is saved first because later calls may change it.
Error systemError() {
    const int code = errno;
    return Error(errnoMessage(code), errnoKind(code));
}

// The rest of fd's content, going on after interrupted reads; "larger than N bytes" once it
// holds more than maxBytes.
Expected<std::string> readToEnd(int fd, std::size_t maxBytes) {
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return systemError();
        }
        if (got == 0) {
            return content;
        }
        // Checked before appending, so content never grows past maxBytes; a file of exactly
        // maxBytes still passes.
        if (content.size() + static_cast<std::size_t>(got) > maxBytes) {
            return Error("larger than " + std::to_string(maxBytes) + " bytes");
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
}

} // namespace

Expected<std::string> readWholeFile(const std::string& path) {
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        return systemError();
    }
    return readToEnd(fd.get(), std::numeric_limits<std::size_t>::max());
}

Expected<void> readFileInPieces(const std::string& path,
                                const std::function<void(std::string_view piece)>& piece) {
    // With O_NOFOLLOW the open fails when the last component of path is a symbolic link; links in
    // the directories before it are still followed.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) {
        return systemError();
    }
    std::vector<char> buffer(65536);
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return systemError();
        }
        if (got == 0) {
            return {};
        }
        // The view points into buffer, which the next read overwrites, so the callback must copy
        // what it keeps. A piece ends wherever the read did, even inside a line or a character,
        // and an error can still follow pieces already handed out.
        piece(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
}

Expected<std::string> readRegularFile(const std::string& path, std::size_t maxBytes) {
    // Non-blocking, so that opening a FIFO does not wait for a writer before it is refused.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        return systemError();
    }
    struct stat info;
    // Asks the open descriptor, not the path, so that the file checked is the one read even if the
    // name is replaced meanwhile.
    if (::fstat(fd.get(), &info) != 0) {
        return systemError();
    }
    if (!S_ISREG(info.st_mode)) {
        return Error("not a regular file");
    }
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        return Error("larger than " + std::to_string(maxBytes) + " bytes");
    }
    // The file may grow while it is read: the limit holds for what is read, too.
    return readToEnd(fd.get(), maxBytes);
}

Expected<std::string> currentDirectory() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            return std::string(buffer.data());
        }
        // PATH_MAX is only the first size tried: ERANGE means the path did not fit, and the buffer
        // doubles until it does.
        if (errno != ERANGE) {
            return systemError();
        }
        buffer.resize(buffer.size() * 2);
    }
}
