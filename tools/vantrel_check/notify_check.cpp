#include "tools/vantrel_check/notify_check.hpp"

#include <string>

namespace {

std::string eventsText(std::uint8_t on) {
    constexpr std::pair<NoticeEvent, std::string_view> k_names[] = {
        {k_onFailure, "failure"},
        {k_onRecovery, "recovery"},
        {k_onMissed, "missed"},
        {k_onSuccess, "success"},
    };
    std::string text;
    for (const auto& [event, name] : k_names) {
        if ((on & event) != 0) {
            text += (text.empty() ? "" : ", ") + std::string(name);
        }
    }
    return text.empty() ? "nothing" : text;
}

} // namespace

bool addNotifyReport(BufferedOutput& report, const Expected<std::vector<NotifyTarget>>& targets) {
    if (!targets) {
        report.add(targets.error().message() + "\n");
        return false;
    }
    for (const NotifyTarget& target : *targets) {
        std::string line = "notify: " + std::string(formatName(target.format)) + " to " +
                           shownUrl(target.url) + " on " + eventsText(target.on);
        if (!target.secret.empty()) {
            line += ", signed";
        }
        if (!target.tasks.empty()) {
            line += ", for " + std::to_string(target.tasks.size()) + " task(s)";
        }
        report.add(line + "\n");
    }
    return true;
}
