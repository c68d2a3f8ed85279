// What several machines running the same configuration do so that each activation runs once:
// before a run starts, its job claims the activation in etcd with one transaction that creates
// PREFIX + entry identity + "/" + the scheduled instant (Unix seconds) only if that key does not
// exist yet. The node whose transaction creates it runs the command; the others start nothing and
// log nothing. Claims carry a lease of an hour, so the key space stays bounded without cleaning.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/etcd_client.hpp"
#include "base/error.hpp"
#include "base/instant.hpp"
#include "base/mutex.hpp"
#include "schedule/expression_parser.hpp"
#include "time/zone.hpp"

// How long a claim may take; a run whose activation is not claimed by then is not started.
inline constexpr std::int64_t k_claimBudgetNanos = 2'000'000'000;

// The identity of an entry on every node: a hash of its expression and command text and its rank
// among the entries that have both the same (0 for the first), so that nodes agree whatever the
// order of the list. Sixteen lower-case hexadecimal digits.
std::string entryIdentity(std::string_view expression, std::string_view command, int rank);

// The key of one activation: prefix, identity, "/", activation's Unix seconds.
std::string claimKey(std::string_view prefix, std::string_view identity, Instant activation);

// The "error" message of an activation that could not be claimed: "cluster: activation
// YYYY-MM-DD HH:MM:SS not claimed: " and the reason; the time read in zone.
std::string notClaimedMessage(Instant activation, const Zone& zone, const Error& reason);

// The parser's result, except that an @every schedule (it counts from each process's own start,
// so nodes cannot agree on its instants) is refused with a message for the task table.
Expected<std::unique_ptr<const Schedule>> parseForCluster(const ExpressionParser& parser,
                                                          std::string_view expression);

class ActivationClaims {
  public:
    // Claims for the node named node (host name and process id go into every claim's value).
    ActivationClaims(EtcdClient client, std::string prefix, std::string node);

    ActivationClaims(const ActivationClaims&) = delete;
    ActivationClaims& operator=(const ActivationClaims&) = delete;

    // Claims the activation of the entry with identity; true when this node holds the claim (also
    // when an earlier try of this same claim reached etcd but its answer was lost), false when
    // another node does. Fails with the reason when etcd gives no answer within the claim budget.
    Expected<bool> claim(std::string_view identity, Instant activation) EXCLUDES(m_leaseLock);

    // Starts the thread that takes the first lease at once, then a fresh one for new claims every
    // ten minutes, renewing the one it retires, so that every claim lives at least an hour. Call
    // once; it runs until the process ends.
    void startRenewal();

  private:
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
};
