/*
 * Installs, removes, starts, stops and queries Windows services through the Service Control
 * Manager, and resolves the program and directory paths. Apart from installation, the service
 * operations go through openService with just the rights they need, and their handles close on
 * return. Win32 failures become Error texts in failure(), which depends on the thread's last error
 * still being that of the failed call. The SCM carries out starts and stops asynchronously, so
 * both are followed by polling the status up to a bound.
 */
#include "platform/win32/service_manager.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "platform/win32/argument_split.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/windows_api.hpp"

namespace {

// In milliseconds, as SC_ACTION takes it: a failed service is started again after one minute.
constexpr DWORD k_restartDelayMs = 60 * 1000;
// In seconds, unlike the delay, because dwResetPeriod takes seconds: after 86400 s without a
// failure the count returns to zero.
constexpr DWORD k_failureCountResetSeconds = 24 * 60 * 60;
// Has to exceed what the host in service_host.cpp may take to stop: 10 s for the program to end,
// then up to 10 s more after terminating it. A bound below those 20 s would report a failed stop
// while the host was still finishing it.
constexpr DWORD k_transitionBoundMs = 30 * 1000;
constexpr DWORD k_pollMs = 250;

// A move-only owner of an SCM or service handle.
class ScHandle {
  public:
    explicit ScHandle(SC_HANDLE handle = nullptr) : m_handle(handle) {}
    ScHandle(ScHandle&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    // The swap leaves the old handle in other, whose destructor closes it.
    ScHandle& operator=(ScHandle&& other) noexcept {
        std::swap(m_handle, other.m_handle);
        return *this;
    }
    ScHandle(const ScHandle&) = delete;
    ScHandle& operator=(const ScHandle&) = delete;
    ~ScHandle() {
        if (m_handle != nullptr) {
            CloseServiceHandle(m_handle);
        }
    }

    SC_HANDLE get() const { return m_handle; }
    bool valid() const { return m_handle != nullptr; }

  private:
    SC_HANDLE m_handle;
};

// The default code is read at the moment of the call, so no other Win32 call may run between the
// failure and this one; a caller that has to do more first saves the code and passes it, as
// stopService does.
Error failure(std::string_view what, const std::string& name, DWORD code = GetLastError()) {
    switch (code) {
    case ERROR_ACCESS_DENIED:
        return Error(std::string(what) + " " + name +
                     ": access denied; run this from an elevated "
                     "prompt");
    case ERROR_SERVICE_DOES_NOT_EXIST:
        return Error("service " + name + " is not installed");
    case ERROR_SERVICE_EXISTS:
    case ERROR_DUPLICATE_SERVICE_NAME:
        return Error("service " + name + " is already installed");
    case ERROR_SERVICE_MARKED_FOR_DELETE:
        return Error("service " + name +
                     " is marked for removal; close the programs that hold it open (such as the "
                     "Services console) and try again");
    default:
        return Error(std::string(what) + " " + name + ": " + systemErrorText(code));
    }
}

Expected<ScHandle> openManager(DWORD access, const std::string& name) {
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, access));
    if (!manager.valid()) {
        return failure("open the Service Control Manager for", name);
    }
    return manager;
}

// The manager handle closes on return; the service handle stays usable without it.
Expected<ScHandle> openService(const std::string& name, DWORD access) {
    Expected<ScHandle> manager = openManager(SC_MANAGER_CONNECT, name);
    if (!manager) {
        return manager.error();
    }
    ScHandle service(OpenServiceW(manager->get(), toWide(name).c_str(), access));
    if (!service.valid()) {
        return failure("open service", name);
    }
    return service;
}

Expected<SERVICE_STATUS_PROCESS> statusOf(const ScHandle& service, const std::string& name) {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO,
                              reinterpret_cast<BYTE*>(&status), sizeof(status), &needed)) {
        return failure("query service", name);
    }
    return status;
}

// Polls until the service has left the given pending state or the bound has passed.
Expected<SERVICE_STATUS_PROCESS> waitWhile(const ScHandle& service, const std::string& name,
                                           DWORD pending) {
    // The bound counts only the sleeps: 30000 / 250 allows 120 of them, with 121 queries. Passing
    // it is no Error here: the last status comes back still pending, so a caller to whom that
    // matters must look at dwCurrentState.
    for (DWORD waited = 0;; waited += k_pollMs) {
        Expected<SERVICE_STATUS_PROCESS> status = statusOf(service, name);
        if (!status || status->dwCurrentState != pending || waited >= k_transitionBoundMs) {
            return status;
        }
        Sleep(k_pollMs);
    }
}

