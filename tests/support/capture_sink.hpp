// A ByteSink that keeps every write in memory, and can be told to fail.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "logging/logger.hpp"

class CaptureSink : public ByteSink {
  public:
    Expected<std::size_t> write(std::string_view bytes, Instant time) override {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_writes;
        if (!m_failure.empty()) {
            return Error(m_failure);
        }
        m_lines.emplace_back(bytes);
        m_times.push_back(time);
        return bytes.size();
    }
    // Everything written, one write after the other.
    std::string text() {
        std::lock_guard<std::mutex> guard(m_lock);
        std::string text;
        for (const std::string& line : m_lines) {
            text += line;
        }
        return text;
    }
    // Each successful write.
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lines;
    }
    // The record time handed with each successful write.
    std::vector<Instant> times() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_times;
    }
    // Writes tried, failed ones included.
    int writes() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_writes;
    }
    void failWith(std::string message) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_failure = std::move(message);
    }

  private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
    std::vector<Instant> m_times;
    std::string m_failure;
    int m_writes = 0;
};
