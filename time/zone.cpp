// Zones as tables of offset changes, searched by bisection. Rules (a TZif footer, a TZ variable,
// the Windows settings) are expanded into the table over the years schedules can reach, so that the
// hot path never evaluates a rule; beyond the table the rule itself answers.
#include "time/zone.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <vector>

#include "base/mutex.hpp"
#include "platform/file.hpp"
#include "platform/zone_source.hpp"
#include "time/calendar.hpp"
#include "time/posix_tz_rule.hpp"
#include "time/system_zone_rule.hpp"
#include "time/tzif_reader.hpp"

namespace {

constexpr std::int64_t k_lowest = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t k_highest = std::numeric_limits<std::int64_t>::max();
// The expanded table covers rules from 1900-01-01 to 2100-01-01 UTC.
constexpr std::int64_t k_tableStart = -2208988800;
constexpr std::int64_t k_tableEnd = 4102444800;
constexpr int k_tableFirstYear = 1900;
constexpr int k_tableEndYear = 2100;

// The name of every local zone, whatever its source.
constexpr std::string_view k_localName = "Local";

// The rule of one year and those after it, up to the next such year.
struct YearRule {
    int year;
    PosixTzRule rule;
};

class TableZone : public Zone {
  public:
    // A zone of fixed offset.
    TableZone(std::string name, std::int32_t offset)
        : m_name(std::move(name)), m_initialOffset(offset) {}

    // A zone that follows rule at all times.
    TableZone(std::string name, const PosixTzRule& rule) : m_name(std::move(name)) {
        if (!rule.hasDst) {
            m_initialOffset = rule.stdOffset;
            return;
        }
        m_lowRule = rule;
        m_lowLimit = k_tableStart;
        m_initialOffset = rule.periodAt(k_tableStart).offset;
        appendRule(rule, k_tableStart, m_initialOffset);
    }

    // A zone whose rule changes from year to year (the Windows dynamic rules): each year of the
    // table follows the rule of the latest year at or before it, years before the first the
    // first rule; beyond the table the last rule answers.
    TableZone(std::string name, const std::vector<YearRule>& years) : m_name(std::move(name)) {
        m_lowRule = years.front().rule;
        m_lowLimit = k_tableStart;
        m_initialOffset = m_lowRule->periodAt(k_tableStart).offset;
        std::int32_t current = m_initialOffset;
        std::size_t index = 0;
        for (int year = k_tableFirstYear; year < k_tableEndYear; ++year) {
            while (index + 1 < years.size() && years[index + 1].year <= year) {
                ++index;
            }
            const PosixTzRule& rule = years[index].rule;
            // Local midnight of the first of January, where one year's rule hands over to the next.
            const std::int64_t start = daysFromCivil(year, 1, 1) * 86400 - current;
            const std::int64_t end = daysFromCivil(year + 1, 1, 1) * 86400 - current;
            const std::int32_t offset = rule.periodAt(start).offset;
            if (offset != current && start > k_tableStart) {
                m_times.push_back(start);
                m_offsets.push_back(offset);
                current = offset;
            }
            appendChanges(rule, start, end, current);
        }
        m_highRule = years.back().rule;
        m_highLimit = k_tableEnd;
    }

    // A zone from TZif data whose footer, when not empty, has been read into footer.
    TableZone(std::string name, const TzifData& data, const std::optional<PosixTzRule>& footer)
        : m_name(std::move(name)), m_initialOffset(data.initialOffset) {
        // Changes of abbreviation or of the daylight flag alone do not concern us.
        std::int32_t current = m_initialOffset;
        for (std::size_t i = 0; i < data.transitions.size(); ++i) {
            if (data.offsets[i] != current) {
                m_times.push_back(data.transitions[i]);
                m_offsets.push_back(data.offsets[i]);
                current = data.offsets[i];
            }
        }
        if (footer) {
            const std::int64_t from =
                data.transitions.empty() ? k_tableStart : data.transitions.back();
            if (data.transitions.empty()) {
                m_lowRule = footer;
                m_lowLimit = k_tableStart;
                m_initialOffset = footer->periodAt(k_tableStart).offset;
                current = m_initialOffset;
            }
            appendRule(*footer, from, current);
        }
    }