// Polls until the service is in the given state or the bound has passed.
Expected<SERVICE_STATUS_PROCESS> waitUntil(const ScHandle& service, const std::string& name,
                                           DWORD wanted) {
    // As in waitWhile, a passed bound returns the last status, and stopService compares the state
    // itself to tell a timeout from success.
    for (DWORD waited = 0;; waited += k_pollMs) {
        Expected<SERVICE_STATUS_PROCESS> status = statusOf(service, name);
        if (!status || status->dwCurrentState == wanted || waited >= k_transitionBoundMs) {
            return status;
        }
        Sleep(k_pollMs);
    }
}

// Empty after a clean end. The host reports a program's fatal stop as ERROR_SERVICE_SPECIFIC_ERROR
// with the program's status beside it, so status 2 reads "exit status 2".
std::string exitReasonOf(const SERVICE_STATUS_PROCESS& status) {
    if (status.dwWin32ExitCode == NO_ERROR) {
        return {};
    }
    if (status.dwWin32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR) {
        return "exit status " + std::to_string(status.dwServiceSpecificExitCode);
    }
    return systemErrorText(status.dwWin32ExitCode);
}

struct StateName {
    DWORD state;
    const char* name;
};

constexpr StateName k_stateNames[] = {
    {SERVICE_STOPPED, "STOPPED"},
    {SERVICE_START_PENDING, "START_PENDING"},
    {SERVICE_STOP_PENDING, "STOP_PENDING"},
    {SERVICE_RUNNING, "RUNNING"},
    {SERVICE_CONTINUE_PENDING, "CONTINUE_PENDING"},
    {SERVICE_PAUSE_PENDING, "PAUSE_PENDING"},
    {SERVICE_PAUSED, "PAUSED"},
};

std::string stateName(DWORD state) {
    for (const StateName& entry : k_stateNames) {
        if (entry.state == state) {
            return entry.name;
        }
    }
    // An unlisted value still gives a usable text, for example "state 9".
    return "state " + std::to_string(state);
}

// The handle needs SERVICE_START besides the right to change the configuration, since the SCM
// demands it for restart actions. They apply when the service process ends without reporting
// STOPPED, which is how the host signals a crash.
Expected<void> setRecovery(const ScHandle& service, const std::string& name) {
    // One action per failure count the Services console shows (first, second, subsequent).
    SC_ACTION restart[3];
    for (SC_ACTION& action : restart) {
        action = {SC_ACTION_RESTART, k_restartDelayMs};
    }
    SERVICE_FAILURE_ACTIONSW actions{};
    actions.dwResetPeriod = k_failureCountResetSeconds;
    actions.cActions = 3;
    actions.lpsaActions = restart;
    if (!ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS, &actions)) {
        return failure("set the recovery options of", name);
    }
    return {};
}

} // namespace

std::string currentProgramPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // A result equal to the buffer size means the path was cut, so the buffer doubles (260,
        // 520, 1040 characters) and the call is repeated. A smaller result excludes the
        // terminator; a failed call returns 0 and so gives an empty string.
        if (length < path.size()) {
            path.resize(length);
            return fromWide(path);
        }
        path.resize(path.size() * 2);
    }
}

Expected<std::string> absoluteDirectory(const std::string& path) {
    const std::wstring wide = toWide(path);
    // Without a buffer the call returns the size with the terminator, while the second call
    // returns the length without it: 8 and then 7 for C:\data. Hence written >= length below means
    // that the path did not fit.
    const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
    if (length == 0 || written == 0 || written >= length) {
        return Error(path + ": " + systemErrorText(GetLastError()));
    }
    full.resize(written);
    while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) {
        full.pop_back();
    }
    const DWORD attributes = GetFileAttributesW(full.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so a missing path
    // needs its own test.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return Error(fromWide(full) + " is not a directory");
    }
    return fromWide(full);
}

// The service starts at boot and, as no account is named, runs as LocalSystem. It is not started
// here.
Expected<void> installService(const ServiceDefinition& definition) {
    const std::string& name = definition.name;
    Expected<ScHandle> manager = openManager(SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE, name);
    if (!manager) {
        return manager.error();
    }
    const std::wstring wideName = toWide(name);
    const std::wstring commandLine = toWide(definition.commandLine);
    ScHandle service(CreateServiceW(manager->get(), wideName.c_str(), wideName.c_str(),
                                    SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                    SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, commandLine.c_str(),
                                    nullptr, nullptr, nullptr, nullptr, nullptr));
    if (!service.valid()) {
        return failure("create service", name);
    }
    std::wstring description = toWide(definition.description);
    SERVICE_DESCRIPTIONW text{description.data()};
    // The first failure is kept: when setRecovery fails, the description is not attempted.
    Expected<void> configured = setRecovery(service, name);
    if (configured && !ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &text)) {
        configured = failure("set the description of", name);
    }
    // A half-configured service is not left behind; the caller gets the configuration error,
    // whatever DeleteService returns.
    if (!configured) {
        DeleteService(service.get());
    }
    return configured;
}

