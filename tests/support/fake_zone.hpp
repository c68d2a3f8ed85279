// A zone made of a fixed offset and a list of offset changes, for daylight-saving edges in tests.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "time/zone.hpp"

class FakeZone : public Zone {
  public:
    struct Change {
        std::int64_t at; // UTC seconds since the Unix epoch
        std::int32_t offset;
    };

    FakeZone(std::string name, std::int32_t initialOffset, std::vector<Change> changes = {})
        : m_name(std::move(name)), m_initialOffset(initialOffset), m_changes(std::move(changes)) {}

    OffsetPeriod periodAt(std::int64_t utcSeconds) const override {
        OffsetPeriod period;
        period.offset = m_initialOffset;
        for (const Change& change : m_changes) {
            if (change.at <= utcSeconds) {
                period.offset = change.offset;
                period.start = change.at;
            } else {
                period.end = change.at;
                break;
            }
        }
        return period;
    }

    const std::string& name() const override { return m_name; }

  private:
    std::string m_name;
    std::int32_t m_initialOffset;
    std::vector<Change> m_changes;
};
