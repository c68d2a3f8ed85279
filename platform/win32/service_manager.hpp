// The Service Control Manager seen from a console: registering, removing, starting, stopping and
// querying one service. Names and paths are UTF-8. Every failure is an Error with a text for the
// user; when the SCM refuses for want of rights, that text is "run this from an elevated prompt".
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"

// The full path of the running program.
std::string currentProgramPath();

// The absolute form of path, which must name an existing directory.
Expected<std::string> absoluteDirectory(const std::string& path);

struct ServiceDefinition {
    std::string name;
    std::string commandLine; // what the SCM runs, arguments included
    std::string description;
};

// Registers the service: its own process, started automatically at boot, as LocalSystem, and
// restarted 60 s after each failure (a crash; a stop it reports itself is no failure). Leaves
// nothing registered when a step fails.
Expected<void> installService(const ServiceDefinition& definition);

// Stops the service if it runs (as stopService) and removes it.
Expected<void> uninstallService(const std::string& name);

// Asks the SCM to start the service (one already running is fine) and waits up to 30 s for it to
// leave START_PENDING, to whichever state.
Expected<void> startService(const std::string& name);

// Asks the service to stop and waits up to 30 s until it has; a service not running is fine.
Expected<void> stopService(const std::string& name);

struct ServiceStatus {
    std::string state;      // STOPPED, START_PENDING, STOP_PENDING, RUNNING, ...
    std::string exitReason; // of a stopped service: empty for success, "exit status N" for a
                            // service-specific code N, else the system's text for its code
    unsigned long processId = 0;
};

Expected<ServiceStatus> queryService(const std::string& name);

// The command line the SCM runs for the service, split into its arguments (the program first).
Expected<std::vector<std::string>> serviceCommandLine(const std::string& name);