Expected<void> uninstallService(const std::string& name) {
    // DeleteService only marks a service, which goes once it has stopped and its last handle is
    // closed, so the stop comes first. A service that is already stopped passes this step; one
    // that is not installed ends here with that error.
    if (Expected<void> stopped = stopService(name); !stopped) {
        return stopped;
    }
    Expected<ScHandle> service = openService(name, DELETE);
    if (!service) {
        return service.error();
    }
    if (!DeleteService(service->get())) {
        return failure("remove service", name);
    }
    return {};
}

Expected<void> startService(const std::string& name) {
    Expected<ScHandle> service = openService(name, SERVICE_START | SERVICE_QUERY_STATUS);
    if (!service) {
        return service.error();
    }
    // A service that is already running counts as started.
    if (!StartServiceW(service->get(), 0, nullptr) &&
        GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) {
        return failure("start service", name);
    }
    // The state reached is not examined: a service that stopped again at once, or is still pending
    // at the bound, also gives success. queryService tells the state and the exit reason.
    Expected<SERVICE_STATUS_PROCESS> status = waitWhile(*service, name, SERVICE_START_PENDING);
    if (!status) {
        return status.error();
    }
    return {};
}

Expected<void> stopService(const std::string& name) {
    Expected<ScHandle> service = openService(name, SERVICE_STOP | SERVICE_QUERY_STATUS);
    if (!service) {
        return service.error();
    }
    SERVICE_STATUS ignored{};
    if (!ControlService(service->get(), SERVICE_CONTROL_STOP, &ignored)) {
        const DWORD code = GetLastError();
        // Already stopped is the result asked for.
        if (code == ERROR_SERVICE_NOT_ACTIVE) {
            return {};
        }
        // A service still starting takes no control yet; wait for it to get there first.
        if (code != ERROR_SERVICE_CANNOT_ACCEPT_CTRL) {
            return failure("stop service", name, code);
        }
        // A service that is STOP_PENDING refuses the control with the same code. This wait then
        // returns at once, no second control is sent, and the wait for STOPPED below follows the
        // stop already under way.
        Expected<SERVICE_STATUS_PROCESS> started = waitWhile(*service, name, SERVICE_START_PENDING);
        if (!started) {
            return started.error();
        }
        if (started->dwCurrentState == SERVICE_RUNNING &&
            !ControlService(service->get(), SERVICE_CONTROL_STOP, &ignored)) {
            return failure("stop service", name);
        }
    }
    // The service reports STOP_PENDING itself, a moment after the control: until then it may
    // still say RUNNING.
    Expected<SERVICE_STATUS_PROCESS> status = waitUntil(*service, name, SERVICE_STOPPED);
    if (!status) {
        return status.error();
    }
    if (status->dwCurrentState != SERVICE_STOPPED) {
        return Error("service " + name + " has not stopped within " +
                     std::to_string(k_transitionBoundMs / 1000) + " s; it is " +
                     stateName(status->dwCurrentState));
    }
    return {};
}

Expected<ServiceStatus> queryService(const std::string& name) {
    Expected<ScHandle> service = openService(name, SERVICE_QUERY_STATUS);
    if (!service) {
        return service.error();
    }
    Expected<SERVICE_STATUS_PROCESS> status = statusOf(*service, name);
    if (!status) {
        return status.error();
    }
    ServiceStatus result;
    result.state = stateName(status->dwCurrentState);
    // The exit code describes a finished run, so a reason is given only for a stopped service.
    if (status->dwCurrentState == SERVICE_STOPPED) {
        result.exitReason = exitReasonOf(*status);
    }
    result.processId = status->dwProcessId;
    return result;
}

Expected<std::vector<std::string>> serviceCommandLine(const std::string& name) {
    Expected<ScHandle> service = openService(name, SERVICE_QUERY_CONFIG);
    if (!service) {
        return service.error();
    }
    DWORD needed = 0;
    // Expected to fail: with no buffer it only stores the size needed. If it fails for another
    // reason, needed stays 0 and the check below ends the function before config is used.
    QueryServiceConfigW(service->get(), nullptr, 0, &needed);
    // Storage from operator new is aligned for the structure at its start.
    std::vector<BYTE> buffer(needed);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (needed == 0 || !QueryServiceConfigW(service->get(), config, needed, &needed)) {
        return failure("query the configuration of", name);
    }
    // lpBinaryPathName points into buffer, so the split has to happen while buffer is alive.
    std::optional<std::vector<std::string>> arguments = splitCommandLine(config->lpBinaryPathName);
    if (!arguments || arguments->empty()) {
        return Error("the command line of service " + name + " cannot be read");
    }
    return std::move(*arguments);
}
