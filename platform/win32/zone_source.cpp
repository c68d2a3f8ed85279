#include "platform/zone_source.hpp"

#include "platform/win32/windows_api.hpp"
#include "platform/win32/zone_database.hpp"

namespace {

SystemChangeDate changeDate(const SYSTEMTIME& time) {
    return SystemChangeDate{time.wYear, time.wMonth,  time.wDayOfWeek, time.wDay,
                            time.wHour, time.wMinute, time.wSecond,    time.wMilliseconds};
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
    setting.rules.standardBias = info.Bias + info.StandardBias;
    setting.rules.daylightBias = info.Bias + info.DaylightBias;
    setting.rules.daylightDisabled = info.DynamicDaylightTimeDisabled != FALSE;
    setting.rules.daylightDate = changeDate(info.DaylightDate);
    setting.rules.standardDate = changeDate(info.StandardDate);
    return setting;
}
