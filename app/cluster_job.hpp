// The job of each entry as registration makes it, and the cluster policy around it. With
// app.cluster, each activation is claimed first, a lead time ahead of it. The command runs at the
// activation, only on the node that holds the claim.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/activation_claims.hpp"
#include "app/app_settings.hpp"
#include "app/cluster_settings.hpp"
#include "app/command_job.hpp"
#include "app/registration.hpp"
#include "app/run_controls.hpp"
#include "base/error.hpp"
#include "base/instant.hpp"
#include "base/mutex.hpp"
#include "schedule/scheduler.hpp"
#include "time/zone.hpp"

// This node's claims, with their lease renewal started; nullptr without app.cluster. A refusal of
// the settings is a fatal stop with its message. So is a failure to make the etcd client: its
// reason, after the name of the key app.cluster.endpoints.
std::unique_ptr<ActivationClaims>
openClusterClaims(const Expected<std::optional<ClusterSettings>>& settings);

// The zone of entries without a zone prefix: app.cluster.time_zone when settings give one, else
// local.
std::shared_ptr<const Zone> entriesZone(const Expected<std::optional<ClusterSettings>>& settings,
                                        std::shared_ptr<const Zone> local);

// The parser of the entries' expressions, in form. With claims, it refuses what the nodes cannot
// agree on (see parseForCluster).
Scheduler::Parse entryParser(ExpressionParser::Form form, const ActivationClaims* claims);

// The "info" message of a run that starts late because its claim was confirmed late. It reads:
// "cluster: activation YYYY-MM-DD HH:MM:SS runs LATENESS late: its claim was confirmed only then".
// The time is read in zone; the lateness is a duration such as "2.35s".
std::string lateRunMessage(Instant activation, const Zone& zone, std::int64_t lateNanos);

// The "error" message of a claim confirmed too late to run. It begins "cluster: activation
// YYYY-MM-DD HH:MM:SS not run: its claim was confirmed LATENESS late; ". Then comes "the claim is
// released", "the claim was already gone", or "it could not be released: " and the reason.
std::string releasedMessage(Instant activation, const Zone& zone, std::int64_t lateNanos,
                            const Expected<bool>& released);

// The job of an entry in cluster mode. It starts a lead time (ActivationClaims::leadNanos) before
// the activation. When the Scheduler starts it late, its start counts as the activation. It
// claims the activation until claim_deadline after it. When this node holds the claim, the
// command runs at the activation, or at once when the claim was won later. A run may be due later
// than the deadline: a lost answer found by the read-back, or a paused process. It starts within
// as long again after the deadline; otherwise its claim is released.
class ClusterJob {
  public:
    // claims must outlive the job and its copies; zone is the one the entry's activations are
    // computed in; claimDeadlineNanos is app.cluster.claim_deadline.
    ClusterJob(ActivationClaims& claims, std::string identity, std::string expression,
               std::shared_ptr<const Zone> zone, std::int64_t claimDeadlineNanos, CrontabJob job);

    // Runs nothing when another node holds the claim. Writes the "error" record of
    // notClaimedMessage when no claim could be made, in the zone of the job's parts. After the
    // claim, at most once an hour, compares the zones of the entry's recent claims (see
    // ActivationClaims::otherZone) and writes the "error" record of zoneMismatchMessage.
    void operator()(Instant activation) const;

  private:
    ActivationClaims* m_claims;
    std::string m_identity;
    std::string m_expression;
    std::shared_ptr<const Zone> m_zone;
    std::int64_t m_claimDeadlineNanos;
    CrontabJob m_job;
};

// Makes the job of each entry: its CrontabJob, behind a ClusterJob when there are claims. May be
// called from several registrations at once.
class EntryJobs {
  public:
    // claims is nullptr without app.cluster; parts and claims must outlive the jobs made.
    // zone is the one of entries without a zone prefix (the Scheduler's); claimDeadlineNanos is
    // app.cluster.claim_deadline.
    EntryJobs(const JobParts& parts, ActivationClaims* claims, std::shared_ptr<const Zone> zone,
              std::int64_t claimDeadlineNanos);

    EntryJob operator()(const std::string& crontab, const std::string& command,
                        const RunControls& controls) EXCLUDES(m_ranksLock);

  private:
    const JobParts& m_parts;
    ActivationClaims* m_claims;
    std::shared_ptr<const Zone> m_zone;
    std::int64_t m_claimDeadlineNanos;
    // Identical entries are interchangeable: which of them gets which rank does not matter, only
    // that each gets its own.
    Mutex m_ranksLock;
    std::map<std::pair<std::string, std::string>, int> m_ranksTaken GUARDED_BY(m_ranksLock);
};
