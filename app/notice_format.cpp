/*
 * Each notice goes through two steps here: formatNotice builds the request for a target, and
 * checkAnswer later judges the reply by the same format. The chat formats pass the facts through
 * chatText, which fits them into a byte limit, and then through jsonString; the Json format puts
 * the facts straight into fields. A secret adds a signature, which DingTalk gets in the query and
 * Feishu in the body. Nothing is kept between calls, so a retry can be formatted afresh with a new
 * time.
 */
#include "app/notice_format.hpp"

#include <array>
#include <cstdio>

#include "base/base64.hpp"
#include "base/sha256.hpp"
#include "base/utf8.hpp"
#include "config/json_reader.hpp"

namespace {

// WeCom's limit on a text message's content.
constexpr std::size_t k_weComContentBytes = 2048;

struct OutcomeText {
    std::string_view chinese;
    std::string_view english;
};

// outcomeText indexes this table by the numeric value of RunOutcome, so the rows must stay in the
// order of its enumerators. A new outcome needs its row at the matching place; at() throws for a
// value past the end.
constexpr std::array<OutcomeText, 7> k_outcomeTexts = {{
    {"成功", "succeeded"},
    {"失败", "failed"},
    {"超时", "timed out"},
    {"未能启动", "did not start"},
    {"跳过（上一次仍在运行）", "skipped (the previous run is still going)"},
    {"未认领（由其他节点执行）", "not claimed (another node ran it)"},
    {"补执行", "caught up"},
}};

const OutcomeText& outcomeText(RunOutcome outcome) {
    return k_outcomeTexts.at(static_cast<std::size_t>(outcome));
}

// Three decimals, rounded: 1'234'567'890 ns gives "1.235". The Json format writes this text
// without quotes as a number, so it must hold no unit.
std::string secondsText(std::int64_t nanos) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(nanos) / 1e9);
    return text;
}

// A run without an exit code shows "-" in the chat texts, while the Json format writes null.
std::string exitCodeText(const RunReport& report) {
    return report.exitCode ? std::to_string(*report.exitCode) : std::string("-");
}

// The chat text: a title line, one line per fact, and the output tail in a code block that no
// fence inside the output can close early.
std::string chatText(const NoticeFacts& facts, bool chinese, std::size_t maxBytes) {
    const OutcomeText& outcome = outcomeText(facts.report.outcome);
    std::string head;
    if (chinese) {
        head = "vantrel 任务" + std::string(outcome.chinese) + "\n任务：" + facts.task +
               "\n结果：" + std::string(outcomeName(facts.report.outcome)) + "\n退出码：" +
               exitCodeText(facts.report) + "\n耗时：" + secondsText(facts.durationNanos) +
               " 秒\n主机：" + facts.host + "\n时间：" + facts.time + "\n输出：\n";
    } else {
        head = "vantrel task " + std::string(outcome.english) + "\nTask: " + facts.task +
               "\nOutcome: " + std::string(outcomeName(facts.report.outcome)) +
               "\nExit code: " + exitCodeText(facts.report) +
               "\nDuration: " + secondsText(facts.durationNanos) + " s\nHost: " + facts.host +
               "\nTime: " + facts.time + "\nOutput:\n";
    }
    std::string output = facts.report.outputTail;
    // The replacement is as long as the fence and holds no backtick, so the search can go on from
    // the same place and still ends. Five backticks become three quotes and two backticks, too few
    // to close the block.
    for (std::size_t at = output.find("```"); at != std::string::npos;
         at = output.find("```", at)) {
        output.replace(at, 3, "'''");
    }
    const std::string open = "```\n";
    const std::string close = "\n```";
    const std::size_t fixed = head.size() + open.size() + close.size();
    // The head is kept whole and only the output gives way: with a limit of 2048 and a head of 200
    // bytes, the two fences take 8 and the output gets 1840. The test keeps the unsigned
    // subtraction from wrapping when the head alone fills the limit. The limit counts bytes before
    // jsonString adds its escapes.
    const std::size_t room = maxBytes > fixed ? maxBytes - fixed : 0;
    return head + open + std::string(utf8Tail(output, room)) + close;
}

} // namespace

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        // Going by code point instead of by byte lets a broken sequence be replaced without
        // harming its neighbours. decoded.length carries the loop forward, so it must be at least
        // 1 even for invalid input.
        const DecodedCodePoint decoded = decodeUtf8(text, at);
        const char32_t c = decoded.codePoint;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else if (decoded.valid) {
            out.append(text.substr(at, decoded.length));
        } else {
            appendUtf8(out, c);
        }
        at += decoded.length;
    }
    out += '"';
    return out;
}

std::string urlEncoded(std::string_view text) {
    constexpr std::string_view digits = "0123456789ABCDEF";
    std::string out;
    for (const char byte : text) {
        // Where char is signed, a byte such as 0xE4 would be negative and make a wrong index into
        // digits; as unsigned it gives "%E4".
        const auto value = static_cast<unsigned char>(byte);
        const bool plain = (value >= 'A' && value <= 'Z') || (value >= 'a' && value <= 'z') ||
                           (value >= '0' && value <= '9') || value == '-' || value == '_' ||
                           value == '.' || value == '~';
        if (plain) {
            out += byte;
        } else {
            out += '%';
            out += digits[value >> 4];
            out += digits[value & 0x0f];
        }
    }
    return out;
}

