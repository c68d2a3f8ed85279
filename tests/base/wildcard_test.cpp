/*
 * Checks matchWildcard on pairs of pattern and name: the whole name has to match, case counts, and
 * the question mark stands for itself.
 */
#include "base/wildcard.hpp"

#include <gtest/gtest.h>

TEST(Wildcard, StarsStandForAnyRun) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // A star may match nothing, so "vantrel---.log" passes, while "vantrel-2021-03.log" has two of
    // the three dashes the pattern needs.
    const Case cases[] = {
        {"vantrel-*-*-*.log", "vantrel-2021-03-04.log", true},
        {"vantrel-*-*-*.log", "vantrel---.log", true},
        {"vantrel-*-*-*.log", "vantrel.log", false},
        {"vantrel-*-*-*.log", "vantrel-2021-03-04.log_lock", false},
        {"vantrel-*-*-*.log", "Vantrel-2021-03-04.log", false},
        {"vantrel-*-*-*.log", "vantrel-2021-03.log", false},
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"a*", "a", true},
        // The star must give back what it took when a later literal needs it.
        {"*ab", "aab", true},
        {"*a*b", "xaxxb", true},
        {"*a*b", "xaxx", false},
        {"?", "?", true},
        {"?", "x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matchWildcard(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
    }
}
