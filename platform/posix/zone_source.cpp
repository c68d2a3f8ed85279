#include "platform/zone_source.hpp"

#include "platform/env.hpp"
#include "platform/file.hpp"
#include "platform/fs.hpp"
#include "platform/path.hpp"

namespace {

constexpr std::string_view k_databaseDirectory = "/usr/share/zoneinfo";
constexpr const char* k_localZoneFile = "/etc/localtime";

} // namespace

std::optional<Expected<std::string>> readZoneDatabase(std::string_view name) {
    // An embedded NUL would cut the path short and name another file.
    if (name.empty() || name.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string path = joinPath(k_databaseDirectory, name);
    // Missing files and directories (such as "Europe") are simply not zones.
    auto status = statFollowing(path);
    if (!status || status->isDirectory) {
        return std::nullopt;
    }
    return readRegularFile(path, k_maxZoneFileBytes);
}

LocalZoneSetting readLocalZoneSetting() {
    if (auto tz = environmentVariable("TZ")) {
        return LocalZoneSetting{LocalZoneSetting::Kind::tzVariable, std::move(*tz), {}, {}};
    }
    auto content = readRegularFile(k_localZoneFile, k_maxZoneFileBytes);
    if (!content) {
        return LocalZoneSetting{};
    }
    return LocalZoneSetting{LocalZoneSetting::Kind::tzif, std::move(*content), {}, {}};
}
