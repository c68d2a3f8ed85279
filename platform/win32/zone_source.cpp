#include "platform/zone_source.hpp"

#include <array>

#include "platform/win32/windows_api.hpp"
#include "platform/win32/zone_database.hpp"

namespace {

// [+-]h:mm:ss for a rule string.
std::string formatSeconds(long seconds) {
    std::string text;
    if (seconds < 0) {
        text.push_back('-');
        seconds = -seconds;
    }
    const auto twoDigits = [](long value) {
        return std::string(1, static_cast<char>('0' + value / 10)) +
               static_cast<char>('0' + value % 10);
    };
    text += std::to_string(seconds / 3600) + ":" + twoDigits(seconds / 60 % 60) + ":" +
            twoDigits(seconds % 60);
    return text;
}

int weekdayOf(int year, int month, int day) {
    // Sakamoto's method; 0 is Sunday.
    constexpr std::array<int, 12> shift{0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3) {
        year -= 1;
    }
    return (year + year / 4 - year / 100 + year / 400 + shift[month - 1u] + day) % 7;
}

int monthLength(int year, int month) {
    constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1u];
}

// The rule date of a change. Windows gives a recurring date (wYear 0: weekday wDayOfWeek of week
// wDay of the month, 5 meaning the last) or a date of one year only, which is read as the same
// weekday and week of every year (a date in the last seven days of its month as the last one).
// The time is local, in the offset in force before the change.
bool formatDate(const SYSTEMTIME& date, std::string& out) {
    if (date.wMonth < 1 || date.wMonth > 12) {
        return false;
    }
    int week = date.wDay;
    int weekday = date.wDayOfWeek;
    if (date.wYear != 0) {
        if (date.wDay < 1 || date.wDay > monthLength(date.wYear, date.wMonth)) {
            return false;
        }
        weekday = weekdayOf(date.wYear, date.wMonth, date.wDay);
        week = date.wDay + 7 > monthLength(date.wYear, date.wMonth) ? 5 : (date.wDay - 1) / 7 + 1;
    }
    if (week < 1 || week > 5 || weekday < 0 || weekday > 6) {
        return false;
    }
    out += "M" + std::to_string(date.wMonth) + "." + std::to_string(week) + "." +
           std::to_string(weekday);
    // Some zones change at 23:59:59.999; the rule counts whole seconds.
    const long seconds = date.wHour * 3600L + date.wMinute * 60L + date.wSecond +
                         (date.wMilliseconds >= 500 ? 1 : 0);
    out += "/" + formatSeconds(seconds);
    return true;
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
    // Biases are minutes to add to local time to get UTC, which is the rule form's sign too.
    std::string rule = "<STD>" + formatSeconds((info.Bias + info.StandardBias) * 60L);
    std::string dates = ",";
    const bool hasDst = !info.DynamicDaylightTimeDisabled && info.DaylightDate.wMonth != 0 &&
                        info.StandardDate.wMonth != 0 && formatDate(info.DaylightDate, dates) &&
                        (dates += ",", formatDate(info.StandardDate, dates));
    if (hasDst) {
        rule += "<DST>" + formatSeconds((info.Bias + info.DaylightBias) * 60L) + dates;
    }
    return LocalZoneSetting{LocalZoneSetting::Kind::rule, rule};
}
