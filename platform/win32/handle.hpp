// A move-only owner of one kernel handle, closed when the owner goes, and the write loop every
// Win32 writer of bytes shares.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include "platform/win32/windows_api.hpp"

class Handle {
  public:
    Handle() = default;
    // Takes ownership; INVALID_HANDLE_VALUE (what CreateFileW fails with) counts as no handle.
    explicit Handle(HANDLE handle) : m_handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    Handle(Handle&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            m_handle = std::exchange(other.m_handle, nullptr);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    HANDLE get() const { return m_handle; }
    bool valid() const { return m_handle != nullptr; }
    void reset() {
        if (m_handle != nullptr) {
            CloseHandle(m_handle);
            m_handle = nullptr;
        }
    }

  private:
    HANDLE m_handle = nullptr;
};

struct WriteOutcome {
    std::size_t written = 0; // bytes that went out
    DWORD error = 0;         // the failure's code (ERROR_WRITE_FAULT for a write of nothing)
};

// Writes all of bytes to handle, in pieces WriteFile takes, going on after partial writes.
inline WriteOutcome writeAll(HANDLE handle, std::string_view bytes) {
    WriteOutcome outcome;
    while (outcome.written < bytes.size()) {
        const std::size_t left = bytes.size() - outcome.written;
        const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data() + outcome.written, chunk, &written, nullptr)) {
            outcome.error = GetLastError();
            break;
        }
        if (written == 0) {
            outcome.error = ERROR_WRITE_FAULT;
            break;
        }
        outcome.written += written;
    }
    return outcome;
}
