/*
 * Sends JSON requests to a set of etcd members and moves on to another member when one cannot
 * serve. For each try, call gets a token for the member, posts the request, and lets readRefusal
 * decide whether a bad answer ends the call, moves it on or asks for a new sign-in. All methods
 * work on one State, whose lists share the member index. Threads share the preferred member and
 * the timings through atomics or their own types, and the tokens through tokenLock, which is not
 * held during a network request.
 */
#include "app/etcd_client.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

#include "app/claim_timing.hpp"
#include "base/mutex.hpp"
#include "config/json_reader.hpp"
#include "logging/json_escape.hpp"
#include "platform/clock.hpp"

namespace {

// An attempt that took this share of its limit (in percent) or more ran out of time.
constexpr std::int64_t k_timedOutPercent = 95;

// The pause before another round when every member failed at once (refused connections).
constexpr std::int64_t k_roundPauseNanos = 100'000'000;

// gRPC status codes in etcd's error answers.
constexpr double k_codeUnknown = 2;
constexpr double k_codeDeadlineExceeded = 4;
constexpr double k_codeNotFound = 5;
constexpr double k_codeInternal = 13;
constexpr double k_codeUnavailable = 14;
constexpr double k_codeUnauthenticated = 16;

// When all flags stay false, the request itself was refused, and call fails without asking another
// member.
struct Refusal {
    std::string message;
    bool passOn = false;      // another member may serve it
    bool signInAgain = false; // the member forgot the token
    bool notFound = false;    // what the request names does not exist (a lease)
};

// The message is the best text found: "message", then "error", then the HTTP status, with up to
// 200 bytes of a body that is not JSON. An answer without a numeric code counts as unknown and so
// passes on. A 404 with code 5 sets only notFound, while a 503 with an HTML body sets only passOn.
Refusal readRefusal(const HttpResponse& response, const Expected<ConfigValue>& parsed) {
    Refusal refusal;
    refusal.message = "HTTP status " + std::to_string(response.status);
    if (!parsed && !response.body.empty()) {
        // Not etcd's JSON: a proxy's or the gateway's own text.
        refusal.message += ": " + response.body.substr(0, 200);
    }
    double code = k_codeUnknown;
    if (parsed) {
        std::string text = jsonText(*parsed, "message");
        if (text.empty()) {
            text = jsonText(*parsed, "error");
        }
        if (!text.empty()) {
            refusal.message = text;
        }
        if (const ConfigValue* value = jsonMember(*parsed, "code");
            value != nullptr && value->kind == ConfigValue::Kind::Number) {
            code = value->number;
        }
    }
    refusal.signInAgain = code == k_codeUnauthenticated;
    refusal.notFound = code == k_codeNotFound;
    refusal.passOn = code == k_codeUnknown || code == k_codeDeadlineExceeded ||
                     code == k_codeInternal || code == k_codeUnavailable || response.status >= 500;
    return refusal;
}

// The division drops fractions, so 1,900,000 ns left gives 1 and 999,999 ns gives 0. Callers that
// test for more than 0 therefore treat the last partial millisecond as expired.
std::int64_t millisUntil(std::int64_t deadline) {
    return (deadline - monotonicNanos()) / 1'000'000;
}

} // namespace

// The first match wins when a name occurs twice. The pointer leads into value, so it must not be
// used after value is gone.
const ConfigValue* jsonMember(const ConfigValue& value, std::string_view name) {
    if (!value.isObject()) {
        return nullptr;
    }
    for (const ConfigMember& member : value.object) {
        if (member.name == name) {
            return &member.value;
        }
    }
    return nullptr;
}

std::string jsonText(const ConfigValue& value, std::string_view name) {
    const ConfigValue* member = jsonMember(value, name);
    return member != nullptr && member->isText() ? member->text : std::string();
}

// What one member's answers took, for the limit of the next attempt there.
struct MemberTiming {
    // Fed only by tries that brought an answer; failed ones show up in timeoutsInRow instead.
    RecentDurations roundTrips;
    std::atomic<int> timeoutsInRow{0};

    std::int64_t limitNanos() const {
        return attemptLimitNanos(roundTrips.p99(), timeoutsInRow.load());
    }
};

// Endpoints, members, timing and tokens are parallel lists: index i means the same member in each,
// so they must grow together. The timings sit behind pointers because an atomic cannot be moved
// when a vector reallocates.
struct EtcdClient::State {
    std::vector<std::string> endpoints;
    std::vector<HttpClient> members;
    std::vector<std::unique_ptr<MemberTiming>> timing;
    std::string user;
    std::string password;
    std::atomic<std::size_t> preferred{0};
    Mutex tokenLock;
    // Per member: etcd's simple tokens are known only there.
    std::vector<std::string> tokens GUARDED_BY(tokenLock);

