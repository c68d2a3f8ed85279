// Records kept in memory: a RotatingLogFile on a FakeSystem that writes every record to one file
// of a fixed name, read back from the fake.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "logging/rotating_log_file.hpp"
#include "tests/support/fake_system.hpp"
#include "time/zone.hpp"

class CaptureLog {
  public:
    static constexpr const char* k_path = "./logs/records.log";

    // Dates in zone, though the file's name has none; system and zone must outlive the capture.
    explicit CaptureLog(FakeSystem& system, const Zone& zone = *utcZone()) : m_system(system) {
        auto file = RotatingLogFile::create({k_path, "./logs/latest.log", 7 * 24 * 3600, 24 * 3600},
                                            system, zone, [](std::string_view) {});
        m_output = std::move(file).value();
    }

    // What a Logger is configured with.
    std::shared_ptr<RotatingLogFile> output() const { return m_output; }

    // Everything written.
    std::string text() const {
        const auto entry = m_system.get(k_path);
        return entry ? entry->content : std::string();
    }

    // The records, one line each.
    std::vector<std::string> lines() const {
        const std::string all = text();
        std::vector<std::string> lines;
        for (std::size_t start = 0; start < all.size();) {
            const std::size_t end = all.find('\n', start);
            const std::size_t next = end == std::string::npos ? all.size() : end + 1;
            lines.push_back(all.substr(start, next - start));
            start = next;
        }
        return lines;
    }

  private:
    FakeSystem& m_system;
    std::shared_ptr<RotatingLogFile> m_output;
};
