#include "app/cluster_settings.hpp"

#include <gtest/gtest.h>

#include "tests/support/config_text.hpp"

TEST(ClusterSettings, AbsentMeansOneMachine) {
    for (const std::string_view json : {R"({})", R"({"app": {"model": "s"}})", R"(null)"}) {
        const Expected<std::optional<ClusterSettings>> settings =
            readClusterSettings(storeOf(json));
        ASSERT_TRUE(settings) << json;
        EXPECT_FALSE(settings->has_value()) << json;
    }
}

TEST(ClusterSettings, ReadsEveryFormAndFillsTheDefaults) {
    struct Case {
        std::string_view json;
        std::vector<std::string> endpoints;
        std::string prefix;
        std::string user;
    };
    const Case cases[] = {
        {R"({"app": {"cluster": {"endpoints": ["http://a:2379", "https://b:2379"]}}})",
         {"http://a:2379", "https://b:2379"},
         "/vantrel/default/",
         ""},
        {R"({"App": {"Cluster": {"Endpoints": ["http://a:2379"], "NAME": "nightly"}}})",
         {"http://a:2379"},
         "/vantrel/nightly/",
         ""},
        {R"({"app.cluster.endpoints": ["http://a:2379"], "app.cluster.prefix": "/jobs/"})",
         {"http://a:2379"},
         "/jobs/",
         ""},
        {R"({"app": {"cluster": {"endpoints": ["http://a:2379"], "user": "u", "password": ""}}})",
         {"http://a:2379"},
         "/vantrel/default/",
         "u"},
    };
    for (const Case& c : cases) {
        const Expected<std::optional<ClusterSettings>> settings =
            readClusterSettings(storeOf(c.json));
        ASSERT_TRUE(settings) << c.json << ": " << settings.error().message();
        ASSERT_TRUE(settings->has_value()) << c.json;
        EXPECT_EQ((*settings)->endpoints, c.endpoints) << c.json;
        EXPECT_EQ((*settings)->prefix, c.prefix) << c.json;
        EXPECT_EQ((*settings)->user, c.user) << c.json;
    }
}

TEST(ClusterSettings, AMalformedMemberIsNamed) {
    const std::string endpoints =
        "app.cluster.endpoints must be a non-empty list of http:// or https:// URLs";
    struct Case {
        std::string_view json;
        std::string message; // the start of the message
    };
    const Case cases[] = {
        {R"({"app": {"cluster": "http://a:2379"}})", "app.cluster must be an object"},
        {R"({"app": {"cluster": {}}})", endpoints},
        {R"({"app": {"cluster": {"endpoints": []}}})", endpoints},
        {R"({"app": {"cluster": {"endpoints": "http://a:2379"}}})", endpoints},
        {R"({"app": {"cluster": {"endpoints": [5]}}})", endpoints},
        {R"({"app": {"cluster": {"endpoints": ["a:2379"]}}})", endpoints + ": \"a:2379\""},
        {R"({"app.cluster.name": "x"})", endpoints},
        {R"({"app": {"cluster": {"endpoints": ["http://a"], "endpoint": ["http://a"]}}})",
         "app.cluster.endpoint is not a setting of app.cluster"},
        {R"({"app": {"cluster": {"endpoints": ["http://a"], "prefix": ""}}})",
         "app.cluster.prefix must be a non-empty text"},
        {R"({"app": {"cluster": {"endpoints": ["http://a"], "name": 3}}})",
         "app.cluster.name must be a non-empty text"},
        {R"({"app": {"cluster": {"endpoints": ["http://a"], "name": "a", "prefix": "/b/"}}})",
         "app.cluster.prefix and app.cluster.name cannot both be given"},
        {R"({"app": {"cluster": {"endpoints": ["http://a"], "user": "u"}}})",
         "app.cluster.user and app.cluster.password must be given together"},
        {R"({"app": {"cluster": {"endpoints": ["http://a"], "password": "p"}}})",
         "app.cluster.user and app.cluster.password must be given together"},
        {R"({"app": {"cluster": {"endpoints": ["http://a"], "ca_file": "ca.pem"}}})",
         "app.cluster.ca_file needs https:// endpoints"},
        {R"({"app": {"cluster": {"endpoints": ["https://a"], "ca_file": "/nonexistent/ca.pem"}}})",
         "app.cluster.ca_file: cannot read /nonexistent/ca.pem"},
    };
    for (const Case& c : cases) {
        const Expected<std::optional<ClusterSettings>> settings =
            readClusterSettings(storeOf(c.json));
        ASSERT_FALSE(settings) << c.json;
        EXPECT_EQ(settings.error().message().substr(0, c.message.size()), c.message) << c.json;
    }
}
