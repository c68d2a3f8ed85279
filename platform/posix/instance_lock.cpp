#include "platform/instance_lock.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/host.hpp"
#include "platform/posix/descriptor.hpp"

struct InstanceLock::Native {
    Descriptor fd;
};

namespace {

Error lockError(const std::string& path, int code) {
    return Error("lock " + path + ": " + errnoMessage(code));
}

long readHolder(int fd) {
    char text[32];
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    if (got <= 0) {
        return 0;
    }
    text[got] = '\0';
    return std::strtol(text, nullptr, 10);
}

} // namespace

InstanceLock::InstanceLock(std::unique_ptr<Native> native, long holder)
    : m_native(std::move(native)), m_holder(holder) {}
InstanceLock::~InstanceLock() = default;
InstanceLock::InstanceLock(InstanceLock&& other) noexcept = default;
InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept = default;

Expected<InstanceLock> InstanceLock::tryTake(const std::string& path) {
    auto native = std::make_unique<Native>();
    // Close-on-exec: a command that outlives the program must not keep the lock.
    native->fd = Descriptor(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644));
    if (!native->fd.valid()) {
        return lockError(path, errno);
    }
    // flock, not fcntl: a record lock would go with any close of the file in this process.
    while (::flock(native->fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            return lockError(path, errno);
        }
        // The holder writes its id right after taking the lock: give it a moment to appear.
        long holder = readHolder(native->fd.get());
        for (int attempt = 0; holder == 0 && attempt < 20; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            holder = readHolder(native->fd.get());
        }
        return InstanceLock(nullptr, holder);
    }
    const std::string id = std::to_string(processId()) + "\n";
    if (::ftruncate(native->fd.get(), 0) != 0 ||
        ::pwrite(native->fd.get(), id.data(), id.size(), 0) != static_cast<ssize_t>(id.size())) {
        return lockError(path, errno);
    }
    return InstanceLock(std::move(native), 0);
}
