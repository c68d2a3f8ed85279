// vantrel-service: runs vantrel as a Windows service and manages that service. install, uninstall,
// start, stop and status talk to the Service Control Manager; run is what the SCM starts (install
// writes it into the service's command line). vantrel itself keeps its contract: no arguments,
// config.json in its working directory, a line on standard input ends it.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command_line.hpp"
#include "platform/console.hpp"
#include "platform/fs.hpp"
#include "platform/path.hpp"
#include "platform/win32/service_host.hpp"
#include "platform/win32/service_manager.hpp"
#include "platform/win32/wide.hpp"

namespace {

// Serves twice: as the name used when --name is absent, and in install, which adds --name to its
// start hint only when the name differs from this one.
constexpr std::string_view k_defaultName = "vantrel";
constexpr std::string_view k_program = "vantrel.exe";
// What vantrel prints once its scheduler runs (app/main_flow.cpp): until then the service is
// starting.
constexpr std::string_view k_startMessage = "程序已启动，请不要关闭终端";
// Printed on standard error after a usage problem and on standard output for --help. It leaves out
// run, which dispatch accepts all the same.
constexpr std::string_view k_usage =
    "usage: vantrel-service install [--name NAME] [--dir DIR]\n"
    "       vantrel-service uninstall | start | stop | status [--name NAME]\n"
    "       vantrel-service --help | --version\n";
constexpr std::string_view k_help =
    "vantrel-service: runs vantrel.exe (beside this program) as a Windows service\n"
    "\n"
    "  install    registers the service NAME (default vantrel), started at boot, restarted 60 s\n"
    "             after a crash; vantrel.exe runs in DIR (default: this program's folder), which\n"
    "             holds config.json, and its output goes to DIR\\logs\\service.log\n"
    "  uninstall  stops the service if it runs and removes it\n"
    "  start      starts it and waits for vantrel's start message; if vantrel stops instead, "
    "shows\n"
    "             its messages from service.log\n"
    "  stop       stops it (vantrel ends as after a line at its console)\n"
    "  status     shows its state, and why it stopped\n"
    "  run        what the Service Control Manager starts; not for the console\n"
    "\n"
    "Exit status: 0 done, 1 failed, 2 bad usage. Changing services needs an elevated prompt.\n";

// name always holds a value, while directory stays empty unless --dir was given, so install and
// run can each fall back to the host's own folder.
struct Options {
    std::string name{k_defaultName};
    std::optional<std::string> directory;
};

// Gives exit status 2 and repeats the usage text; failed gives 1 and prints the error alone, for
// commands that were well formed but did not succeed.
int usageError(std::string_view problem) {
    writeStderr("vantrel-service: " + std::string(problem) + "\n" + std::string(k_usage));
    return 2;
}

int failed(const Error& error) {
    writeStderr("vantrel-service: " + error.message() + "\n");
    return 1;
}

// Reads --name NAME and, where allowed, --dir DIR; returns the problem text on failure.
std::optional<std::string> readOptions(std::span<const std::string> arguments, bool takesDirectory,
                                       Options& options) {
    // Options come in pairs, hence the step of two: in "--name a --dir b" the names sit at 0 and
    // 2. When an option is repeated, the later value wins.
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        const std::string& option = arguments[i];
        const bool known = option == "--name" || (takesDirectory && option == "--dir");
        if (!known) {
            return "unknown option " + option;
        }
        // The bounds test has to come first, since it keeps the second half from reading past the
        // last argument. An empty value is refused like a missing one.
        if (i + 1 == arguments.size() || arguments[i + 1].empty()) {
            return option + " needs a value";
        }
        if (option == "--name") {
            options.name = arguments[i + 1];
        } else {
            options.directory = arguments[i + 1];
        }
    }
    // Tested after the loop, so it applies to the name that finally counts. Windows does not
    // accept either slash in a service name.
    if (options.name.find_first_of("/\\") != std::string::npos) {
        return "a service name cannot hold / or \\";
    }
    return std::nullopt;
}

