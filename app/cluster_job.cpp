#include "app/cluster_job.hpp"

#include <algorithm>

#include "platform/clock.hpp"
#include "platform/fatal.hpp"
#include "platform/host.hpp"
#include "platform/wake_timer.hpp"
#include "schedule/duration_reader.hpp"
#include "time/civil_time.hpp"

namespace {

constexpr std::string_view k_zonePrefixes[] = {"TZ=", "CRON_TZ="};

// The longest wait for an activation: a job never starts earlier than the longest claim_ahead.
constexpr std::int64_t k_longestWaitNanos = 60'000'000'000;

std::int64_t nanosFromTo(Instant from, Instant to) {
    return (to.seconds - from.seconds) * 1'000'000'000 + (to.nanos - from.nanos);
}

// Lateness in whole milliseconds, as the records show it.
std::string latenessText(std::int64_t nanos) {
    return durationText(nanos / 1'000'000 * 1'000'000);
}

std::string activationText(Instant activation, const Zone& zone) {
    std::string text = "cluster: activation ";
    appendCivilTime(text, civilInZone(zone, activation.seconds), '-');
    return text;
}

// The zone a zone prefix names ("TZ=Asia/Tokyo 0 30 9 * * *"), as the parser reads it. fallback
// without a prefix, for "Local", and for an unknown name, which the parser refuses.
std::shared_ptr<const Zone> entryZone(std::string_view expression,
                                      std::shared_ptr<const Zone> fallback) {
    for (const std::string_view prefix : k_zonePrefixes) {
        const std::size_t blank = expression.find(' ');
        if (!expression.starts_with(prefix) || blank == std::string_view::npos) {
            continue;
        }
        const std::string_view name = expression.substr(prefix.size(), blank - prefix.size());
        Expected<std::shared_ptr<const Zone>> found = loadZone(name);
        if (found && name != "Local") {
            return std::move(*found);
        }
    }
    return fallback;
}

} // namespace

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
    auto claims = std::make_unique<ActivationClaims>(std::move(*client), (*settings)->prefix,
                                                     hostName(), (*settings)->claimAheadNanos);
    claims->startRenewal();
    return claims;
}

std::shared_ptr<const Zone> entriesZone(const Expected<std::optional<ClusterSettings>>& settings,
                                        std::shared_ptr<const Zone> local) {
    if (settings && settings->has_value() && (*settings)->timeZone != nullptr) {
        return (*settings)->timeZone;
    }
    return local;
}

Scheduler::Parse entryParser(ExpressionParser::Form form, const ActivationClaims* claims) {
    const ExpressionParser parser(form);
    if (claims != nullptr) {
        return [parser](std::string_view text) { return parseForCluster(parser, text); };
    }
    return [parser](std::string_view text) { return parser.parse(text); };
}

std::string lateRunMessage(Instant activation, const Zone& zone, std::int64_t lateNanos) {
    return activationText(activation, zone) + " runs " + latenessText(lateNanos) +
           " late: its claim was confirmed only then";
}

std::string releasedMessage(Instant activation, const Zone& zone, std::int64_t lateNanos,
                            const Expected<bool>& released) {
    std::string message = activationText(activation, zone) + " not run: its claim was confirmed " +
                          latenessText(lateNanos) + " late; ";
    if (!released) {
        message += "it could not be released: " + released.error().message();
    } else {
        message += *released ? "the claim is released" : "the claim was already gone";
    }
    return message;
}

ClusterJob::ClusterJob(ActivationClaims& claims, std::string identity, std::string expression,
                       std::shared_ptr<const Zone> zone, std::int64_t claimDeadlineNanos,
                       CrontabJob job)
    : m_claims(&claims), m_identity(std::move(identity)), m_expression(std::move(expression)),
      m_zone(std::move(zone)), m_claimDeadlineNanos(claimDeadlineNanos), m_job(std::move(job)) {}

void ClusterJob::operator()(Instant activation) const {
    // The activation on the elapsed-time clock, which the waits and the deadline are measured on.
    // A job started after its activation (a step of the clock, a pause) counts from its start. A
    // run on one machine would start then too.
    const std::int64_t due =
        monotonicNanos() +
        std::clamp<std::int64_t>(nanosFromTo(systemNow(), activation), 0, k_longestWaitNanos);
    const std::int64_t deadline = due + m_claimDeadlineNanos;
    const JobParts& parts = m_job.parts();
    const ClaimResult claim =
        m_claims->claim(m_identity, activation, zoneText(*m_zone, activation), deadline);
    switch (claim.kind) {
    case ClaimResult::Kind::notClaimed:
        parts.logger.log(LogLevel::Error,
                         {notClaimedMessage(activation, parts.zone, *claim.reason)});
        break;
    case ClaimResult::Kind::lost:
        break;
    case ClaimResult::Kind::won: {
        if (claim.settledNanos < due) {
            // A setting of the system clock ends a sleep early, so the sleep is resumed.
            WakeTimer timer;
            while (monotonicNanos() < due) {
                timer.sleepUntil(due);
            }
        }
        // Measured when the run would start, so that a pause of the process counts too.
        const std::int64_t late = monotonicNanos() - due;
        if (late <= m_claimDeadlineNanos) {
            m_job(activation);
        } else if (late <= 2 * m_claimDeadlineNanos) {
            parts.logger.log(LogLevel::Info, {lateRunMessage(activation, parts.zone, late)});
            m_job(activation);
        } else {
            // Nobody else runs it either: the key is freed for a later catch-up.
            const Expected<bool> released = m_claims->release(
                m_identity, activation, claim.value, monotonicNanos() + m_claimDeadlineNanos);
            parts.logger.log(LogLevel::Error,
                             {releasedMessage(activation, parts.zone, late, released)});
        }
        break;
    }
    }
    if (const std::optional<ActivationClaims::OtherZone> other =
            m_claims->otherZone(m_identity, *m_zone, monotonicNanos() + m_claimDeadlineNanos)) {
        parts.logger.log(LogLevel::Error, {zoneMismatchMessage(m_expression, other->theirs,
                                                               other->node, other->ours)});
    }
}

EntryJobs::EntryJobs(const JobParts& parts, ActivationClaims* claims,
                     std::shared_ptr<const Zone> zone, std::int64_t claimDeadlineNanos)
    : m_parts(parts), m_claims(claims), m_zone(std::move(zone)),
      m_claimDeadlineNanos(claimDeadlineNanos) {}

EntryJob EntryJobs::operator()(const std::string& crontab, const std::string& command,
                               const RunControls& controls) {
    CrontabJob job(command, controls, m_parts);
    if (m_claims == nullptr) {
        return TimedJob(std::move(job));
    }
    int rank = 0;
    {
        MutexLock guard(m_ranksLock);
        rank = m_ranksTaken[{crontab, command}]++;
    }
    ActivationClaims* claims = m_claims;
    // A name stands for the entry across edits of its command or expression.
    std::string identity =
        controls.name.empty() ? entryIdentity(crontab, command, rank) : controls.name;
    return EntryJob(ClusterJob(*m_claims, std::move(identity), crontab, entryZone(crontab, m_zone),
                               m_claimDeadlineNanos, std::move(job)),
                    [claims] { return claims->leadNanos(); });
}