    // One POST to member i; the answer whatever its status.
    Expected<HttpResponse> post(std::size_t i, std::string_view path, std::string_view body,
                                std::int64_t deadline, const std::string& token) const {
        HttpHeaders headers;
        if (!token.empty()) {
            headers.emplace_back("Authorization", token);
        }
        MemberTiming& member = *timing[i];
        const std::int64_t started = monotonicNanos();
        // The try gets the time left until the deadline, but no more than the member's own limit:
        // with 3 s left and a limit of 800 ms it gets 800 ms. The floor of 1 ms keeps the
        // conversion to whole milliseconds below from giving 0. std::clamp requires limitNanos()
        // to be no smaller than that floor.
        const std::int64_t limit =
            std::clamp<std::int64_t>(deadline - started, 1'000'000, member.limitNanos());
        Expected<HttpResponse> response = members[i].post(
            path, body, "application/json", headers, std::chrono::milliseconds(limit / 1'000'000));
        const std::int64_t took = monotonicNanos() - started;
        // Any answer counts, an error status included, since it still shows how long the round
        // trip takes. Of the failures, only slow ones extend the row of timeouts: with a limit of
        // 800 ms, one after 760 ms does, while a connection refused after 5 ms changes nothing.
        if (response) {
            member.roundTrips.add(took);
            member.timeoutsInRow.store(0);
        } else if (took * 100 >= limit * k_timedOutPercent) {
            member.timeoutsInRow.fetch_add(1);
        }
        return response;
    }

    // The token for member i, signing in when there is none; "" without a user. definitive is
    // set when the member refused the sign-in itself (a wrong password). No other member would
    // accept it either.
    Expected<std::string> token(std::size_t i, std::int64_t deadline, bool& definitive)
        EXCLUDES(tokenLock) {
        definitive = false;
        if (user.empty()) {
            return std::string();
        }
        {
            // The lock covers only the lookup and is released before the sign-in, so a slow member
            // does not block the other threads. Two threads may thus sign in at the same time; the
            // token stored last is kept.
            MutexLock guard(tokenLock);
            if (!tokens[i].empty()) {
                return tokens[i];
            }
        }
        const std::string body =
            "{\"name\":" + jsonQuoted(user) + ",\"password\":" + jsonQuoted(password) + "}";
        // The empty token makes post leave out the Authorization header.
        const Expected<HttpResponse> response =
            post(i, "/v3/auth/authenticate", body, deadline, std::string());
        if (!response) {
            return response.error();
        }
        const Expected<ConfigValue> parsed = parseJson(response->body);
        if (response->status != 200 || !parsed || jsonText(*parsed, "token").empty()) {
            const Refusal refusal = readRefusal(*response, parsed);
            // A refusal that another member might not share leaves definitive false, so call goes
            // on to the next one.
            definitive = !refusal.passOn;
            return Error("cannot sign in: " + refusal.message);
        }
        MutexLock guard(tokenLock);
        tokens[i] = jsonText(*parsed, "token");
        return tokens[i];
    }

    // The next token() call for this member finds the empty entry and signs in again.
    void forgetToken(std::size_t i) EXCLUDES(tokenLock) {
        MutexLock guard(tokenLock);
        tokens[i].clear();
    }
};

Expected<EtcdClient> EtcdClient::open(const ClusterSettings& settings) {
    auto state = std::make_unique<State>();
    for (const std::string& endpoint : settings.endpoints) {
        // One unusable endpoint fails the whole open, and the error begins with that endpoint.
        Expected<HttpClient> client = HttpClient::open(endpoint, settings.tls);
        if (!client) {
            return Error(endpoint + ": " + client.error().message());
        }
        state->endpoints.push_back(endpoint);
        state->members.push_back(std::move(*client));
        state->timing.push_back(std::make_unique<MemberTiming>());
    }
    state->user = settings.user;
    state->password = settings.password;
    {
        // No other thread sees the state yet; the lock keeps every use of the tokens under it.
        MutexLock guard(state->tokenLock);
        state->tokens.resize(state->members.size());
    }
    return EtcdClient(std::move(state));
}

EtcdClient::EtcdClient(std::unique_ptr<State> state) : m_state(std::move(state)) {}
// Defaulted here and not in the header, because unique_ptr needs the complete State to delete it.
// A moved-from client has no State, so its methods must not be called.
EtcdClient::EtcdClient(EtcdClient&&) noexcept = default;
EtcdClient& EtcdClient::operator=(EtcdClient&&) noexcept = default;
EtcdClient::~EtcdClient() = default;