// Cuts at the last separator of either kind: "C:\tools\a.exe" gives "C:\tools", and a bare "a.exe"
// gives ".".
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Built from this executable's own path and not the working directory, because Windows starts
// services in a system folder. install checks the same path that run later hosts.
std::string hostedProgramPath() {
    return joinPath(folderOf(currentProgramPath()), k_program);
}

int install(const Options& options) {
    const std::string host = currentProgramPath();
    // The directory goes into a command line that the SCM runs later from another working
    // directory, so a relative --dir must be resolved now, against the caller's.
    Expected<std::string> directory = absoluteDirectory(options.directory.value_or(folderOf(host)));
    if (!directory) {
        return failed(directory.error());
    }
    const std::string program = hostedProgramPath();
    // found is tested before it is dereferenced. A failed lookup and a folder of that name both
    // end here, before anything is registered.
    if (const Expected<FsStatus> found = statFollowing(program); !found || found->isDirectory) {
        return failed(Error(program + " is missing: keep vantrel-service.exe beside vantrel.exe"));
    }
    ServiceDefinition definition;
    definition.name = options.name;
    // run must stay the second element, followed by option pairs: dispatch parses this line when
    // the service starts, and serviceDirectory reads it back. Name and directory are written even
    // when they are defaults, so the service does not depend on them.
    definition.commandLine =
        buildCommandLine({host, "run", "--name", options.name, "--dir", *directory});
    definition.description = "Runs the commands of " + *directory +
                             "\\config.json on their schedules (vantrel); output in " + *directory +
                             "\\logs\\service.log";
    if (Expected<void> installed = installService(definition); !installed) {
        return failed(installed.error());
    }
    writeStdout("installed service " + options.name + ": vantrel.exe runs in " + *directory +
                ", its output goes to " + *directory +
                "\\logs\\service.log\nstart it with: " + "vantrel-service start" +
                (options.name == k_defaultName ? std::string() : " --name " + options.name) +
                "  (or: net start " + options.name + ")\n");
    return 0;
}

int run(const Options& options) {
    HostedProgram hosted;
    hosted.serviceName = options.name;
    hosted.program = hostedProgramPath();
    // install always writes --dir, so the fallback matters only for a command line made some other
    // way. serviceDirectory has to use the same rule.
    hosted.directory = options.directory.value_or(folderOf(currentProgramPath()));
    hosted.readyText = k_startMessage;
    if (Expected<void> served = runServiceHost(hosted); !served) {
        return failed(Error(served.error().message() +
                            "; use vantrel-service start, or net start " + options.name));
    }
    return 0;
}

// A stopped service still gives exit status 0; only a failed query gives 1.
int status(const Options& options) {
    Expected<ServiceStatus> status = queryService(options.name);
    if (!status) {
        return failed(status.error());
    }
    std::string line = "service " + options.name + ": " + status->state;
    // An exit reason takes precedence over the process ID. With neither, the line ends after the
    // state.
    if (!status->exitReason.empty()) {
        line += " (" + status->exitReason + ")";
    } else if (status->processId != 0) {
        line += " (process " + std::to_string(status->processId) + ")";
    }
    writeStdout(line + "\n");
    return 0;
}

int reportDone(const Expected<void>& result, const Options& options, std::string_view done) {
    if (!result) {
        return failed(result.error());
    }
    writeStdout("service " + options.name + " " + std::string(done) + "\n");
    return 0;
}

// The directory the service runs vantrel in, read from the command line the SCM runs: its --dir,
// else the host's own folder, as run takes them.
std::optional<std::string> serviceDirectory(const std::string& name) {
    const Expected<std::vector<std::string>> line = serviceCommandLine(name);
    // The size test guards the index. A service whose second element is not run was not set up by
    // install, so its directory is unknown.
    if (!line || line->size() < 2 || (*line)[1] != "run") {
        return std::nullopt;
    }
    Options options;
    // readOptions returns a problem text, so a true condition means failure. The first two
    // elements, program and run, are skipped.
    if (readOptions(std::span(*line).subspan(2), true, options)) {
        return std::nullopt;
    }
    return options.directory.value_or(folderOf(line->front()));
}

