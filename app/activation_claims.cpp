#include "app/activation_claims.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <random>
#include <thread>

#include "base/base64.hpp"
#include "config/json_reader.hpp"
#include "logging/json_escape.hpp"
#include "platform/clock.hpp"
#include "platform/host.hpp"
#include "schedule/interval_schedule.hpp"
#include "time/civil_time.hpp"
#include "time/rfc3339.hpp"

namespace {

// Each lease is granted for an hour and serves new claims for ten minutes. Renewed once when it
// is retired, it outlives the last of its claims by an hour, and no claim by much more.
constexpr std::string_view k_leaseSeconds = "3600";
constexpr auto k_leaseRotation = std::chrono::minutes(10);
constexpr std::int64_t k_renewalBudgetNanos = 10'000'000'000;

// The claims of an entry are compared for their zone once an hour; a difference is told once a
// day. The latest claims of the entry are read for it.
constexpr std::int64_t k_zoneCheckNanos = 3600'000'000'000;
constexpr std::int64_t k_zoneToldNanos = 24 * k_zoneCheckNanos;
constexpr std::string_view k_zoneCheckKeys = "16";

constexpr std::string_view k_everyMessage =
    "@every cannot be used with app.cluster: each machine would count it from its own start";

constexpr std::string_view k_hexDigits = "0123456789abcdef";

void hashBytes(std::uint64_t& hash, std::string_view bytes) {
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
}

// Its length first, so that no two different pairs of texts hash the same bytes.
void hashField(std::uint64_t& hash, std::string_view text) {
    hashBytes(hash, std::to_string(text.size()) + ":");
    hashBytes(hash, text);
}

// Sixteen hexadecimal digits, the highest first.
std::string hex16(std::uint64_t bits) {
    std::string text(16, '0');
    for (int i = 15; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = k_hexDigits[bits & 15];
        bits >>= 4;
    }
    return text;
}

// The value the key holds, from the range request of a failed transaction
// (responses[0].response_range.kvs[0].value); "" when the answer has none.
std::string existingValue(const ConfigValue& answer) {
    const ConfigValue* responses = jsonMember(answer, "responses");
    if (responses == nullptr || !responses->isList() || responses->list.empty()) {
        return std::string();
    }
    const ConfigValue* range = jsonMember(responses->list.front(), "response_range");
    const ConfigValue* kvs = range != nullptr ? jsonMember(*range, "kvs") : nullptr;
    if (kvs == nullptr || !kvs->isList() || kvs->list.empty()) {
        return std::string();
    }
    return decodeBase64(jsonText(kvs->list.front(), "value")).value_or(std::string());
}

// The kvs of a range answer.
const std::vector<ConfigValue>* kvsOf(const ConfigValue& range) {
    const ConfigValue* kvs = jsonMember(range, "kvs");
    return kvs != nullptr && kvs->isList() ? &kvs->list : nullptr;
}

} // namespace

std::string entryIdentity(std::string_view expression, std::string_view command, int rank) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    hashField(hash, expression);
    hashField(hash, command);
    hashField(hash, std::to_string(rank));
    return hex16(hash);
}

std::string claimKey(std::string_view prefix, std::string_view identity, Instant activation) {
    std::string key(prefix);
    key += identity;
    key += '/';
    key += std::to_string(activation.seconds);
    return key;
}

std::string notClaimedMessage(Instant activation, const Zone& zone, const Error& reason) {
    std::string message = "cluster: activation ";
    appendCivilTime(message, civilInZone(zone, activation.seconds), '-');
    message += " not claimed: ";
    message += reason.message();
    return message;
}

std::string zoneText(const Zone& zone, Instant activation) {
    const std::int32_t offset = zone.periodAt(activation.seconds).offset;
    const std::int32_t magnitude = offset < 0 ? -offset : offset;
    std::string text = zone.name() + (offset < 0 ? " UTC-" : " UTC+");
    appendZeroPadded(text, magnitude / 3600, 2);
    text += ':';
    appendZeroPadded(text, magnitude / 60 % 60, 2);
    if (magnitude % 60 != 0) {
        text += ':';
        appendZeroPadded(text, magnitude % 60, 2);
    }
    return text;
}

std::string zoneMismatchMessage(std::string_view expression, std::string_view theirs,
                                std::string_view node, std::string_view ours) {
    std::string message = "cluster: task \"";
    message += expression;
    message += "\" is claimed in zone ";
    message += theirs;
    message += " on ";
    message += node;
    message += " but in zone ";
    message += ours;
    message += " here, so both run its activations: set app.cluster.time_zone to one zone on "
               "every machine";
    return message;
}

Expected<std::unique_ptr<const Schedule>> parseForCluster(const ExpressionParser& parser,
                                                          std::string_view expression) {
    Expected<std::unique_ptr<const Schedule>> parsed = parser.parse(expression);
    if (parsed && dynamic_cast<const IntervalSchedule*>(parsed->get()) != nullptr) {
        return Error(std::string(k_everyMessage));
    }
    return parsed;
}

