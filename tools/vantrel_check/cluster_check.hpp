// The cluster part of the configuration check: what is wrong with app.cluster, or whether each
// etcd member answers and whether the cluster has a leader.
#pragma once

#include <optional>

#include "app/cluster_settings.hpp"
#include "base/error.hpp"
#include "tools/vantrel_check/check_output.hpp"

// Adds the cluster lines for the settings read from app.cluster (nothing when there are none);
// false when vantrel would refuse them or could claim no activation: no answering member says
// that it leads. Shows the zone of the entries without a zone prefix, local when the settings name
// none. Asks each member once, waiting at most two seconds for each.
bool addClusterReport(BufferedOutput& report,
                      const Expected<std::optional<ClusterSettings>>& settings, const Zone& local);
