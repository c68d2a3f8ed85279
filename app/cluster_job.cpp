#include "app/cluster_job.hpp"

#include "logging/logger.hpp"
#include "platform/fatal.hpp"
#include "platform/host.hpp"
#include "time/zone.hpp"

std::unique_ptr<ActivationClaims>
openClusterClaims(const Expected<std::optional<ClusterSettings>>& settings) {
    if (!settings) {
        fatalStop(settings.error().message());
    }
    if (!settings->has_value()) {
        return nullptr;
    }
    Expected<EtcdClient> client = EtcdClient::open(**settings);
    if (!client) {
        fatalStop("app.cluster.endpoints: " + client.error().message());
    }
    auto claims =
        std::make_unique<ActivationClaims>(std::move(*client), (*settings)->prefix, hostName());
    claims->startRenewal();
    return claims;
}

ClusterJob::ClusterJob(ActivationClaims& claims, std::string identity, CrontabJob job)
    : m_claims(&claims), m_identity(std::move(identity)), m_job(std::move(job)) {}

void ClusterJob::operator()(Instant activation) const {
    const Expected<bool> won = m_claims->claim(m_identity, activation);
    if (!won) {
        logRecord(LogLevel::Error, {notClaimedMessage(activation, *localZone(), won.error())});
    } else if (*won) {
        m_job();
    }
}

EntryJobs::EntryJobs(const RunSettings& settings, ActivationClaims* claims)
    : m_settings(settings), m_claims(claims) {}

TimedJob EntryJobs::operator()(const std::string& crontab, const std::string& command,
                               const RunControls& controls) {
    CrontabJob job(command, controls, m_settings);
    if (m_claims == nullptr) {
        return [job = std::move(job)](Instant) { job(); };
    }
    int rank = 0;
    {
        MutexLock guard(m_ranksLock);
        rank = m_ranksTaken[{crontab, command}]++;
    }
    return ClusterJob(*m_claims, entryIdentity(crontab, command, rank), std::move(job));
}