ActivationClaims::ActivationClaims(EtcdClient client, std::string prefix, std::string node,
                                   std::int64_t claimAheadNanos)
    : m_client(std::move(client)), m_prefix(std::move(prefix)), m_node(std::move(node)),
      m_claimAheadNanos(claimAheadNanos), m_lead(claimLeadNanos(std::nullopt, claimAheadNanos)) {
    std::random_device source;
    m_process = hex16((static_cast<std::uint64_t>(source()) << 32) ^ source());
}

ClaimResult ActivationClaims::claim(std::string_view identity, Instant activation,
                                    std::string_view zone, std::int64_t deadline) {
    const std::int64_t started = monotonicNanos();
    const std::string key = encodeBase64(claimKey(m_prefix, identity, activation));
    ClaimResult result;
    // The claim number tells this claim's value from any other, even from a machine with the same
    // name and process id. Only a repeated try of this claim finds its own value there.
    result.value = "{\"node\":" + jsonQuoted(m_node) + ",\"pid\":" + std::to_string(processId()) +
                   ",\"time\":" + jsonQuoted(formatRfc3339(systemNow(), *utcZone())) +
                   ",\"claim\":\"" + m_process + "-" + std::to_string(m_claims.fetch_add(1)) +
                   "\",\"zone\":" + jsonQuoted(zone) + "}";
    bool sent = false;
    for (bool firstTry = true;; firstTry = false) {
        const Expected<std::string> lease = currentLease(deadline);
        if (!lease) {
            result.reason = lease.error();
            break;
        }
        const std::string body =
            "{\"compare\":[{\"key\":\"" + key +
            "\",\"target\":\"CREATE\",\"result\":\"EQUAL\",\"create_revision\":\"0\"}],"
            "\"success\":[{\"request_put\":{\"key\":\"" +
            key + "\",\"value\":\"" + encodeBase64(result.value) + "\",\"lease\":\"" + *lease +
            "\"}}],\"failure\":[{\"request_range\":{\"key\":\"" + key + "\"}}]}";
        sent = true;
        const Expected<ConfigValue> answer = m_client.call("/v3/kv/txn", body, deadline);
        if (!answer) {
            // etcd dropped the lease (this node was cut off for longer than it lives): take a
            // new one, once.
            if (firstTry && answer.error().isNotFound()) {
                MutexLock guard(m_leaseLock);
                if (m_lease == *lease) {
                    m_lease.clear();
                }
                continue;
            }
            result.reason = answer.error();
            break;
        }
        const ConfigValue* succeeded = jsonMember(*answer, "succeeded");
        const bool created = succeeded != nullptr && succeeded->kind == ConfigValue::Kind::Bool &&
                             succeeded->boolean;
        result.kind = created || existingValue(*answer) == result.value ? ClaimResult::Kind::won
                                                                        : ClaimResult::Kind::lost;
        break;
    }
    // A claim given up counts with all the time it had, so that the lead grows on a slow link.
    result.settledNanos = monotonicNanos();
    m_claimTimes.add(result.settledNanos - started);
    m_lead.store(claimLeadNanos(m_claimTimes.p99(), m_claimAheadNanos), std::memory_order_relaxed);
    if (result.kind != ClaimResult::Kind::notClaimed || !sent) {
        return result;
    }
    // A try whose answer was lost may have made the claim. Its key is read back once, even after
    // the deadline, so such a claim is run or released rather than left to lapse unrun.
    const Expected<std::optional<std::string>> held =
        readValue(key, monotonicNanos() + m_client.attemptNanos());
    if (held && held->has_value()) {
        result.kind = **held == result.value ? ClaimResult::Kind::won : ClaimResult::Kind::lost;
        result.settledNanos = monotonicNanos();
        result.reason.reset();
    }
    return result;
}

Expected<bool> ActivationClaims::release(std::string_view identity, Instant activation,
                                         const std::string& value, std::int64_t deadline) {
    const std::string key = encodeBase64(claimKey(m_prefix, identity, activation));
    const std::string body =
        "{\"compare\":[{\"key\":\"" + key +
        "\",\"target\":\"VALUE\",\"result\":\"EQUAL\",\"value\":\"" + encodeBase64(value) +
        "\"}],\"success\":[{\"request_delete_range\":{\"key\":\"" + key + "\"}}]}";
    const Expected<ConfigValue> answer = m_client.call("/v3/kv/txn", body, deadline);
    if (!answer) {
        return answer.error();
    }
    const ConfigValue* succeeded = jsonMember(*answer, "succeeded");
    return succeeded != nullptr && succeeded->kind == ConfigValue::Kind::Bool && succeeded->boolean;
}

