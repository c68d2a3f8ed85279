// A move-only owner of one file descriptor, closed when the owner goes, and the write loop every
// POSIX writer shares.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"

class Descriptor {
  public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset();

  private:
    int m_fd = -1;
};

struct WriteOutcome {
    std::size_t written = 0; // bytes that went out
    int error = 0;           // errno of the failure (EIO for a write of nothing); 0 when all went
};

// Writes all of bytes to fd, going on after partial and interrupted (EINTR) writes.
WriteOutcome writeAll(int fd, std::string_view bytes);

// The system's message for an errno value; thread-safe, unlike strerror.
std::string errnoMessage(int code);

// The kind of Error an errno value stands for: a name that does not exist is NotFound.
Error::Kind errnoKind(int code);
