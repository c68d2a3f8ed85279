/*
 * Reads cluster settings out of JSON configurations and checks the three possible outcomes of
 * readClusterSettings. An error means a malformed setting, an empty optional means that no cluster
 * is configured, and a filled one holds the settings with defaults in place. The tables pair each
 * JSON text with its expected fields or with the start of its message. The JSON is used as the
 * label of a failing case, since the cases carry no names.
 */
#include "app/cluster_settings.hpp"

#include <gtest/gtest.h>

#include "tests/support/config_text.hpp"

TEST(ClusterSettings, AbsentMeansOneMachine) {
    // An empty root, an "app" without "cluster" and a null root all count as not configured, which
    // is a success and not an error.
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
    // The second case mixes upper and lower case in the member names, and the third uses dotted
    // keys. A name is placed under "/vantrel/", so "nightly" gives "/vantrel/nightly/", whereas a
    // prefix is taken as it stands. In the last case the empty password counts as given, which
    // satisfies the rule that user and password come together.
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
        // The optional must be checked before the fields are read, as dereferencing an empty one
        // is undefined behaviour.
        ASSERT_TRUE(settings->has_value()) << c.json;
        EXPECT_EQ((*settings)->endpoints, c.endpoints) << c.json;
        EXPECT_EQ((*settings)->prefix, c.prefix) << c.json;
        EXPECT_EQ((*settings)->user, c.user) << c.json;
    }
}

TEST(ClusterSettings, AMalformedMemberIsNamed) {
    // Shared by the cases in which the list is missing, empty, not a list, or has a wrong element;
    // a bad URL is appended to it.
    const std::string endpoints =
        "app.cluster.endpoints must be a non-empty list of http:// or https:// URLs";
    struct Case {
        std::string_view json;
        std::string message; // the start of the message
    };
    // Cases differ from a valid configuration in one respect, so the message can be tied to it.
    // Setting just app.cluster.name already makes the cluster present, and the missing endpoints
    // are then an error. An unknown member such as "endpoint" is refused by name, so a misspelling
    // does not go unnoticed. For claim_ahead, "0s" is within the range and "61s" just outside;
    // claim_deadline excludes "0s". A duration without a unit adds the duration parser's own
    // message.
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
        {R"({"app": {"cluster": {"endpoints": ["http://a"], "claim_ahead": 2}}})",
         "app.cluster.claim_ahead must be a duration from 0s to 1m, such as \"2s\""},
        {R"({"app": {"cluster": {"endpoints": ["http://a"], "claim_ahead": "2"}}})",
         "app.cluster.claim_ahead must be a duration from 0s to 1m, such as \"2s\": time: "
         "missing unit in duration \"2\""},
        {R"({"app": {"cluster": {"endpoints": ["http://a"], "claim_ahead": "-1s"}}})",
         "app.cluster.claim_ahead must be a duration from 0s to 1m, such as \"2s\": \"-1s\""},
        {R"({"app": {"cluster": {"endpoints": ["http://a"], "claim_ahead": "61s"}}})",
         "app.cluster.claim_ahead must be a duration from 0s to 1m, such as \"2s\": \"61s\""},
        {R"({"app": {"cluster": {"endpoints": ["http://a"], "claim_deadline": "0s"}}})",
         "app.cluster.claim_deadline must be a duration over 0s and up to 1m, such as \"2s\": "
         "\"0s\""},
        {R"({"app": {"cluster": {"endpoints": ["http://a"], "time_zone": ""}}})",
         "app.cluster.time_zone must be a time zone name such as \"Europe/Berlin\""},
        {R"({"app": {"cluster": {"endpoints": ["http://a"], "time_zone": "Mars/Olympus"}}})",
         "app.cluster.time_zone must be a time zone name such as \"Europe/Berlin\": unknown "
         "time zone Mars/Olympus"},
    };
    for (const Case& c : cases) {
        const Expected<std::optional<ClusterSettings>> settings =
            readClusterSettings(storeOf(c.json));
        // ASSERT ends the test here, because error() may be read only when the result is a
        // failure.
        ASSERT_FALSE(settings) << c.json;
        // Comparing just the opening lets a message go on with further detail; a message shorter
        // than the expected text still fails.
        EXPECT_EQ(settings.error().message().substr(0, c.message.size()), c.message) << c.json;
    }
}

TEST(ClusterSettings, ReadsTheClaimTimesAndTheZone) {
    struct Case {
        std::string_view json;
        std::int64_t aheadNanos;
        std::int64_t deadlineNanos;
        std::string zone; // "" for none
    };
    // Without the members, both times default to 2 seconds and no zone is set. The other cases
    // take in both ends of the ranges, 0s for claim_ahead and 1m for claim_deadline, and a
    // fraction: "4.5s" is 4500000000 ns. The last case gives the same members as dotted keys.
    const Case cases[] = {
        {R"({"app": {"cluster": {"endpoints": ["http://a"]}}})", 2'000'000'000, 2'000'000'000, ""},
        {R"({"app": {"cluster": {"endpoints": ["http://a"], "claim_ahead": "0s",
             "claim_deadline": "1m", "time_zone": "UTC"}}})",
         0, 60'000'000'000, "UTC"},
        {R"({"app.cluster.endpoints": ["http://a"], "app.cluster.claim_ahead": "500ms",
             "app.cluster.claim_deadline": "4.5s", "app.cluster.time_zone": "Asia/Shanghai"})",
         500'000'000, 4'500'000'000, "Asia/Shanghai"},
    };
    for (const Case& c : cases) {
        const Expected<std::optional<ClusterSettings>> settings =
            readClusterSettings(storeOf(c.json));
        ASSERT_TRUE(settings) << c.json << ": " << settings.error().message();
        ASSERT_TRUE(settings->has_value()) << c.json;
        EXPECT_EQ((*settings)->claimAheadNanos, c.aheadNanos) << c.json;
        EXPECT_EQ((*settings)->claimDeadlineNanos, c.deadlineNanos) << c.json;
        const std::shared_ptr<const Zone>& zone = (*settings)->timeZone;
        // The pointer is null when no time_zone is given, so it is tested before name() is called;
        // the empty string then stands for no zone.
        EXPECT_EQ(zone != nullptr ? zone->name() : std::string(), c.zone) << c.json;
    }
}