Expected<std::optional<std::string>> ActivationClaims::readValue(const std::string& key,
                                                                 std::int64_t deadline) const {
    const Expected<ConfigValue> answer =
        m_client.call("/v3/kv/range", "{\"key\":\"" + key + "\"}", deadline);
    if (!answer) {
        return answer.error();
    }
    const std::vector<ConfigValue>* kvs = kvsOf(*answer);
    if (kvs == nullptr || kvs->empty()) {
        return std::optional<std::string>();
    }
    return std::optional<std::string>(
        decodeBase64(jsonText(kvs->front(), "value")).value_or(std::string()));
}

std::optional<ActivationClaims::OtherZone>
ActivationClaims::otherZone(std::string_view identity, const Zone& zone, std::int64_t deadline) {
    const std::int64_t now = monotonicNanos();
    {
        MutexLock guard(m_zoneChecksLock);
        if (m_zoneToldNanos && now - *m_zoneToldNanos < k_zoneToldNanos) {
            return std::nullopt;
        }
        const auto checked = m_zoneChecks.find(identity);
        if (checked != m_zoneChecks.end() && now - checked->second < k_zoneCheckNanos) {
            return std::nullopt;
        }
        m_zoneChecks.insert_or_assign(std::string(identity), now);
    }
    // The keys of the entry lie between ".../IDENTITY/" and ".../IDENTITY0", '0' following '/';
    // the latest instants are the greatest keys while the seconds have ten digits.
    const std::string entryKeys = m_prefix + std::string(identity) + "/";
    const std::string body = "{\"key\":\"" + encodeBase64(entryKeys) + "\",\"range_end\":\"" +
                             encodeBase64(m_prefix + std::string(identity) + "0") +
                             "\",\"limit\":\"" + std::string(k_zoneCheckKeys) +
                             "\",\"sort_order\":\"DESCEND\",\"sort_target\":\"KEY\"}";
    const Expected<ConfigValue> answer = m_client.call("/v3/kv/range", body, deadline);
    if (!answer || kvsOf(*answer) == nullptr) {
        return std::nullopt;
    }
    for (const ConfigValue& kv : *kvsOf(*answer)) {
        const std::string key = decodeBase64(jsonText(kv, "key")).value_or(std::string());
        std::int64_t seconds = 0;
        const std::string_view digits =
            std::string_view(key).substr(std::min(key.size(), entryKeys.size()));
        const auto [end, failure] =
            std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
        if (failure != std::errc() || end != digits.data() + digits.size()) {
            continue;
        }
        const Expected<ConfigValue> value =
            parseJson(decodeBase64(jsonText(kv, "value")).value_or(std::string()));
        if (!value) {
            continue;
        }
        const std::string theirs = jsonText(*value, "zone");
        const std::string ours = zoneText(zone, Instant{seconds, 0});
        if (theirs.empty() || theirs == ours) {
            continue;
        }
        MutexLock guard(m_zoneChecksLock);
        if (m_zoneToldNanos && now - *m_zoneToldNanos < k_zoneToldNanos) {
            return std::nullopt;
        }
        m_zoneToldNanos = now;
        return OtherZone{theirs, jsonText(*value, "node"), ours};
    }
    return std::nullopt;
}

Expected<std::string> ActivationClaims::currentLease(std::int64_t deadline) {
    if (!m_leaseLock.tryLockFor(std::chrono::nanoseconds(deadline - monotonicNanos()))) {
        return Error("no lease granted in time");
    }
    MutexLock guard(m_leaseLock, std::adopt_lock);
    if (m_lease.empty()) {
        Expected<std::string> granted = grantLease(deadline);
        if (!granted) {
            return granted;
        }
        m_lease = std::move(*granted);
    }
    return m_lease;
}

Expected<std::string> ActivationClaims::grantLease(std::int64_t deadline) const {
    const Expected<ConfigValue> answer = m_client.call(
        "/v3/lease/grant", "{\"TTL\":\"" + std::string(k_leaseSeconds) + "\"}", deadline);
    if (!answer) {
        return answer.error();
    }
    std::string id = jsonText(*answer, "ID");
    if (id.empty()) {
        const std::string why = jsonText(*answer, "error");
        return Error("no lease granted" + (why.empty() ? std::string() : ": " + why));
    }
    return id;
}

void ActivationClaims::startRenewal() {
    std::thread([this] { renewLoop(); }).detach();
}

void ActivationClaims::renewLoop() {
    // The first lease now, so that the first claim need not wait for it.
    (void)currentLease(monotonicNanos() + k_renewalBudgetNanos);
    for (;;) {
        std::this_thread::sleep_for(k_leaseRotation);
        const std::int64_t deadline = monotonicNanos() + k_renewalBudgetNanos;
        const Expected<std::string> fresh = grantLease(deadline);
        std::string retired;
        {
            MutexLock guard(m_leaseLock);
            retired = m_lease;
            if (fresh) {
                m_lease = *fresh;
            }
        }
        // Without a fresh lease the current one stays in use, and this renews it instead. A
        // failure leaves the claims under it to expire a little early.
        if (!retired.empty()) {
            (void)m_client.call("/v3/lease/keepalive", "{\"ID\":\"" + retired + "\"}", deadline);
        }
    }
}
