#include "app/activation_claims.hpp"

#include <chrono>
#include <random>
#include <thread>

#include "base/base64.hpp"
#include "logging/json_escape.hpp"
#include "platform/clock.hpp"
#include "platform/host.hpp"
#include "schedule/interval_schedule.hpp"
#include "time/civil_time.hpp"
#include "time/rfc3339.hpp"

namespace {

// Each lease is granted for an hour and serves new claims for ten minutes; renewed once when it
// is retired, it outlives the last of its claims by an hour, and no claim by much more.
constexpr std::string_view k_leaseSeconds = "3600";
constexpr auto k_leaseRotation = std::chrono::minutes(10);
constexpr std::int64_t k_renewalBudgetNanos = 10'000'000'000;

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

Expected<std::unique_ptr<const Schedule>> parseForCluster(const ExpressionParser& parser,
                                                          std::string_view expression) {
    Expected<std::unique_ptr<const Schedule>> parsed = parser.parse(expression);
    if (parsed && dynamic_cast<const IntervalSchedule*>(parsed->get()) != nullptr) {
        return Error(std::string(k_everyMessage));
    }
    return parsed;
}

ActivationClaims::ActivationClaims(EtcdClient client, std::string prefix, std::string node)
    : m_client(std::move(client)), m_prefix(std::move(prefix)), m_node(std::move(node)) {
    std::random_device source;
    m_process = hex16((static_cast<std::uint64_t>(source()) << 32) ^ source());
}

Expected<bool> ActivationClaims::claim(std::string_view identity, Instant activation) {
    const std::int64_t deadline = monotonicNanos() + k_claimBudgetNanos;
    const std::string key = encodeBase64(claimKey(m_prefix, identity, activation));
    // The claim number tells this claim's value from any other, even one of a machine with the
    // same name and process id: only a repeated try of this claim finds its own value there.
    const std::string value =
        "{\"node\":" + jsonQuoted(m_node) + ",\"pid\":" + std::to_string(processId()) +
        ",\"time\":" + jsonQuoted(formatRfc3339(systemNow(), *utcZone())) + ",\"claim\":\"" +
        m_process + "-" + std::to_string(m_claims.fetch_add(1)) + "\"}";
    for (bool firstTry = true;; firstTry = false) {
        const Expected<std::string> lease = currentLease(deadline);
        if (!lease) {
            return lease.error();
        }
        const std::string body =
            "{\"compare\":[{\"key\":\"" + key +
            "\",\"target\":\"CREATE\",\"result\":\"EQUAL\",\"create_revision\":\"0\"}],"
            "\"success\":[{\"request_put\":{\"key\":\"" +
            key + "\",\"value\":\"" + encodeBase64(value) + "\",\"lease\":\"" + *lease +
            "\"}}],\"failure\":[{\"request_range\":{\"key\":\"" + key + "\"}}]}";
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
            return answer.error();
        }
        const ConfigValue* succeeded = jsonMember(*answer, "succeeded");
        if (succeeded != nullptr && succeeded->kind == ConfigValue::Kind::Bool &&
            succeeded->boolean) {
            return true;
        }
        return existingValue(*answer) == value;
    }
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
