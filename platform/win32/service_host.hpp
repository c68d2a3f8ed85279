// The service side: the process the SCM starts. It runs one program in a working directory with a
// pipe as its standard input and its standard output and error appended to logs\service.log
// there (platform/service_log.hpp), reports the SCM states while it does, and on STOP or SHUTDOWN
// writes one line into the pipe, which ends the program as a line typed at its console would.
#pragma once

#include <string>

#include "base/error.hpp"

struct HostedProgram {
    std::string serviceName;
    std::string program;   // full path of the program to run, started without arguments
    std::string directory; // its working directory; the log is directory\logs\service.log
    std::string readyText; // what the program writes once it runs; empty: running when started
};

// How long the host waits for readyText before it reports the service running all the same.
inline constexpr unsigned long k_readyBoundMs = 10000;

// Connects to the SCM and serves until the service has stopped. The service is START_PENDING
// until the program has written readyText (or k_readyBoundMs have passed), so that a program that
// stops at once is never reported running. How it ended is reported to the SCM: the program's exit
// status 0 as success, its fatal stop (status 2) as the service-specific exit code 2; a crash (any
// other status) ends this process without a report, so that the SCM counts a failure and applies
// the recovery options. A program still running when the stop bound has passed is ended. Fails
// when the process was not started by the SCM.
Expected<void> runServiceHost(const HostedProgram& hosted);

// What the program wrote in its last run as directory\logs\service.log holds it (lastRunOutput of
// the file's last 64 KiB); empty when the log cannot be read.
std::string lastServiceRunOutput(const std::string& directory);
