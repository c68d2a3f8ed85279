// A move-only owner of one kernel handle, closed when the owner goes.
#pragma once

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
