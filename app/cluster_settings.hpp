// The optional app.cluster settings: the etcd members through which several machines running the
// same configuration agree on who runs each activation, the key prefix that keeps clusters apart
// in one etcd, the etcd user, and the TLS files for https members.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "config/config_store.hpp"
#include "platform/http_client.hpp"

struct ClusterSettings {
    std::vector<std::string> endpoints; // http:// or https:// URLs, as written
    std::string prefix;                 // every key starts with it
    std::string user;                   // empty: no authentication
    std::string password;
    HttpTls tls;
};

// The settings under app.cluster (object or dotted members, any letter case); nullopt when none
// is given. A malformed member fails with a message that names it, such as "app.cluster.endpoints
// must be a non-empty list of http:// or https:// URLs". The prefix defaults to "/vantrel/" and
// app.cluster.name (default "default") and "/". TLS files must be readable.
Expected<std::optional<ClusterSettings>> readClusterSettings(const ConfigStore& store);
