#include "app/notice_format.hpp"

#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "base/sha256.hpp"
#include "config/json_reader.hpp"

namespace {

NotifyTarget targetOf(NoticeFormat format, std::string secret = {}) {
    NotifyTarget target;
    target.url = "https://h.example/hook?key=K";
    target.parts = {"https://h.example", "/hook?key=K"};
    target.format = format;
    target.secret = std::move(secret);
    return target;
}

NoticeFacts factsOf(std::string output) {
    return NoticeFacts{"backup \"db\"", RunReport{RunOutcome::Failed, 3, std::move(output)},
                       1'500'000'000, "node-1", "2026-12-18 09:30:00"};
}

// The text at a dotted path of members in a JSON body.
std::string textAt(const std::string& body, const std::vector<std::string_view>& path) {
    const Expected<ConfigValue> parsed = parseJson(body);
    EXPECT_TRUE(parsed) << body;
    const ConfigValue* value = &*parsed;
    for (const std::string_view name : path) {
        const ConfigValue* next = nullptr;
        for (const ConfigMember& member : value->object) {
            if (member.name == name) {
                next = &member.value;
            }
        }
        if (next == nullptr) {
            ADD_FAILURE() << "no " << name << " in " << body;
            return {};
        }
        value = next;
    }
    return value->isText() ? value->text : std::to_string(value->number);
}

} // namespace

TEST(NoticeFormat, EachFormatPutsTheFactsWhereItsServiceReadsThem) {
    struct Case {
        NoticeFormat format;
        std::vector<std::string_view> textPath;
        std::vector<std::string_view> shown; // parts the text holds
    };
    const Case cases[] = {
        {NoticeFormat::DingTalk,
         {"text", "content"},
         {"任务：backup \"db\"", "结果：failed", "退出码：3", "耗时：1.500 秒", "主机：node-1",
          "时间：2026-12-18 09:30:00", "```\nline 1\n```"}},
        {NoticeFormat::WeCom, {"text", "content"}, {"任务：backup \"db\"", "退出码：3"}},
        {NoticeFormat::Feishu, {"content", "text"}, {"主机：node-1", "```\nline 1\n```"}},
        {NoticeFormat::Slack,
         {"text"},
         {"Task: backup \"db\"", "Outcome: failed", "Exit code: 3", "Duration: 1.500 s",
          "Host: node-1"}},
    };
    for (const Case& c : cases) {
        const NoticeRequest request = formatNotice(targetOf(c.format), factsOf("line 1"), 0);
        EXPECT_EQ(request.target, "/hook?key=K");
        const std::string text = textAt(request.body, c.textPath);
        for (const std::string_view part : c.shown) {
            EXPECT_NE(text.find(part), std::string::npos)
                << formatName(c.format) << " lacks " << part << " in " << text;
        }
    }
    const NoticeRequest json = formatNotice(targetOf(NoticeFormat::Json), factsOf("a\nb"), 0);
    EXPECT_EQ(json.body, R"({"task":"backup \"db\"","outcome":"failed","exit_code":3,)"
                         R"("duration_seconds":1.500,"time":"2026-12-18 09:30:00",)"
                         R"("host":"node-1","output":"a\nb"})");
}

TEST(NoticeFormat, CutsTheOutputToTheServiceLimitOnACharacterBoundary) {
    std::string output = "start";
    for (int i = 0; i < 3000; ++i) {
        output += "汉";
    }
    output += "end";
    for (const NoticeFormat format : {NoticeFormat::WeCom, NoticeFormat::DingTalk}) {
        const NoticeFacts facts = factsOf(std::string(utf8Tail(output, k_noticeTailBytes)));
        const std::string text =
            textAt(formatNotice(targetOf(format), facts, 0).body, {"text", "content"});
        EXPECT_LE(text.size(), format == NoticeFormat::WeCom ? 2048u : 8192u);
        EXPECT_NE(text.find("汉end\n```"), std::string::npos) << text.substr(text.size() - 40);
        EXPECT_EQ(text.find("start"), std::string::npos);
    }
}

TEST(NoticeFormat, SignsDingTalkAndFeishuAsEachDocumentsIt) {
    const std::int64_t millis = 1'766'050'200'123;
    const NoticeRequest ding =
        formatNotice(targetOf(NoticeFormat::DingTalk, "SECxyz"), factsOf(""), millis);
    const std::string mac = encodeBase64(hmacSha256("SECxyz", "1766050200123\nSECxyz"));
    EXPECT_EQ(ding.target, "/hook?key=K&timestamp=1766050200123&sign=" + urlEncoded(mac));

    const NoticeRequest feishu =
        formatNotice(targetOf(NoticeFormat::Feishu, "s3"), factsOf(""), millis);
    EXPECT_EQ(textAt(feishu.body, {"timestamp"}), "1766050200");
    EXPECT_EQ(textAt(feishu.body, {"sign"}), encodeBase64(hmacSha256("1766050200\ns3", "")));
    EXPECT_EQ(feishu.target, "/hook?key=K");
}

TEST(NoticeFormat, ReadsEachServiceAnswer) {
    struct Case {
        NoticeFormat format;
        int status;
        std::string_view body;
        std::string_view refusal; // empty: taken
    };
    const Case cases[] = {
        {NoticeFormat::Json, 204, "", ""},
        {NoticeFormat::Json, 500, "", "HTTP 500"},
        {NoticeFormat::DingTalk, 200, R"({"errcode":0,"errmsg":"ok"})", ""},
        {NoticeFormat::DingTalk, 200, R"({"errcode":310000,"errmsg":"keywords not in content"})",
         "errcode 310000: keywords not in content"},
        {NoticeFormat::WeCom, 200, R"({"errcode":93000,"errmsg":"invalid webhook url"})",
         "errcode 93000: invalid webhook url"},
        {NoticeFormat::WeCom, 200, "<html>", "the answer is not a JSON object"},
        {NoticeFormat::Feishu, 200, R"({"code":0,"msg":"success","data":{}})", ""},
        {NoticeFormat::Feishu, 200, R"({"code":19021,"msg":"sign match fail"})",
         "code 19021: sign match fail"},
        {NoticeFormat::Feishu, 200, R"({"msg":"x"})", "code missing: x"},
        {NoticeFormat::Slack, 200, "ok", ""},
        {NoticeFormat::Slack, 200, "invalid_payload", "answer \"invalid_payload\""},
        {NoticeFormat::Slack, 404, "no_team", "HTTP 404"},
    };
    for (const Case& c : cases) {
        const Expected<void> answer = checkAnswer(c.format, c.status, c.body);
        if (c.refusal.empty()) {
            EXPECT_TRUE(answer) << c.body;
        } else {
            ASSERT_FALSE(answer) << c.body;
            EXPECT_EQ(answer.error().message(), c.refusal);
        }
    }
}

TEST(NoticeFormat, WritesJsonTextsAndUrlPartsSafely) {
    struct Case {
        std::string_view text;
        std::string_view json;
    };
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"q\"b\\", R"("q\"b\\")"},
        {"\t\r\n\x01\x7f", R"("\t\r\n\u0001\u007f")"},
        {"汉", "\"汉\""},
        {"a\xff"
         "b",
         "\"a\xef\xbf\xbd"
         "b\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jsonString(c.text), c.json);
    }
    EXPECT_EQ(urlEncoded("a+b/c=d~_-."), "a%2Bb%2Fc%3Dd~_-.");
    EXPECT_EQ(utf8Tail("a汉字", 4), "字");
    EXPECT_EQ(utf8Tail("a汉字", 6), "汉字");
    EXPECT_EQ(utf8Tail("abc", 5), "abc");
}