    OffsetPeriod periodAt(std::int64_t utcSeconds) const override {
        if (m_lowRule && utcSeconds < m_lowLimit) {
            OffsetPeriod period = m_lowRule->periodAt(utcSeconds);
            period.end = std::min(period.end, m_lowLimit);
            return period;
        }
        if (m_highRule && utcSeconds >= m_highLimit) {
            OffsetPeriod period = m_highRule->periodAt(utcSeconds);
            period.start = std::max(period.start, m_highLimit);
            return period;
        }
        const auto after = std::upper_bound(m_times.begin(), m_times.end(), utcSeconds);
        const auto index = static_cast<std::size_t>(after - m_times.begin());
        OffsetPeriod period;
        period.offset = index == 0 ? m_initialOffset : m_offsets[index - 1];
        period.start = index == 0 ? (m_lowRule ? m_lowLimit : k_lowest) : m_times[index - 1];
        period.end =
            index == m_times.size() ? (m_highRule ? m_highLimit : k_highest) : m_times[index];
        return period;
    }

    const std::string& name() const override { return m_name; }

  private:
    // Records the changes of rule from `from` to the end of the table; current is the offset in
    // force at `from`. Beyond the table (or the last change, if later) the rule answers directly.
    void appendRule(const PosixTzRule& rule, std::int64_t from, std::int32_t current) {
        m_highRule = rule;
        if (!rule.hasDst) {
            m_highLimit = from;
            return;
        }
        m_highLimit = std::max(from, k_tableEnd);
        // Expansion starts no earlier than the table: a file whose last change lies far in the
        // past would otherwise expand the rule over millions of years. Real files with a
        // daylight-saving footer change long after 1900, so this only touches crafted ones.
        std::int64_t at = from;
        if (at < k_tableStart) {
            at = k_tableStart;
            const std::int32_t offset = rule.periodAt(at).offset;
            if (offset != current) {
                m_times.push_back(at);
                m_offsets.push_back(offset);
                current = offset;
            }
        }
        appendChanges(rule, at, k_tableEnd, current);
    }

    // Records the changes of rule after `from` and before `to`; current is the offset in force at
    // `from` and becomes the one in force at `to`.
    void appendChanges(const PosixTzRule& rule, std::int64_t from, std::int64_t to,
                       std::int32_t& current) {
        for (std::int64_t at = from;;) {
            const std::int64_t change = rule.periodAt(at).end;
            if (change >= to) {
                break;
            }
            const std::int32_t offset = rule.periodAt(change).offset;
            if (offset != current) {
                m_times.push_back(change);
                m_offsets.push_back(offset);
                current = offset;
            }
            at = change;
        }
    }

    std::string m_name;
    std::vector<std::int64_t> m_times;    // offset changes, ascending, UTC seconds
    std::vector<std::int32_t> m_offsets;  // m_offsets[i] holds from m_times[i]
    std::int32_t m_initialOffset = 0;     // before m_times[0]
    std::optional<PosixTzRule> m_lowRule; // answers before m_lowLimit
    std::int64_t m_lowLimit = k_lowest;
    std::optional<PosixTzRule> m_highRule; // answers from m_highLimit on
    std::int64_t m_highLimit = k_highest;
};

std::uint64_t nextZoneSerial() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool isSafeDatabaseName(std::string_view name) {
    return name.find("..") == std::string_view::npos && !name.starts_with('/') &&
           !name.starts_with('\\');
}

// The local zone of year rules; nullptr when one of them cannot be read.
std::shared_ptr<const Zone> localFromSystemYears(const std::vector<SystemZoneYear>& years) {
    std::vector<YearRule> rules;
    for (const SystemZoneYear& year : years) {
        const auto rule = parsePosixTzRule(posixRuleOf(year.rules));
        if (!rule) {
            return nullptr;
        }
        rules.push_back({year.year, *rule});
    }
    return std::make_shared<TableZone>(std::string(k_localName), rules);
}

std::shared_ptr<const Zone> localFromTzif(std::string_view bytes) {
    auto zone = zoneFromTzif(std::string(k_localName), bytes);
    return zone ? *zone : std::make_shared<TableZone>(std::string(k_localName), 0);
}

} // namespace

Zone::Zone() : m_serial(nextZoneSerial()) {}

Zone::Zone(const Zone&) : m_serial(nextZoneSerial()) {}

Zone& Zone::operator=(const Zone&) {
    m_serial = nextZoneSerial();
    return *this;
}

