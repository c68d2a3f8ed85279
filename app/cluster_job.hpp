// The job of each entry as registration makes it, and the cluster policy around it: with
// app.cluster, each activation is claimed first, and the command runs only on the node that holds
// the claim.
#pragma once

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

// This node's claims, with their lease renewal started; nullptr without app.cluster. A fatal stop
// with the refusal when settings are refused, or with "app.cluster.endpoints: " and the reason
// when no etcd client can be made.
std::unique_ptr<ActivationClaims>
openClusterClaims(const Expected<std::optional<ClusterSettings>>& settings);

// The job of an entry in cluster mode: claim the activation, then run the command when this node
// holds the claim.
class ClusterJob {
  public:
    // claims must outlive the job and its copies.
    ClusterJob(ActivationClaims& claims, std::string identity, CrontabJob job);

    // Runs nothing when another node holds the claim. Writes the "error" record of
    // notClaimedMessage, in the local zone, when no claim could be made.
    void operator()(Instant activation) const;

  private:
    ActivationClaims* m_claims;
    std::string m_identity;
    CrontabJob m_job;
};

// Makes the job of each entry: its CrontabJob, behind a ClusterJob when there are claims. May be
// called from several registrations at once.
class EntryJobs {
  public:
    // claims is nullptr without app.cluster; settings and claims must outlive the jobs made.
    EntryJobs(const RunSettings& settings, ActivationClaims* claims);

    TimedJob operator()(const std::string& crontab, const std::string& command,
                        const RunControls& controls) EXCLUDES(m_ranksLock);

  private:
    const RunSettings& m_settings;
    ActivationClaims* m_claims;
    // Identical entries are interchangeable: which of them gets which rank does not matter, only
    // that each gets its own.
    Mutex m_ranksLock;
    std::map<std::pair<std::string, std::string>, int> m_ranksTaken GUARDED_BY(m_ranksLock);
};
