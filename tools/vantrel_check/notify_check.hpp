// The notify part of the configuration check: what is wrong with app.notify, or each target as
// vantrel would use it, its server only, so that neither a token nor a secret is shown.
#pragma once

#include <vector>

#include "app/notify_settings.hpp"
#include "base/error.hpp"
#include "tools/vantrel_check/check_output.hpp"

// Adds the notify lines (nothing without app.notify); false when vantrel would refuse it. With
// sendTest, each target is sent one test notice, waiting at most 10 s, and its answer follows its
// line; a target that does not take it makes the result false too.
bool addNotifyReport(BufferedOutput& report, const Expected<std::vector<NotifyTarget>>& targets,
                     bool sendTest);