// Why the service stopped while it started: the SCM's exit reason and vantrel's own lines.
Error stoppedAtOnce(const Options& options, const ServiceStatus& status) {
    std::string message = "service " + options.name + " stopped at once" +
                          (status.exitReason.empty() ? "" : ": " + status.exitReason);
    const std::optional<std::string> directory = serviceDirectory(options.name);
    // An unknown directory leaves output empty, which takes the return below; past that point
    // directory is known to hold a value.
    const std::string output = directory ? lastServiceRunOutput(*directory) : "";
    if (output.empty()) {
        return Error(message + " (vantrel's messages are in logs\\service.log of its directory)");
    }
    message += "; vantrel wrote (" + *directory + "\\logs\\service.log):";
    std::size_t pos = 0;
    // Indents each line of the output. For "a\r\nb", the first pass finds the newline at 2, trims
    // "a\r" to "a" and moves to 3; the second finds none, takes "b" up to 4 and ends the loop. A
    // final newline adds no blank line.
    while (pos < output.size()) {
        std::size_t end = output.find('\n', pos);
        end = end == std::string::npos ? output.size() : end;
        std::string_view line = std::string_view(output).substr(pos, end - pos);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        message += "\n  " + std::string(line);
        pos = end + 1;
    }
    return Error(message);
}

int start(const Options& options) {
    if (Expected<void> started = startService(options.name); !started) {
        return failed(started.error());
    }
    // A successful startService does not settle the outcome, since vantrel may have ended already;
    // the state is asked for again and STOPPED counts as failure.
    Expected<ServiceStatus> status = queryService(options.name);
    if (!status) {
        return failed(status.error());
    }
    if (status->state == "STOPPED") {
        return failed(stoppedAtOnce(options, *status));
    }
    writeStdout("service " + options.name + " is " +
                (status->state == "RUNNING" ? "running" : status->state) + "\n");
    return 0;
}

int stop(const Options& options) {
    return reportDone(stopService(options.name), options, "is stopped");
}

int uninstall(const Options& options) {
    return reportDone(uninstallService(options.name), options, "removed");
}

// takesDirectory is handed to readOptions, so --dir is reported as an unknown option for commands
// that have no use for it.
struct Command {
    std::string_view name;
    bool takesDirectory;
    int (*run)(const Options& options);
};

// run needs --dir because install writes it into the service's command line. start takes none: it
// finds the directory through the registered command line.
constexpr Command k_commands[] = {
    {"install", true, install}, {"uninstall", false, uninstall}, {"start", false, start},
    {"stop", false, stop},      {"status", false, status},       {"run", true, run},
};

int dispatch(const std::vector<std::string>& arguments) {
    // Scanned before any command is chosen, so "install --name --help" prints the help and
    // installs nothing. If both flags appear, the first one wins.
    for (const std::string& argument : arguments) {
        if (argument == "--help") {
            writeStdout(std::string(k_usage) + "\n" + std::string(k_help));
            return 0;
        }
        if (argument == "--version") {
            writeStdout("vantrel-service " VANTREL_VERSION "\n");
            return 0;
        }
    }
    // Must precede the loop, which calls front() on the arguments.
    if (arguments.empty()) {
        return usageError("no command given");
    }
    for (const Command& command : k_commands) {
        if (arguments.front() != command.name) {
            continue;
        }
        Options options;
        if (const auto problem =
                readOptions(std::span(arguments).subspan(1), command.takesDirectory, options)) {
            return usageError(*problem);
        }
        return command.run(options);
    }
    return usageError("unknown command " + arguments.front());
}

} // namespace

// Wide arguments: a folder name outside the ANSI code page must reach the service unchanged.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    // Starts at 1 to leave out the program name, so dispatch finds the command at the front.
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(fromWide(argv[i]));
    }
    return dispatch(arguments);
}
