/*
 * Checks the messages for a claim that was confirmed late, both when the job still runs and when
 * it does not.
 */
#include "app/cluster_job.hpp"

#include <gtest/gtest.h>

#include "time/civil_time.hpp"

TEST(ClusterJob, LateAndReleasedClaimsSayHowLate) {
    const Instant activation{secondsFromCivil(2026, 12, 18, 9, 30, 0), 0};
    // The delay is cut to milliseconds, not rounded: 2345678901 ns gives 2.345s, not 2.346s.
    EXPECT_EQ(lateRunMessage(activation, *utcZone(), 2'345'678'901),
              "cluster: activation 2026-12-18 09:30:00 runs 2.345s late: its claim was confirmed "
              "only then");
    struct Case {
        Expected<bool> released;
        std::string end;
    };
    const Case cases[] = {
        {true, "the claim is released"},
        {false, "the claim was already gone"},
        {Error("no etcd member answered in time"),
         "it could not be released: no etcd member answered in time"},
    };
    for (const Case& c : cases) {
        // Whole seconds carry no fraction, so 31000000000 ns reads 31s; the ending follows the
        // release result.
        EXPECT_EQ(releasedMessage(activation, *utcZone(), 31'000'000'000, c.released),
                  "cluster: activation 2026-12-18 09:30:00 not run: its claim was confirmed 31s "
                  "late; " +
                      c.end);
    }
}
