/*
 * Adds the cluster lines to the configuration report and decides whether an activation could be
 * claimed. Wrong settings, or a client that cannot be opened, end the report early with the
 * error's text and false; absent settings add nothing and count as well. Otherwise each member
 * status becomes one line, and the result rests only on whether an answering member names itself
 * as leader.
 */
#include "tools/vantrel_check/cluster_check.hpp"

#include <charconv>
#include <cstdint>
#include <string>

#include "app/activation_claims.hpp"
#include "app/etcd_client.hpp"
#include "platform/clock.hpp"

namespace {

constexpr auto k_statusTimeout = std::chrono::milliseconds(2000);

// etcd's JSON gives member ids in decimal; etcdctl and etcd's own logs write them in hexadecimal.
std::string memberId(const std::string& decimal) {
    std::uint64_t id = 0;
    const auto [end, failure] =
        std::from_chars(decimal.data(), decimal.data() + decimal.size(), id);
    // The whole text must be a decimal number that fits 64 bits. Empty text and 0 give an empty
    // string too, which the caller reads as an unknown member or no leader.
    if (failure != std::errc() || end != decimal.data() + decimal.size() || id == 0) {
        return std::string();
    }
    // 64 bits take at most 16 hexadecimal digits, so to_chars cannot run out of room here; 255
    // becomes ff.
    char text[17] = {};
    const auto written = std::to_chars(text, text + 16, id, 16);
    return std::string(text, written.ptr);
}

} // namespace

bool addClusterReport(BufferedOutput& report,
                      const Expected<std::optional<ClusterSettings>>& settings, const Zone& local) {
    if (!settings) {
        report.add(settings.error().message() + "\n");
        return false;
    }
    if (!settings->has_value()) {
        return true;
    }
    const ClusterSettings& cluster = **settings;
    report.add("cluster: keys under " + cluster.prefix + "\n");
    // The zone the claims name, so that machines can be compared by their reports.
    const std::string zone =
        zoneText(cluster.timeZone != nullptr ? *cluster.timeZone : local, systemNow());
    report.add(cluster.timeZone != nullptr
                   ? "  time zone: " + zone + " (app.cluster.time_zone)\n"
                   : "  time zone: " + zone +
                         " (this machine's; app.cluster.time_zone sets one for every machine)\n");
    const Expected<EtcdClient> client = EtcdClient::open(cluster);
    if (!client) {
        report.add("  " + client.error().message() + "\n");
        return false;
    }
    std::string leader;
    for (const EtcdClient::MemberStatus& member : client->memberStatus(k_statusTimeout)) {
        if (!member.answer) {
            report.add("  " + member.endpoint + ": no answer: " + member.answer.error().message() +
                       "\n");
            // A silent member does not settle the result, since another one may still lead.
            continue;
        }
        const ConfigValue& status = *member.answer;
        const ConfigValue* header = jsonMember(status, "header");
        const std::string self = header != nullptr ? memberId(jsonText(*header, "member_id")) : "";
        const std::string known = memberId(jsonText(status, "leader"));
        std::string line =
            "  " + member.endpoint + ": answers, etcd " + jsonText(status, "version");
        if (!self.empty()) {
            line += ", member " + self;
        }
        // Emptiness is tested first because two missing ids would compare equal. With member_id
        // 255 and leader 255 the line ends in ", member ff, the leader"; with leader 254 nothing
        // follows the member.
        line += known.empty() ? ", knows no leader" : known == self ? ", the leader" : "";
        report.add(line + "\n");
        // Only a member that answers and says it leads is named: another's word may be stale.
        if (leader.empty() && !self.empty() && known == self) {
            leader = self;
        }
    }
    report.add(leader.empty() ? "  the cluster has no leader: no activation can be claimed\n"
                              : "  the cluster has a leader: member " + leader + "\n");
    return !leader.empty();
}
