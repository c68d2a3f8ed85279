/*
 * Checks the keys and messages built for claimed activations. An entry's identity and the
 * scheduled second go into the claim key, so the tests look at the form of the identity, at what
 * makes two identities differ, and at the literal key. The others cover which expressions are
 * refused and how a zone is written with its offset. Instants come from fixed civil dates, so the
 * results do not depend on the clock.
 */
#include "app/activation_claims.hpp"

#include <gtest/gtest.h>

#include <set>

#include "time/civil_time.hpp"

TEST(ActivationClaims, EntryIdentitySeparatesWhatDiffersAndOnlyThat) {
    const std::string base = entryIdentity("*/2 * * * * *", "echo a", 0);
    EXPECT_EQ(base.size(), 16u);
    // With the size check above, this fixes the form: 16 lowercase hexadecimal digits.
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
    // The set drops equal strings, so a size of 6 proves that no two identities collide. Joined
    // with spaces, the expression and command of the fifth would read the same as those of the
    // base.
    EXPECT_EQ(distinct.size(), 6u);
}

TEST(ActivationClaims, KeyAndMessageNameTheScheduledInstant) {
    const Instant activation{secondsFromCivil(2026, 12, 18, 9, 30, 0), 0};
    // The prefix brings its own closing slash; the key then adds the identity, a slash and the
    // activation in whole seconds.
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
    // An ordinary syntax error must come through in the parser's own words, so it is compared with
    // a direct parse.
    EXPECT_EQ(bad.error().message(), parser.parse("* * *").error().message());
}

TEST(ActivationClaims, TheZoneTextNamesTheZoneAndItsOffsetAtTheActivation) {
    // Noon UTC in January and in July: Berlin must show +01:00 for the first and +02:00 for the
    // second, so the offset has to be taken at the activation.
    const Instant winter{secondsFromCivil(2026, 1, 15, 12, 0, 0), 0};
    const Instant summer{secondsFromCivil(2026, 7, 15, 12, 0, 0), 0};
    struct Case {
        std::string_view zone;
        Instant activation;
        std::string text;
    };
    const Case cases[] = {
        {"UTC", winter, "UTC UTC+00:00"},
        {"Europe/Berlin", winter, "Europe/Berlin UTC+01:00"},
        {"Europe/Berlin", summer, "Europe/Berlin UTC+02:00"},
        {"America/St_Johns", winter, "America/St_Johns UTC-03:30"},
        {"Asia/Kathmandu", summer, "Asia/Kathmandu UTC+05:45"},
    };
    for (const Case& c : cases) {
        const Expected<std::shared_ptr<const Zone>> zone = loadZone(c.zone);
        ASSERT_TRUE(zone) << c.zone;
        EXPECT_EQ(zoneText(**zone, c.activation), c.text);
    }
    // POSIX rules count offsets west of UTC as positive, so -0:00:30 lies 30 seconds east. The
    // seconds are written when they are not zero.
    const Expected<std::shared_ptr<const Zone>> odd = zoneFromPosixRule("Local", "XXX-0:00:30");
    ASSERT_TRUE(odd);
    EXPECT_EQ(zoneText(**odd, winter), "Local UTC+00:00:30");
}

TEST(ActivationClaims, TheZoneMismatchNamesBothZonesAndTheFix) {
    EXPECT_EQ(zoneMismatchMessage("0 30 9 * * *", "Local UTC+08:00", "host2", "UTC UTC+00:00"),
              "cluster: task \"0 30 9 * * *\" is claimed in zone Local UTC+08:00 on host2 but in "
              "zone UTC UTC+00:00 here, so both run its activations: set app.cluster.time_zone to "
              "one zone on every machine");
}
