// How machines that run one configuration run each activation once. Before a run starts, its job
// claims the activation in etcd: one transaction creates the key of claimKey if it does not exist
// yet. The node whose transaction creates it runs the command. The others start nothing and log
// nothing. Claims carry a lease of an hour, so the key space stays bounded without cleaning. A
// claim starts a lead time before its activation (see claimLeadNanos). So on a healthy cluster
// it is decided before the run is due.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/claim_timing.hpp"
#include "app/etcd_client.hpp"
#include "base/error.hpp"
#include "base/instant.hpp"
#include "base/mutex.hpp"
#include "schedule/expression_parser.hpp"
#include "time/zone.hpp"

// The identity of an entry on every node, in sixteen lower-case hexadecimal digits. It hashes the
// expression, the command text and the entry's rank among entries with both the same (0 first).
// So nodes agree whatever the order of the list.
std::string entryIdentity(std::string_view expression, std::string_view command, int rank);

// The key of one activation: prefix, identity, "/", activation's Unix seconds.
std::string claimKey(std::string_view prefix, std::string_view identity, Instant activation);

// The "error" message of an activation that could not be claimed: "cluster: activation
// YYYY-MM-DD HH:MM:SS not claimed: " and the reason; the time read in zone.
std::string notClaimedMessage(Instant activation, const Zone& zone, const Error& reason);

// The zone an activation was computed in, as claims record it: its name and its offset from UTC
// at the activation. Examples: "Europe/Berlin UTC+01:00", "Local UTC+05:45"; seconds when not 0.
std::string zoneText(const Zone& zone, Instant activation);

// The "error" message of claims of one entry made in another zone. It reads: `cluster: task
// "EXPRESSION" is claimed in zone THEIRS on NODE but in zone OURS here, so both run its
// activations: set app.cluster.time_zone to one zone on every machine`.
std::string zoneMismatchMessage(std::string_view expression, std::string_view theirs,
                                std::string_view node, std::string_view ours);

// The parser's result, except that an @every schedule is refused with a message for the task
// table. It counts from each process's own start, so nodes cannot agree on its instants.
Expected<std::unique_ptr<const Schedule>> parseForCluster(const ExpressionParser& parser,
                                                          std::string_view expression);

// What a claim came to.
struct ClaimResult {
    enum class Kind {
        won,        // this node holds the claim
        lost,       // another node does
        notClaimed, // etcd gave no answer in time; reason says why
    };
    Kind kind = Kind::notClaimed;
    std::int64_t settledNanos = 0; // monotonicNanos when the answer came
    std::string value;             // the value this claim put, which tells it from any other
    std::optional<Error> reason;
};

class ActivationClaims {
  public:
    // Claims for the node named node (host name and process id go into every claim's value),
    // started at most claimAheadNanos before their activations.
    ActivationClaims(EtcdClient client, std::string prefix, std::string node,
                     std::int64_t claimAheadNanos);

    ActivationClaims(const ActivationClaims&) = delete;
    ActivationClaims& operator=(const ActivationClaims&) = delete;

    // Claims the activation of the entry with identity, computed in zone (a zoneText), trying
    // until deadlineNanos (monotonicNanos). Won also when an earlier try of this same claim
    // reached etcd but its answer was lost. When no try was answered, the key is read back once,
    // even after the deadline. A claim whose answer was lost is then won (late), not left unrun.
    // notClaimed when that read finds no claim or fails.
    ClaimResult claim(std::string_view identity, Instant activation, std::string_view zone,
                      std::int64_t deadlineNanos) EXCLUDES(m_leaseLock);

    // Deletes the claim of the activation if it still holds value: a claim this node won but will
    // not run. So the activation is free again; true when it was deleted. Tries until
    // deadlineNanos.
    Expected<bool> release(std::string_view identity, Instant activation, const std::string& value,
                           std::int64_t deadlineNanos);

    // How long before its activation the next claim is to start, in nanoseconds (see
    // claimLeadNanos): it follows the time recent claims took.
    std::int64_t leadNanos() const { return m_lead.load(std::memory_order_relaxed); }

    // The zone and node of a recent claim of the entry made in another zone than zone. The claims
    // are read at most once an hour per entry. A difference is given at most once a day for all
    // entries together. nullopt between, when all agree, and when etcd does not answer before
    // deadlineNanos. Claims that name no zone (older versions) are passed over. Each zone is a
    // zoneText at the activation of its claim, so a change of daylight saving time is none.
    struct OtherZone {
        std::string theirs;
        std::string node;
        std::string ours;
    };
    std::optional<OtherZone> otherZone(std::string_view identity, const Zone& zone,
                                       std::int64_t deadlineNanos) EXCLUDES(m_zoneChecksLock);

    // Starts the thread that takes the first lease at once and a fresh one every ten minutes. It
    // renews the lease it retires, so every claim lives at least an hour. Call once; the thread
    // runs until the process ends.
    void startRenewal();

  private:
    Expected<std::optional<std::string>> readValue(const std::string& key,
                                                   std::int64_t deadline) const;
    Expected<std::string> currentLease(std::int64_t deadline) EXCLUDES(m_leaseLock);
    Expected<std::string> grantLease(std::int64_t deadline) const;
    void renewLoop() EXCLUDES(m_leaseLock);

    EtcdClient m_client;
    std::string m_prefix;
    std::string m_node;
    std::string m_process;                  // random, told apart from other processes' claims
    std::atomic<std::uint64_t> m_claims{0}; // claims made so far
    TimedMutex m_leaseLock; // held while a lease is granted, so claims wait for one grant
    // The lease ID for new claims; empty until one is granted.
    std::string m_lease GUARDED_BY(m_leaseLock);
    std::int64_t m_claimAheadNanos;
    RecentDurations m_claimTimes;     // of every claim, answered or given up
    std::atomic<std::int64_t> m_lead; // from m_claimTimes, renewed after each claim
    Mutex m_zoneChecksLock;
    // Per entry identity, when its claims were last compared (monotonicNanos).
    std::map<std::string, std::int64_t, std::less<>> m_zoneChecks GUARDED_BY(m_zoneChecksLock);
    // When a difference was last told.
    std::optional<std::int64_t> m_zoneToldNanos GUARDED_BY(m_zoneChecksLock);
};
