// The optional app.cluster settings. The etcd members are where machines that run one
// configuration agree on who runs each activation. The key prefix keeps clusters apart in one
// etcd. Then come the etcd user, the TLS files for https members, how early and how long a claim
// is tried, and the zone of the entries without a zone prefix.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "config/config_store.hpp"
#include "platform/http_client.hpp"
#include "time/zone.hpp"

// The defaults of app.cluster.claim_ahead and app.cluster.claim_deadline: 2 s each.
inline constexpr std::int64_t k_defaultClaimAheadNanos = 2'000'000'000;
inline constexpr std::int64_t k_defaultClaimDeadlineNanos = 2'000'000'000;

struct ClusterSettings {
    std::vector<std::string> endpoints; // http:// or https:// URLs, as written
    std::string prefix;                 // every key starts with it
    std::string user;                   // empty: no authentication
    std::string password;
    HttpTls tls;
    // The longest a claim starts before its activation; the lead itself follows the claims' times.
    std::int64_t claimAheadNanos = k_defaultClaimAheadNanos;
    // How long after its activation a claim still unanswered goes on being tried.
    std::int64_t claimDeadlineNanos = k_defaultClaimDeadlineNanos;
    // app.cluster.time_zone: the zone of entries without a zone prefix on every node; nullptr
    // without it (each node's local zone).
    std::shared_ptr<const Zone> timeZone;
};

// The settings under app.cluster (object or dotted members, any letter case); nullopt when none
// is given. A malformed member fails with a message that names it, such as "app.cluster.endpoints
// must be a non-empty list of http:// or https:// URLs". The prefix defaults to "/vantrel/" and
// app.cluster.name (default "default") and "/". TLS files must be readable. claim_ahead (0s to
// 1m) and claim_deadline (over 0s, up to 1m) are durations such as "2s". time_zone is an IANA zone
// name that the zone database holds.
Expected<std::optional<ClusterSettings>> readClusterSettings(const ConfigStore& store);
