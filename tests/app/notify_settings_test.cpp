#include "app/notify_settings.hpp"

#include <gtest/gtest.h>

#include "tests/support/config_text.hpp"

TEST(NotifySettings, ReadsTargetsAndFillsTheDefaults) {
    struct Case {
        std::string_view json;
        NoticeFormat format;
        std::uint8_t on;
        std::string secret;
        std::vector<std::string> tasks;
        std::string server;
        std::string target;
    };
    const Case cases[] = {
        {R"({"app": {"notify": [{"url": "https://oapi.example/robot/send?access_token=T",
             "format": "dingtalk", "secret": "SECabc"}]}})",
         NoticeFormat::DingTalk,
         k_onFailure | k_onRecovery,
         "SECabc",
         {},
         "https://oapi.example",
         "/robot/send?access_token=T"},
        {R"({"App": {"Notify": [{"URL": "http://127.0.0.1:8080", "Format": "json",
             "On": ["success", "missed"], "Tasks": ["echo a"]}]}})",
         NoticeFormat::Json,
         k_onSuccess | k_onMissed,
         "",
         {"echo a"},
         "http://127.0.0.1:8080",
         "/"},
        {R"({"app": {"notify": [{"url": "https://hooks.example/services/T/B/X", "format": "slack",
             "on": []}]}})",
         NoticeFormat::Slack,
         0,
         "",
         {},
         "https://hooks.example",
         "/services/T/B/X"},
        {R"({"app": {"notify": [{"url": "https://[::1]:9/cgi-bin/webhook/send?key=K",
             "format": "wecom"}]}})",
         NoticeFormat::WeCom,
         k_onFailure | k_onRecovery,
         "",
         {},
         "https://[::1]:9",
         "/cgi-bin/webhook/send?key=K"},
        {R"({"app": {"notify": [{"url": "https://open.example?x=1", "format": "feishu",
             "secret": "s"}]}})",
         NoticeFormat::Feishu,
         k_onFailure | k_onRecovery,
         "s",
         {},
         "https://open.example",
         "/?x=1"},
    };
    for (const Case& c : cases) {
        const Expected<std::vector<NotifyTarget>> targets = readNotifySettings(storeOf(c.json));
        ASSERT_TRUE(targets) << c.json << ": " << targets.error().message();
        ASSERT_EQ(targets->size(), 1u) << c.json;
        const NotifyTarget& target = targets->front();
        EXPECT_EQ(target.format, c.format) << c.json;
        EXPECT_EQ(target.on, c.on) << c.json;
        EXPECT_EQ(target.secret, c.secret) << c.json;
        EXPECT_EQ(target.tasks, c.tasks) << c.json;
        EXPECT_EQ(target.parts.server, c.server) << c.json;
        EXPECT_EQ(target.parts.target, c.target) << c.json;
    }
    const Expected<std::vector<NotifyTarget>> none = readNotifySettings(storeOf("{}"));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(NotifySettings, RefusesAMalformedMemberByName) {
    struct Case {
        std::string_view json;
        std::string_view message;
    };
    const Case cases[] = {
        {R"({"app": {"notify": {"url": "http://a"}}})", "app.notify must be a list of targets"},
        {R"({"app": {"notify": ["http://a"]}})",
         "app.notify[0] must be an object with a url and a format"},
        {R"({"app": {"notify": [{"url": "http://a", "format": "json"}, {"format": "json"}]}})",
         "app.notify[1].url must be an http:// or https:// URL"},
        {R"({"app": {"notify": [{"url": "ftp://a/x", "format": "json"}]}})",
         "app.notify[0].url must be an http:// or https:// URL: "},
        {R"({"app": {"notify": [{"url": "http://a", "format": "teams"}]}})",
         "app.notify[0].format must be one of json, dingtalk, wecom, feishu, slack"},
        {R"({"app": {"notify": [{"url": "http://a", "format": "json", "on": ["failed"]}]}})",
         "app.notify[0].on must be a list of failure, recovery, missed, success: \"failed\""},
        {R"({"app": {"notify": [{"url": "http://a", "format": "json", "on": "failure"}]}})",
         "app.notify[0].on must be a list of failure, recovery, missed, success"},
        {R"({"app": {"notify": [{"url": "http://a", "format": "wecom", "secret": "x"}]}})",
         "app.notify[0].secret: the wecom format has no signature"},
        {R"({"app": {"notify": [{"url": "http://a", "format": "dingtalk", "secret": 5}]}})",
         "app.notify[0].secret must be a non-empty text"},
        {R"({"app": {"notify": [{"url": "http://a", "format": "json", "tasks": [1]}]}})",
         "app.notify[0].tasks must be a list of command texts"},
        {R"({"app": {"notify": [{"url": "http://a", "format": "json", "when": 1}]}})",
         "app.notify[0].when is not a setting of app.notify"},
    };
    for (const Case& c : cases) {
        const Expected<std::vector<NotifyTarget>> targets = readNotifySettings(storeOf(c.json));
        ASSERT_FALSE(targets) << c.json;
        EXPECT_EQ(targets.error().message().substr(0, c.message.size()), c.message) << c.json;
    }
}

TEST(NotifySettings, ShowsNoTokenOrPasswordOfAUrl) {
    struct Case {
        std::string_view url;
        std::string_view shown;
    };
    const Case cases[] = {
        {"https://oapi.example/robot/send?access_token=SECRET", "https://oapi.example/…"},
        {"https://h.example?key=SECRET", "https://h.example/…"},
        {"http://user:SECRET@h.example:81/x", "http://h.example:81/…"},
        {"http://h.example", "http://h.example"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shownUrl(c.url), c.shown) << c.url;
    }
}
