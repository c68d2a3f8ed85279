/*
 * Closes owned descriptors, writes whole buffers and turns errno values into texts and error
 * kinds. writeAll returns a failure together with the count of bytes already out, so that its
 * caller can deal with a partial write.
 */
#include "platform/posix/descriptor.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// strerror_r has two forms: the XSI one fills the buffer, the GNU one may return a static text.
[[maybe_unused]] const char* messageOf(int, const char* buffer) {
    return buffer;
}
[[maybe_unused]] const char* messageOf(const char* message, const char*) {
    return message;
}

} // namespace

void Descriptor::reset() {
    if (m_fd >= 0) {
        ::close(m_fd);
        // Makes a further reset or the destructor do nothing; the old number may by then belong to
        // another file.
        m_fd = -1;
    }
}

WriteOutcome writeAll(int fd, std::string_view bytes) {
    WriteOutcome outcome;
    while (outcome.written < bytes.size()) {
        const ssize_t written =
            ::write(fd, bytes.data() + outcome.written, bytes.size() - outcome.written);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A write of nothing sets no errno, and trying again might never end.
            outcome.error = written < 0 ? errno : EIO;
            break;
        }
        outcome.written += static_cast<std::size_t>(written);
    }
    return outcome;
}

Error::Kind errnoKind(int code) {
    return code == ENOENT || code == ENOTDIR ? Error::Kind::NotFound : Error::Kind::Other;
}

std::string errnoMessage(int code) {
    char buffer[256] = {};
    // The return type of strerror_r, int or pointer, selects the messageOf overload.
    const char* message = messageOf(strerror_r(code, buffer, sizeof buffer), buffer);
    if (message == nullptr || *message == '\0') {
        return "Unknown error " + std::to_string(code);
    }
    return message;
}
