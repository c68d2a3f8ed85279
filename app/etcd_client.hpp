// Requests to the members of an etcd v3 cluster through their JSON gateway (POST /v3/...). A
// request goes to the member that answered last first. When it fails there, the next ones are
// tried in turn, round after round, until one answers or the deadline passes. Each try on a member
// has a limit that follows the round trips measured there (see attemptLimitNanos). So a slow link
// gets the time it needs, and a member without quorum leaves time for the others. Connections are
// kept alive between requests and made anew after a failure. With a user set, the client signs
// in on each member (/v3/auth/authenticate) before its first request there. It signs in again
// when that member no longer knows the token. Safe to use from many threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/cluster_settings.hpp"
#include "base/error.hpp"
#include "config/config_value.hpp"
#include "platform/http_client.hpp"

class EtcdClient {
  public:
    // A client of the members in settings; fails when a member's URL or TLS files cannot be used.
    // Touches no network.
    static Expected<EtcdClient> open(const ClusterSettings& settings);

    EtcdClient(EtcdClient&&) noexcept;
    EtcdClient& operator=(EtcdClient&&) noexcept;
    ~EtcdClient();

    // The answer (status 200, a JSON object) of the first member that gives one to a POST of the
    // JSON body to path before deadline (monotonicNanos). A member that cannot be reached passes
    // the request to the next. So does one that cannot serve it now (no leader, a timeout inside
    // etcd). Any other refusal fails at once with etcd's message. A refusal because what the
    // request names (a lease) does not exist is a not-found error. When time runs out, fails with
    // the last reason of each member tried.
    Expected<ConfigValue> call(std::string_view path, std::string_view body,
                               std::int64_t deadline) const;

    // The longest limit one attempt has now on any member, in nanoseconds.
    std::int64_t attemptNanos() const;

    // What one member says about itself (/v3/maintenance/status), or why it says nothing within
    // timeout; tried once per member, in the configured order.
    struct MemberStatus {
        std::string endpoint;
        Expected<ConfigValue> answer;
    };
    std::vector<MemberStatus> memberStatus(std::chrono::milliseconds timeout) const;

  private:
    struct State;
    explicit EtcdClient(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// The member named name of a JSON object, or nullptr (also when value is not an object).
const ConfigValue* jsonMember(const ConfigValue& value, std::string_view name);

// The text of member name of an object; "" when absent or not a text.
std::string jsonText(const ConfigValue& value, std::string_view name);

// text as a JSON string, quotes included.
std::string jsonQuoted(std::string_view text);
