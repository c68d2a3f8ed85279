#include <gtest/gtest.h>

#include "app/run_controls.hpp"
#include "tests/support/config_text.hpp"

TEST(PingControl, AnEntryPingIsAnHttpUrlCarriedFromTheFile) {
    struct Case {
        std::string_view member; // the entry's ping member as JSON
        std::string ping;        // the control read; empty: none
        std::string_view error;  // empty: accepted
    };
    const Case cases[] = {
        {R"("ping": "https://hc-ping.com/5a1e")", "https://hc-ping.com/5a1e", ""},
        {R"("PING": "http://127.0.0.1:8000/ping/x")", "http://127.0.0.1:8000/ping/x", ""},
        {R"("ping": null)", "", ""},
        {R"("other": 1)", "", ""},
        {R"("ping": "hc-ping.com/5a1e")", "", "invalid ping \"hc-ping.com/5a1e\": "},
        {R"("ping": 5)", "", "invalid ping 5: an http:// or https:// URL is expected"},
    };
    for (const Case& c : cases) {
        const std::string json = std::string(R"({"app": {"crontab_cmd": [{"cmd": "a", )") +
                                 R"("crontab": "* * * * *", )" + std::string(c.member) + "}]}}";
        ConfigStore store = storeOf(json);
        const ConfigStore::TaskEntries entries = store.takeTaskEntries();
        ASSERT_EQ(entries.size(), 1u) << json;
        const Expected<RunControls> controls = readRunControls(entries.at(0), RunSettings{});
        if (c.error.empty()) {
            ASSERT_TRUE(controls) << json << ": " << controls.error().message();
            EXPECT_EQ(controls->ping, c.ping) << json;
        } else {
            ASSERT_FALSE(controls) << json;
            EXPECT_EQ(controls.error().message().substr(0, c.error.size()), c.error) << json;
        }
    }
}
