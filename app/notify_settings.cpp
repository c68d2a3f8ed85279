/*
 * Turns the app.notify list into targets and cuts webhook URLs into their parts.
 * readNotifySettings numbers the list items from 0 and gives each to readTarget, which checks the
 * member names, then url, format, on, secret and tasks, and stops at the first refusal. That
 * refusal goes up unchanged, so one bad target fails the whole list. The format and event tables
 * tie the written names to their values; formatName reads the format table the other way round.
 * shownUrl works on the text alone, without the parsing that splitNoticeUrl does.
 */
#include "app/notify_settings.hpp"

#include <array>

#include "base/lowercase.hpp"
#include "platform/http_client.hpp"

namespace {

struct FormatName {
    std::string_view name;
    NoticeFormat format;
    bool signs; // the service knows a signing secret
};

// readTarget compares these names exactly, so "Slack" is refused although member names ignore
// case. Its refusal message lists the names by hand and has to follow a change here.
constexpr std::array<FormatName, 5> k_formats = {{
    {"json", NoticeFormat::Json, false},
    {"dingtalk", NoticeFormat::DingTalk, true},
    {"wecom", NoticeFormat::WeCom, false},
    {"feishu", NoticeFormat::Feishu, true},
    {"slack", NoticeFormat::Slack, false},
}};

struct EventName {
    std::string_view name;
    NoticeEvent event;
};

constexpr std::array<EventName, 4> k_events = {{
    {"failure", k_onFailure},
    {"recovery", k_onRecovery},
    {"missed", k_onMissed},
    {"success", k_onSuccess},
}};

// In lower case, because readTarget lowers the written name before comparing. A setting missing
// here is refused as unknown, even if code below reads it.
constexpr std::array<std::string_view, 5> k_members = {"url", "format", "on", "secret", "tasks"};

// Skips nulls, so a null setting counts as left out, and of several members with the same name the
// first non-null one wins. The pointer goes into object and is good only as long as that is.
const ConfigValue* member(const ConfigValue& object, std::string_view name) {
    for (const ConfigMember& item : object.object) {
        if (lowercaseUtf8(item.name) == name && !item.value.isNull()) {
            return &item.value;
        }
    }
    return nullptr;
}

// A list of non-empty texts; fails with the refusal when the value is anything else.
Expected<std::vector<std::string>> textList(const ConfigValue& value, const std::string& refusal) {
    if (!value.isList()) {
        return Error(refusal);
    }
    // An empty list passes and gives an empty vector; the callers decide what that means.
    std::vector<std::string> texts;
    for (const ConfigValue& item : value.list) {
        if (!item.isText() || item.text.empty()) {
            return Error(refusal);
        }
        texts.push_back(item.text);
    }
    return texts;
}

Expected<NotifyTarget> readTarget(const ConfigValue& value, const std::string& key) {
    if (!value.isObject()) {
        return Error(key + " must be an object with a url and a format");
    }
    // Runs before any value is read, so a misspelt optional setting is refused instead of quietly
    // leaving its default in force.
    for (const ConfigMember& item : value.object) {
        bool known = false;
        for (const std::string_view name : k_members) {
            // Member names ignore letter case, like every other key.
            known = known || lowercaseUtf8(item.name) == name;
        }
        if (!known) {
            return Error(key + "." + item.name + " is not a setting of app.notify");
        }
    }
    NotifyTarget target;
    const ConfigValue* url = member(value, "url");
    const std::string urlRefusal = key + ".url must be an http:// or https:// URL";
    if (url == nullptr || !url->isText()) {
        return Error(urlRefusal);
    }
    Expected<NoticeUrl> parts = splitNoticeUrl(url->text);
    if (!parts) {
        return Error(urlRefusal + ": " + parts.error().message());
    }
    target.url = url->text;
    target.parts = std::move(*parts);

    const ConfigValue* format = member(value, "format");
    const FormatName* named = nullptr;
    for (const FormatName& entry : k_formats) {
        if (format != nullptr && format->isText() && format->text == entry.name) {
            named = &entry;
        }
    }
    // A missing, null, non-text or unknown format all end here; the default in NotifyTarget is not
    // used.
    if (named == nullptr) {
        return Error(key + ".format must be one of json, dingtalk, wecom, feishu, slack");
    }
    target.format = named->format;

    if (const ConfigValue* on = member(value, "on")) {
        const std::string refusal =
            key + ".on must be a list of failure, recovery, missed, success";
        const Expected<std::vector<std::string>> names = textList(*on, refusal);
        if (!names) {
            return names.error();
        }
        // Drops the default of failure and recovery, so the list replaces it: ["failure",
        // "success"] gives 1 | 8 = 9. A repeated name sets the same bit again.
        target.on = 0;
        for (const std::string& name : *names) {
            bool found = false;
            for (const EventName& event : k_events) {
                if (name == event.name) {
                    target.on = static_cast<std::uint8_t>(target.on | event.event);
                    found = true;
                }
            }
            if (!found) {
                return Error(refusal + ": \"" + name + "\"");
            }
        }
    }

    if (const ConfigValue* secret = member(value, "secret")) {
        // Without this check a secret given for json, wecom or slack would be stored although the
        // format cannot sign.
        if (!named->signs) {
            return Error(key + ".secret: the " + std::string(named->name) +
                         " format has no signature");
        }
        if (!secret->isText() || secret->text.empty()) {
            return Error(key + ".secret must be a non-empty text");
        }
        target.secret = secret->text;
    }

    // An empty list leaves tasks empty, the same as leaving the setting out: every task.
    if (const ConfigValue* tasks = member(value, "tasks")) {
        Expected<std::vector<std::string>> names =
            textList(*tasks, key + ".tasks must be a list of command texts");
        if (!names) {
            return names.error();
        }
        target.tasks = std::move(*names);
    }
    return target;
}

} // namespace

