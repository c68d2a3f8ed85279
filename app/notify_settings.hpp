// The optional app.notify settings: the webhooks told about the ends of runs. Each has its message
// format, the events it wants and the tasks it is limited to. Services that sign have a signing
// secret too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "config/config_store.hpp"

enum class NoticeFormat { Json, DingTalk, WeCom, Feishu, Slack };

// The events a target may ask for, as bits of NotifyTarget::on.
enum NoticeEvent : std::uint8_t {
    k_onFailure = 1,  // failed, timed out or not started
    k_onRecovery = 2, // the first success after a failure of the same task
    k_onMissed = 4,   // an activation skipped or caught up
    k_onSuccess = 8,
};

// A webhook URL split where the server part ends.
struct NoticeUrl {
    std::string server; // "https://host[:port]", which HttpClient::open takes
    std::string target; // the path and query, at least "/"
};

// Splits an http:// or https:// URL; fails with a short reason when the server part is not one
// parseHttpUrl reads.
Expected<NoticeUrl> splitNoticeUrl(std::string_view url);

// The URL as messages show it: the server, and "/…" when a path follows. So neither a token in
// the path or the query nor a secret is ever written.
std::string shownUrl(std::string_view url);

struct NotifyTarget {
    std::string url; // as written
    NoticeUrl parts;
    NoticeFormat format = NoticeFormat::Json;
    std::uint8_t on = k_onFailure | k_onRecovery;
    std::string secret;             // empty: unsigned
    std::vector<std::string> tasks; // command texts; empty: every task
};

// The name a format is written with ("json", "dingtalk", ...).
std::string_view formatName(NoticeFormat format);

// The list under app.notify; empty when absent. A malformed member fails with a message that
// names it, such as "app.notify[1].format must be one of json, dingtalk, wecom, feishu, slack".
Expected<std::vector<NotifyTarget>> readNotifySettings(const ConfigStore& store);
