/*
 * Turns the app.cluster part of the configuration into a ClusterSettings, or into the first
 * refusal met. readClusterSettings first decides whether cluster settings are given at all, then
 * refuses unknown members, then reads the members through the helpers. The helpers turn an absent
 * optional member into a default or an empty value and a malformed one into an Error that begins
 * with its full key. Rules that span members are checked once the members they compare have been
 * read.
 */
#include "app/cluster_settings.hpp"

#include <array>
#include <string_view>

#include "platform/file.hpp"
#include "schedule/duration_reader.hpp"

namespace {

// Used twice: to notice members given without the whole object, and to refuse unknown ones. A new
// member must be added here too, or its use inside the app.cluster object is refused.
constexpr std::array<std::string_view, 11> k_members = {
    "endpoints", "prefix",   "name",        "user",           "password",  "ca_file",
    "cert_file", "key_file", "claim_ahead", "claim_deadline", "time_zone",
};

// A claim is tried at most a minute before and a minute after its activation.
constexpr std::int64_t k_longestClaimNanos = 60'000'000'000;

constexpr std::string_view k_endpointsMessage =
    "app.cluster.endpoints must be a non-empty list of http:// or https:// URLs";

std::string key(std::string_view member) {
    return "app.cluster." + std::string(member);
}

// A member that must be a non-empty text when given; "" when absent.
Expected<std::string> optionalText(const ConfigStore& store, std::string_view member,
                                   bool mayBeEmpty = false) {
    const ConfigValue* value = store.lookup(key(member));
    if (value == nullptr) {
        return std::string();
    }
    // With mayBeEmpty, a given "" returns the same value as an absent member, so a caller that
    // must tell them apart has to ask the store itself.
    if (!value->isText() || (!mayBeEmpty && value->text.empty())) {
        return Error(key(member) + " must be a non-empty text");
    }
    return value->text;
}

// Unlike the other members, endpoints has no default: once anything of app.cluster is given, its
// absence is refused like a wrong type or an empty list.
Expected<std::vector<std::string>> readEndpoints(const ConfigStore& store) {
    const ConfigValue* value = store.lookup(key("endpoints"));
    if (value == nullptr || !value->isList() || value->list.empty()) {
        return Error(std::string(k_endpointsMessage));
    }
    std::vector<std::string> endpoints;
    for (const ConfigValue& item : value->list) {
        if (!item.isText()) {
            return Error(std::string(k_endpointsMessage) + ": an item is not a text");
        }
        const Expected<HttpUrl> url = parseHttpUrl(item.text);
        if (!url) {
            return Error(std::string(k_endpointsMessage) + ": \"" + item.text +
                         "\": " + url.error().message());
        }
        // Parsing serves only as a check here; the text is kept as written and can be parsed again
        // later without failing.
        endpoints.push_back(item.text);
    }
    return endpoints;
}

// A member that must be a duration text within [least, k_longestClaimNanos], nanoseconds; fallback
// when absent. least is 0 or 1 (more than 0s).
Expected<std::int64_t> optionalDuration(const ConfigStore& store, std::string_view member,
                                        std::int64_t least, std::int64_t fallback) {
    const ConfigValue* value = store.lookup(key(member));
    if (value == nullptr) {
        return fallback;
    }
    // The wording knows just the two values of least; another one would need its own text.
    const std::string range = least == 0 ? "from 0s to 1m" : "over 0s and up to 1m";
    const std::string refusal = key(member) + " must be a duration " + range + ", such as \"2s\"";
    if (!value->isText()) {
        return Error(refusal);
    }
    const Expected<std::int64_t> nanos = readDuration(value->text);
    if (!nanos) {
        return Error(refusal + ": " + nanos.error().message());
    }
    // Both ends are inclusive. With least 1, "0s" reads as 0 and is refused, while "1m" equals
    // k_longestClaimNanos and passes. The fallback is not checked against the range.
    if (*nanos < least || *nanos > k_longestClaimNanos) {
        return Error(refusal + ": \"" + value->text + "\"");
    }
    return *nanos;
}

// Absence is a success that holds nullptr, which entriesZone later replaces by the local zone.
Expected<std::shared_ptr<const Zone>> optionalZone(const ConfigStore& store) {
    const ConfigValue* value = store.lookup(key("time_zone"));
    if (value == nullptr) {
        return std::shared_ptr<const Zone>();
    }
    const std::string refusal =
        key("time_zone") + " must be a time zone name such as \"Europe/Berlin\"";
    if (!value->isText() || value->text.empty()) {
        return Error(refusal);
    }
    Expected<std::shared_ptr<const Zone>> zone = loadZone(value->text);
    if (!zone) {
        return Error(refusal + ": " + zone.error().message());
    }
    return zone;
}

} // namespace