Expected<NoticeUrl> splitNoticeUrl(std::string_view url) {
    const std::size_t scheme = url.find("://");
    const std::size_t end =
        scheme == std::string_view::npos ? url.size() : url.find_first_of("/?#", scheme + 3);
    const std::string_view server = url.substr(0, end);
    const Expected<HttpUrl> parsed = parseHttpUrl(server);
    if (!parsed) {
        return parsed.error();
    }
    // end is npos when nothing follows the server, and substr throws for a start past the size,
    // hence the min.
    NoticeUrl parts{std::string(server), std::string(url.substr(std::min(end, url.size())))};
    if (parts.target.empty() || parts.target[0] != '/') {
        parts.target.insert(0, "/");
    }
    return parts;
}

std::string shownUrl(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) {
        return "…";
    }
    const std::size_t end = url.find_first_of("/?#", scheme + 3);
    std::string shown(url.substr(0, end));
    // User information would carry a password.
    if (const std::size_t at = shown.rfind('@'); at != std::string::npos) {
        shown.erase(scheme + 3, at - scheme - 2);
    }
    return end == std::string_view::npos ? shown : shown + "/…";
}

std::string_view formatName(NoticeFormat format) {
    for (const FormatName& entry : k_formats) {
        if (entry.format == format) {
            return entry.name;
        }
    }
    // Reached only for a value that no row of the table holds.
    return "json";
}

Expected<std::vector<NotifyTarget>> readNotifySettings(const ConfigStore& store) {
    const ConfigValue* value = store.lookup("app.notify");
    if (value == nullptr) {
        return std::vector<NotifyTarget>();
    }
    if (!value->isList()) {
        return Error("app.notify must be a list of targets");
    }
    std::vector<NotifyTarget> targets;
    for (std::size_t i = 0; i < value->list.size(); ++i) {
        Expected<NotifyTarget> target =
            readTarget(value->list[i], "app.notify[" + std::to_string(i) + "]");
        if (!target) {
            return target.error();
        }
        targets.push_back(std::move(*target));
    }
    return targets;
}