Expected<std::shared_ptr<const Zone>> zoneFromTzif(std::string name, std::string_view bytes) {
    auto data = parseTzif(bytes);
    if (!data) {
        return data.error();
    }
    std::optional<PosixTzRule> footer;
    if (!data->footer.empty()) {
        auto rule = parsePosixTzRule(data->footer);
        if (!rule) {
            return Error("malformed time zone data: bad footer rule \"" + data->footer + "\"");
        }
        footer = *rule;
    }
    return std::shared_ptr<const Zone>(std::make_shared<TableZone>(std::move(name), *data, footer));
}

Expected<std::shared_ptr<const Zone>> zoneFromPosixRule(std::string name, std::string_view text) {
    auto rule = parsePosixTzRule(text);
    if (!rule) {
        return rule.error();
    }
    return std::shared_ptr<const Zone>(std::make_shared<TableZone>(std::move(name), *rule));
}

std::shared_ptr<const Zone> zoneFromTzVariable(std::string_view value) {
    const auto utc = [] { return std::make_shared<TableZone>(std::string(k_localName), 0); };
    // A leading ':' marks a file (a zone name or a path), never a rule.
    const bool fileOnly = value.starts_with(':');
    if (fileOnly) {
        value.remove_prefix(1);
    }
    if (value.empty()) {
        return utc();
    }
    if (value.starts_with('/')) {
        auto content = readRegularFile(std::string(value), k_maxZoneFileBytes);
        return content ? localFromTzif(*content) : utc();
    }
    if (isSafeDatabaseName(value)) {
        if (auto content = readZoneDatabase(value)) {
            return *content ? localFromTzif(**content) : utc();
        }
    }
    if (fileOnly) {
        return utc();
    }
    auto zone = zoneFromPosixRule(std::string(k_localName), value);
    return zone ? *zone : utc();
}

std::shared_ptr<const Zone> readLocalZone() {
    LocalZoneSetting setting = readLocalZoneSetting();
    switch (setting.kind) {
    case LocalZoneSetting::Kind::tzVariable:
        return zoneFromTzVariable(setting.text);
    case LocalZoneSetting::Kind::tzif:
        return localFromTzif(setting.text);
    case LocalZoneSetting::Kind::systemRules:
        if (!setting.years.empty()) {
            if (auto zone = localFromSystemYears(setting.years)) {
                return zone;
            }
        }
        if (auto zone = zoneFromPosixRule(std::string(k_localName), posixRuleOf(setting.rules))) {
            return *zone;
        }
        break;
    case LocalZoneSetting::Kind::utc:
        break;
    }
    return std::make_shared<TableZone>(std::string(k_localName), 0);
}

std::shared_ptr<const Zone> utcZone() {
    static const std::shared_ptr<const Zone> zone = std::make_shared<TableZone>("UTC", 0);
    return zone;
}

std::shared_ptr<const Zone> localZone() {
    static const std::shared_ptr<const Zone> zone = readLocalZone();
    return zone;
}

Expected<std::shared_ptr<const Zone>> loadZone(std::string_view name) {
    if (name.empty() || name == "UTC") {
        return utcZone();
    }
    if (name == "Local") {
        return localZone();
    }
    if (!isSafeDatabaseName(name)) {
        return Error("time: invalid location name");
    }
    // Registrations look zones up concurrently; each database zone is read once. Only zones that
    // loaded are kept, so the cache holds no more than the database's names.
    struct Cache {
        Mutex lock;
        std::map<std::string, std::shared_ptr<const Zone>, std::less<>> zones GUARDED_BY(lock);
    };
    static Cache cache;
    {
        MutexLock lock(cache.lock);
        if (const auto found = cache.zones.find(name); found != cache.zones.end()) {
            return found->second;
        }
    }
    auto content = readZoneDatabase(name);
    if (!content) {
        return Error("unknown time zone " + std::string(name));
    }
    if (!*content) {
        return content->error();
    }
    auto zone = zoneFromTzif(std::string(name), **content);
    if (!zone) {
        return zone.error();
    }
    MutexLock lock(cache.lock);
    return cache.zones.emplace(std::string(name), *zone).first->second;
}

CivilTime civilInZone(const Zone& zone, std::int64_t utcSeconds) {
    return civilFromSeconds(utcSeconds + zone.periodAt(utcSeconds).offset);
}
