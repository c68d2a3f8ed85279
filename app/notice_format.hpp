// The request each kind of target is sent for one run's end, and how each service's answer is
// read. Pure functions: the notifier supplies the host, the times and the clock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/notify_settings.hpp"
#include "app/run_outcome.hpp"
#include "base/error.hpp"

// One run's end as every format tells it.
struct NoticeFacts {
    std::string task; // the command text
    RunReport report;
    std::int64_t durationNanos = 0;
    std::string host;
    std::string time; // local time of the end, "2026-12-18 09:30:00"
};

// A request ready to send: the path and query on the target's server, and the JSON body.
struct NoticeRequest {
    std::string target;
    std::string body;
};

// The request for target. nowMillis (milliseconds since the epoch) signs DingTalk's and Feishu's
// requests when the target has a secret.
NoticeRequest formatNotice(const NotifyTarget& target, const NoticeFacts& facts,
                           std::int64_t nowMillis);

// Whether the service took the notice: a 2xx status and, for the chat services, their own
// success code. Fails with the reason to report, such as "HTTP 500" or "errcode 310000: ...".
Expected<void> checkAnswer(NoticeFormat format, int status, std::string_view body);

// The JSON string literal of text, quotes included; invalid UTF-8 becomes U+FFFD.
std::string jsonString(std::string_view text);

// Percent-encoding of every byte outside the unreserved characters.
std::string urlEncoded(std::string_view text);

// DingTalk's signature of a request at timestamp (milliseconds), URL-encoded.
std::string dingTalkSign(std::string_view secret, std::int64_t timestampMillis);

// Feishu's signature of a request at timestamp (seconds).
std::string feishuSign(std::string_view secret, std::int64_t timestampSeconds);
