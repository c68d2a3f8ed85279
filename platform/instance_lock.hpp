// A lock that marks one process as the one running in a directory: an exclusive lock on a file
// there, which the system releases when the process ends, however it ends (POSIX: flock on an
// open descriptor; Windows: a handle that shares no write access).
#pragma once

#include <memory>
#include <string>

#include "base/error.hpp"

class InstanceLock {
  public:
    // Tries to take the lock on the file at path (created if missing, 0644, and kept afterwards).
    // When taken, this process's id replaces the file's content and the lock is held while the
    // object lives; when another process holds it, the result says so with the id that process
    // wrote. Fails with "lock PATH: message" when the file cannot be opened or locked otherwise.
    static Expected<InstanceLock> tryTake(const std::string& path);

    ~InstanceLock();
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Whether this process holds the lock.
    bool held() const { return m_native != nullptr; }

    // When not held: the process id the holder wrote, 0 when none could be read.
    long holder() const { return m_holder; }

    struct Native;

  private:
    InstanceLock(std::unique_ptr<Native> native, long holder);

    std::unique_ptr<Native> m_native;
    long m_holder = 0;
};
