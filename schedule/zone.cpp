// Placeholder zones until the IANA reader lands: UTC only.
#include "schedule/zone.hpp"

namespace {

class FixedZone : public Zone {
public:
    explicit FixedZone(std::string name) : m_name(std::move(name)) {}
    // The default period has offset 0 and spans the whole int64 range, so no instant ever reaches
    // a transition.
    OffsetPeriod periodAt(std::int64_t) const override { return OffsetPeriod{}; }
    const std::string& name() const override { return m_name; }

private:
    std::string m_name;
};

} // namespace

std::shared_ptr<const Zone> utcZone() {
    // Built on the first call, which the language makes thread-safe; later calls share the same
    // zone.
    static const auto zone = std::make_shared<FixedZone>("UTC");
    return zone;
}

std::shared_ptr<const Zone> localZone() {
    static const auto zone = std::make_shared<FixedZone>("Local");
    return zone;
}

Expected<std::shared_ptr<const Zone>> loadZone(std::string_view name) {
    if (name.empty() || name == "UTC") {
        return utcZone();
    }
    if (name == "Local") {
        return localZone();
    }
    return Error("unknown time zone " + std::string(name));
}

CivilTime civilInZone(const Zone& zone, std::int64_t utcSeconds) {
    // The offset is looked up by the UTC second before it is added: with offset 3600, second 0
    // reads 01:00:00.
    return civilFromSeconds(utcSeconds + zone.periodAt(utcSeconds).offset);
}