Expected<std::optional<ClusterSettings>> readClusterSettings(const ConfigStore& store) {
    const ConfigValue* whole = store.lookup("app.cluster");
    // One member is enough, and so is an empty app.cluster object: either leads on to the
    // endpoints check instead of leaving cluster mode off.
    bool given = whole != nullptr;
    for (const std::string_view member : k_members) {
        given = given || store.lookup(key(member)) != nullptr;
    }
    if (!given) {
        return std::optional<ClusterSettings>();
    }
    if (whole != nullptr) {
        if (!whole->isObject()) {
            return Error("app.cluster must be an object");
        }
        // A misspelt member would otherwise be dropped without a word.
        for (const ConfigMember& member : whole->object) {
            bool known = false;
            for (const std::string_view name : k_members) {
                known = known || member.name == name;
            }
            if (!known) {
                return Error(key(member.name) + " is not a setting of app.cluster");
            }
        }
    }

    ClusterSettings settings;
    Expected<std::vector<std::string>> endpoints = readEndpoints(store);
    if (!endpoints) {
        return endpoints.error();
    }
    settings.endpoints = std::move(*endpoints);

    const Expected<std::string> prefix = optionalText(store, "prefix");
    const Expected<std::string> name = optionalText(store, "name");
    const Expected<std::string> user = optionalText(store, "user");
    const Expected<std::string> password = optionalText(store, "password", true);
    // All four are checked before any is dereferenced below; the first failure in this order is
    // the one reported.
    for (const Expected<std::string>* text : {&prefix, &name, &user, &password}) {
        if (!*text) {
            return text->error();
        }
    }
    if (!prefix->empty() && !name->empty()) {
        return Error("app.cluster.prefix and app.cluster.name cannot both be given");
    }
    // A name "blue" gives "/vantrel/blue/". A given prefix is taken as it stands, with no slash
    // added.
    settings.prefix =
        !prefix->empty() ? *prefix : "/vantrel/" + (name->empty() ? "default" : *name) + "/";
    // Presence of the password is asked of the store because "" is a valid password: a user with
    // password "" passes, a user with no password member is refused.
    if (user->empty() != (store.lookup(key("password")) == nullptr)) {
        return Error("app.cluster.user and app.cluster.password must be given together");
    }
    settings.user = *user;
    settings.password = *password;

    struct FileMember {
        std::string_view member;
        std::string* target;
    };
    // The targets point into the local settings, so this table must not be used after settings is
    // moved at the end.
    const FileMember files[] = {
        {"ca_file", &settings.tls.caFile},
        {"cert_file", &settings.tls.certFile},
        {"key_file", &settings.tls.keyFile},
    };
    bool anySecure = false;
    for (const std::string& endpoint : settings.endpoints) {
        // The dereference relies on readEndpoints having parsed each of these texts. One https
        // endpoint among several is enough to allow TLS files.
        anySecure = anySecure || parseHttpUrl(endpoint)->secure;
    }
    for (const FileMember& file : files) {
        const Expected<std::string> path = optionalText(store, file.member);
        if (!path) {
            return path.error();
        }
        if (path->empty()) {
            continue;
        }
        if (!anySecure) {
            return Error(key(file.member) + " needs https:// endpoints");
        }
        // The content is dropped and only the path is kept; the read makes an unreadable file fail
        // here, under the name of its member.
        if (const Expected<std::string> content = readWholeFile(*path); !content) {
            return Error(key(file.member) + ": cannot read " + *path + ": " +
                         content.error().message());
        }
        *file.target = *path;
    }
    // Compared after the loop, when both paths are settled. A ca_file alone is accepted.
    if (settings.tls.certFile.empty() != settings.tls.keyFile.empty()) {
        return Error("app.cluster.cert_file and app.cluster.key_file must be given together");
    }

    // The least is 0 here, so a claim may start at its activation with no lead, but 1 for
    // claim_deadline, which must leave some time after the activation.
    const Expected<std::int64_t> ahead =
        optionalDuration(store, "claim_ahead", 0, k_defaultClaimAheadNanos);
    if (!ahead) {
        return ahead.error();
    }
    settings.claimAheadNanos = *ahead;
    const Expected<std::int64_t> deadline =
        optionalDuration(store, "claim_deadline", 1, k_defaultClaimDeadlineNanos);
    if (!deadline) {
        return deadline.error();
    }
    settings.claimDeadlineNanos = *deadline;
    Expected<std::shared_ptr<const Zone>> zone = optionalZone(store);
    if (!zone) {
        return zone.error();
    }
    settings.timeZone = std::move(*zone);
    return std::optional<ClusterSettings>(std::move(settings));
}