// The secret is the HMAC key and also the second line of the signed message. Base64 may contain
// '+', '/' and '=', which have meanings of their own in a query, so the result is percent-encoded
// here and callers must not encode it again.
std::string dingTalkSign(std::string_view secret, std::int64_t timestampMillis) {
    const std::string message = std::to_string(timestampMillis) + "\n" + std::string(secret);
    return urlEncoded(encodeBase64(hmacSha256(secret, message)));
}

// Unlike in dingTalkSign, the time and the secret together form the HMAC key. The result goes into
// a JSON body, so it stays plain Base64.
std::string feishuSign(std::string_view secret, std::int64_t timestampSeconds) {
    const std::string key = std::to_string(timestampSeconds) + "\n" + std::string(secret);
    return encodeBase64(hmacSha256(key, ""));
}

NoticeRequest formatNotice(const NotifyTarget& target, const NoticeFacts& facts,
                           std::int64_t nowMillis) {
    NoticeRequest request{target.parts.target, {}};
    switch (target.format) {
    case NoticeFormat::Json: {
        // exit_code is a number or null and duration_seconds a number, so neither passes through
        // jsonString; the other fields are text and must.
        const RunReport& report = facts.report;
        request.body =
            "{\"task\":" + jsonString(facts.task) +
            ",\"outcome\":" + jsonString(outcomeName(report.outcome)) +
            ",\"exit_code\":" + (report.exitCode ? std::to_string(*report.exitCode) : "null") +
            ",\"duration_seconds\":" + secondsText(facts.durationNanos) +
            ",\"time\":" + jsonString(facts.time) + ",\"host\":" + jsonString(facts.host) +
            ",\"output\":" + jsonString(report.outputTail) + "}";
        break;
    }
    case NoticeFormat::DingTalk: {
        request.body = "{\"msgtype\":\"text\",\"text\":{\"content\":" +
                       jsonString(chatText(facts, true, k_noticeTailBytes * 4)) + "}}";
        if (!target.secret.empty()) {
            // A configured path that already has a query is extended: "/send?a=b" goes on with
            // "&timestamp=", while "/send" gets "?timestamp=".
            request.target += request.target.find('?') == std::string::npos ? '?' : '&';
            // The time sent and the time signed must be the same value, since the service computes
            // the signature again from the one it receives.
            request.target += "timestamp=" + std::to_string(nowMillis) +
                              "&sign=" + dingTalkSign(target.secret, nowMillis);
        }
        break;
    }
    case NoticeFormat::WeCom:
        request.body = "{\"msgtype\":\"text\",\"text\":{\"content\":" +
                       jsonString(chatText(facts, true, k_weComContentBytes)) + "}}";
        break;
    case NoticeFormat::Feishu: {
        // Stays empty without a secret, so the body then simply lacks both fields. Otherwise it
        // starts with a comma, because it follows the closed content object as further members of
        // the outer one.
        std::string signature;
        if (!target.secret.empty()) {
            const std::int64_t seconds = nowMillis / 1000;
            signature = ",\"timestamp\":" + jsonString(std::to_string(seconds)) +
                        ",\"sign\":" + jsonString(feishuSign(target.secret, seconds));
        }
        request.body = "{\"msg_type\":\"text\",\"content\":{\"text\":" +
                       jsonString(chatText(facts, true, k_noticeTailBytes * 4)) + "}" + signature +
                       "}";
        break;
    }
    case NoticeFormat::Slack:
        request.body =
            "{\"text\":" + jsonString(chatText(facts, false, k_noticeTailBytes * 4)) + "}";
        break;
    }
    return request;
}

// The HTTP status is judged first, because a chat service can report a refusal inside a 2xx
// answer. For Json targets the status is all that counts and the body is not read.
Expected<void> checkAnswer(NoticeFormat format, int status, std::string_view body) {
    if (status < 200 || status > 299) {
        return Error("HTTP " + std::to_string(status));
    }
    std::string_view codeName;
    std::string_view messageName;
    switch (format) {
    case NoticeFormat::Json:
        return {};
    case NoticeFormat::Slack:
        // Slack answers the plain text "ok"; anything else names the problem.
        if (body != "ok") {
            return Error("answer \"" + std::string(utf8Tail(body, 200)) + "\"");
        }
        return {};
    case NoticeFormat::DingTalk:
    // Both services use the same member names, so one branch serves them.
    case NoticeFormat::WeCom:
        codeName = "errcode";
        messageName = "errmsg";
        break;
    case NoticeFormat::Feishu:
        codeName = "code";
        messageName = "msg";
        break;
    }
    const Expected<ConfigValue> answer = parseJson(body);
    if (!answer || !answer->isObject()) {
        return Error("the answer is not a JSON object");
    }
    // Starts as a failure, so an object without a numeric code is not taken for success. A code
    // sent as text, such as "0", is passed over and counts as missing.
    double code = -1;
    std::string message;
    for (const ConfigMember& member : answer->object) {
        if (member.name == codeName && member.value.kind == ConfigValue::Kind::Number) {
            code = member.value.number;
        } else if (member.name == messageName && member.value.isText()) {
            message = member.value.text;
        }
    }
    if (code != 0) {
        // The cast to an integer drops the decimals that to_string gives a double: 310000 is told
        // as "errcode 310000: ..." and not as 310000.000000.
        return Error(std::string(codeName) + " " +
                     (code == -1 ? std::string("missing") : std::to_string(std::int64_t(code))) +
                     (message.empty() ? "" : ": " + message));
    }
    return {};
}
