#include "platform/zone_source.hpp"

#include "platform/win32/windows_api.hpp"
#include "platform/win32/zone_database.hpp"

namespace {

SystemChangeDate changeDate(const SYSTEMTIME& time) {
    return SystemChangeDate{time.wYear, time.wMonth,  time.wDayOfWeek, time.wDay,
                            time.wHour, time.wMinute, time.wSecond,    time.wMilliseconds};
}

// Of a TIME_ZONE_INFORMATION or a DYNAMIC_TIME_ZONE_INFORMATION, whose members share names.
template <typename ZoneInformation> SystemZoneRules rulesOf(const ZoneInformation& info) {
    SystemZoneRules rules;
    rules.standardBias = info.Bias + info.StandardBias;
    rules.daylightBias = info.Bias + info.DaylightBias;
    rules.daylightDate = changeDate(info.DaylightDate);
    rules.standardDate = changeDate(info.StandardDate);
    return rules;
}

// The rules of every year the zone keeps its own for. Each is asked for separately: outside that
// range GetTimeZoneInformationForYear answers with the zone's current rules on some systems, where
// the years before the first should follow the first.
std::vector<SystemZoneYear> yearRules(DYNAMIC_TIME_ZONE_INFORMATION& info) {
    std::vector<SystemZoneYear> years;
    DWORD first = 0;
    DWORD last = 0;
    if (info.DynamicDaylightTimeDisabled ||
        GetDynamicTimeZoneInformationEffectiveYears(&info, &first, &last) != ERROR_SUCCESS ||
        first > last || last - first > 1000) {
        return years;
    }
    for (DWORD year = first; year <= last; ++year) {
        TIME_ZONE_INFORMATION zone{};
        if (!GetTimeZoneInformationForYear(static_cast<USHORT>(year), &info, &zone)) {
            return {};
        }
        years.push_back({static_cast<int>(year), rulesOf(zone)});
    }
    return years;
}

} // namespace

std::optional<Expected<std::string>> readZoneDatabase(std::string_view name) {
    for (std::size_t i = 0; i < k_zoneDatabaseSize; ++i) {
        if (k_zoneDatabase[i].size != 0 && name == k_zoneDatabase[i].name) {
            return Expected<std::string>(
                std::string(k_zoneDatabase[i].data, k_zoneDatabase[i].size));
        }
    }
    return std::nullopt;
}

LocalZoneSetting readLocalZoneSetting() {
    DYNAMIC_TIME_ZONE_INFORMATION info{};
    if (GetDynamicTimeZoneInformation(&info) == TIME_ZONE_ID_INVALID) {
        return LocalZoneSetting{};
    }
    LocalZoneSetting setting;
    setting.kind = LocalZoneSetting::Kind::systemRules;
    setting.rules = rulesOf(info);
    setting.rules.daylightDisabled = info.DynamicDaylightTimeDisabled != FALSE;
    setting.years = yearRules(info);
    return setting;
}
