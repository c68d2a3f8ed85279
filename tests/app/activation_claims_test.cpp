#include "app/activation_claims.hpp"

#include <gtest/gtest.h>

#include <set>

#include "time/civil_time.hpp"

TEST(ActivationClaims, EntryIdentitySeparatesWhatDiffersAndOnlyThat) {
    const std::string base = entryIdentity("*/2 * * * * *", "echo a", 0);
    EXPECT_EQ(base.size(), 16u);
    EXPECT_EQ(base.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(entryIdentity("*/2 * * * * *", "echo a", 0), base);
    // Texts that would run together if they were simply joined stay apart.
    const std::set<std::string> distinct = {
        base,
        entryIdentity("*/2 * * * * *", "echo a", 1),
        entryIdentity("*/2 * * * * *", "echo b", 0),
        entryIdentity("*/3 * * * * *", "echo a", 0),
        entryIdentity("*/2 * * * * * echo", "a", 0),
        entryIdentity("*/2 * * * * *", "echo a0", 0),
    };
    EXPECT_EQ(distinct.size(), 6u);
}

TEST(ActivationClaims, KeyAndMessageNameTheScheduledInstant) {
    const Instant activation{secondsFromCivil(2026, 12, 18, 9, 30, 0), 0};
    EXPECT_EQ(claimKey("/vantrel/default/", "00ff00ff00ff00ff", activation),
              "/vantrel/default/00ff00ff00ff00ff/" + std::to_string(activation.seconds));
    EXPECT_EQ(
        notClaimedMessage(activation, *utcZone(), Error("no etcd member answered in time")),
        "cluster: activation 2026-12-18 09:30:00 not claimed: no etcd member answered in time");
}

TEST(ActivationClaims, EveryIsRefusedAndOtherExpressionsPass) {
    const ExpressionParser parser(ExpressionParser::Form::SixField);
    const Expected<std::unique_ptr<const Schedule>> every = parseForCluster(parser, "@every 2s");
    ASSERT_FALSE(every);
    EXPECT_EQ(every.error().message(),
              "@every cannot be used with app.cluster: each machine would count it from its own "
              "start");
    for (const std::string_view text : {"* * * * * *", "@daily", "0 30 9 * * 1-5"}) {
        EXPECT_TRUE(parseForCluster(parser, text)) << text;
    }
    const Expected<std::unique_ptr<const Schedule>> bad = parseForCluster(parser, "* * *");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), parser.parse("* * *").error().message());
}