Expected<ConfigValue> EtcdClient::call(std::string_view path, std::string_view body,
                                       std::int64_t deadline) const {
    State& state = *m_state;
    const std::size_t count = state.members.size();
    // One slot per member, overwritten in each round, so the final message holds the latest reason
    // of each.
    std::vector<std::string> reasons(count);
    // Read once, so the order stays fixed for this call even if another thread changes preferred.
    // With three members and first at 2, the order is 2, 0, 1.
    const std::size_t first = state.preferred.load();
    bool signedInAgain = false;
    while (millisUntil(deadline) > 0) {
        for (std::size_t k = 0; k < count && millisUntil(deadline) > 0; ++k) {
            const std::size_t i = (first + k) % count;
            bool definitive = false;
            const Expected<std::string> token = state.token(i, deadline, definitive);
            if (!token) {
                if (definitive) {
                    return Error(state.endpoints[i] + ": " + token.error().message());
                }
                reasons[i] = token.error().message();
                continue;
            }
            const Expected<HttpResponse> response = state.post(i, path, body, deadline, *token);
            if (!response) {
                reasons[i] = response.error().message();
                continue;
            }
            const Expected<ConfigValue> parsed = parseJson(response->body);
            // Status 200 alone is not enough: a body that is not a JSON object goes to readRefusal
            // like an error answer.
            if (response->status == 200 && parsed && parsed->isObject()) {
                state.preferred.store(i);
                return *parsed;
            }
            const Refusal refusal = readRefusal(*response, parsed);
            // One new sign-in is allowed per call, whichever member asks for it. This keeps a
            // member that rejects every token from holding the loop; the next such refusal is
            // handled by the tests below.
            if (refusal.signInAgain && !state.user.empty() && !signedInAgain) {
                signedInAgain = true;
                state.forgetToken(i);
                // At k == 0 the unsigned value wraps around, and the loop's ++k brings it back to
                // 0.
                --k; // the same member again, with a new token
                continue;
            }
            if (!refusal.passOn) {
                return Error(state.endpoints[i] + ": " + refusal.message,
                             refusal.notFound ? Error::Kind::NotFound : Error::Kind::Other);
            }
            reasons[i] = refusal.message;
        }
        // Cut to the time left, so with 30 ms to go the sleep lasts about 30 ms and the outer loop
        // then ends.
        const std::int64_t pause = std::min(k_roundPauseNanos, deadline - monotonicNanos());
        if (pause > 0) {
            std::this_thread::sleep_for(std::chrono::nanoseconds(pause));
        }
    }
    // Builds "no etcd member answered in time: A reason; B reason". Members without a reason are
    // left out, so a call whose deadline had already passed gives the bare sentence.
    std::string message = "no etcd member answered in time";
    const char* separator = ": ";
    for (std::size_t i = 0; i < count; ++i) {
        if (!reasons[i].empty()) {
            message += separator + state.endpoints[i] + " " + reasons[i];
            separator = "; ";
        }
    }
    return Error(message);
}

// Follows the current timings, so the result can change from one call to the next; it is 0 without
// members.
std::int64_t EtcdClient::attemptNanos() const {
    std::int64_t longest = 0;
    for (const std::unique_ptr<MemberTiming>& member : m_state->timing) {
        longest = std::max(longest, member->limitNanos());
    }
    return longest;
}

std::vector<EtcdClient::MemberStatus>
EtcdClient::memberStatus(std::chrono::milliseconds timeout) const {
    State& state = *m_state;
    std::vector<MemberStatus> result;
    for (std::size_t i = 0; i < state.members.size(); ++i) {
        // Each member gets the full timeout, shared by its sign-in and its status request. Three
        // silent members at 2 s each can thus take about 6 s in all.
        const std::int64_t deadline = monotonicNanos() + std::chrono::nanoseconds(timeout).count();
        // Only a start value, as Expected must hold something; each branch below replaces it.
        Expected<ConfigValue> answer = Error(std::string());
        bool definitive = false;
        const Expected<std::string> token = state.token(i, deadline, definitive);
        if (!token) {
            answer = token.error();
        } else if (const Expected<HttpResponse> response =
                       state.post(i, "/v3/maintenance/status", "{}", deadline, *token);
                   !response) {
            answer = response.error();
        } else if (Expected<ConfigValue> parsed = parseJson(response->body);
                   response->status == 200 && parsed && parsed->isObject()) {
            answer = std::move(*parsed);
        } else {
            // response and parsed, declared in the conditions above, are still in scope in this
            // last branch.
            answer = Error(readRefusal(*response, parsed).message);
        }
        result.push_back(MemberStatus{state.endpoints[i], std::move(answer)});
    }
    return result;
}

// The escaping lets names and passwords with quotes stand inside a request body: a"b becomes
// "a\"b".
std::string jsonQuoted(std::string_view text) {
    std::string out = "\"";
    appendJsonEscaped(out, text);
    out += '"';
    return out;
}
