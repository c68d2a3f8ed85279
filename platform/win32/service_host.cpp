#include "platform/win32/service_host.hpp"

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/command_line.hpp"
#include "platform/fatal.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/windows_api.hpp"

namespace {

// vantrel's status after a fatal stop: a reason to report, not a crash to restart.
constexpr DWORD k_fatalStopStatus = 2;
// How long the program has to end after its line; the SCM hears of progress every second.
constexpr DWORD k_stopBoundMs = 10000;
constexpr DWORD k_progressMs = 1000;
constexpr DWORD k_startHintMs = 10000;

class ServiceRun {
  public:
    explicit ServiceRun(const HostedProgram& hosted) : m_hosted(hosted) {}

    // The body of ServiceMain: from START_PENDING to STOPPED.
    void serve();

    static DWORD WINAPI control(DWORD code, DWORD, void*, void* context) {
        auto* run = static_cast<ServiceRun*>(context);
        switch (code) {
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_SHUTDOWN:
            SetEvent(run->m_stopRequested.get());
            return NO_ERROR;
        case SERVICE_CONTROL_INTERROGATE:
            return NO_ERROR;
        default:
            return ERROR_CALL_NOT_IMPLEMENTED;
        }
    }

  private:
    void report(DWORD state, DWORD waitHint = 0);
    void reportStopped(DWORD win32Code, DWORD specificCode = 0);
    void note(std::string_view text);
    DWORD openLog();
    DWORD startProgram();
    void stopProgram();

    const HostedProgram& m_hosted;
    SERVICE_STATUS_HANDLE m_statusHandle = nullptr;
    SERVICE_STATUS m_status{};
    Handle m_stopRequested;
    Handle m_log;
    Handle m_input; // writing end of the program's standard input
    Handle m_process;
};

// The dispatcher gives ServiceMain no context, so the one run of this process is handed over here,
// set before the dispatcher starts and outliving it.
ServiceRun* activeRun = nullptr;

void WINAPI serviceMain(DWORD, LPWSTR*) {
    activeRun->serve();
}

void ServiceRun::report(DWORD state, DWORD waitHint) {
    m_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    m_status.dwCurrentState = state;
    m_status.dwControlsAccepted =
        state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
    m_status.dwCheckPoint = pending ? m_status.dwCheckPoint + 1 : 0;
    m_status.dwWaitHint = waitHint;
    SetServiceStatus(m_statusHandle, &m_status);
}

void ServiceRun::reportStopped(DWORD win32Code, DWORD specificCode) {
    m_status.dwWin32ExitCode = win32Code;
    m_status.dwServiceSpecificExitCode = specificCode;
    report(SERVICE_STOPPED);
}

// One line of the host's own in service.log, among the program's output: local time first.
void ServiceRun::note(std::string_view text) {
    if (!m_log.valid()) {
        return;
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u vantrel-service: ", now.wYear,
                  now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
    std::string line = stamp;
    line += text;
    line += '\n';
    (void)writeAll(m_log.get(), line);
}

DWORD ServiceRun::openLog() {
    const std::wstring logs = toWide(m_hosted.directory) + L"\\logs";
    if (!CreateDirectoryW(logs.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return GetLastError();
    }
    // Append access only: every write, ours or the program's, lands at the end whatever the
    // other wrote meanwhile, and nothing is ever truncated. Inheritable: it becomes the
    // program's standard output and error.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    m_log = Handle(CreateFileW((logs + L"\\service.log").c_str(), FILE_APPEND_DATA,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    return m_log.valid() ? NO_ERROR : GetLastError();
}

DWORD ServiceRun::startProgram() {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        return GetLastError();
    }
    const Handle output(readEnd);
    m_input = Handle(writeEnd);
    if (!SetHandleInformation(m_input.get(), HANDLE_FLAG_INHERIT, 0)) {
        return GetLastError();
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = output.get();
    startup.hStdOutput = m_log.get();
    startup.hStdError = m_log.get();
    const std::wstring application = toWide(m_hosted.program);
    std::wstring commandLine = toWide(quoteArgument(m_hosted.program));
    const std::wstring directory = toWide(m_hosted.directory);
    PROCESS_INFORMATION process{};
    // The pipe's reading end and the log are the only inheritable handles of this process, so
    // the child inherits exactly its three standard handles. A console without a window: the
    // program's commands share it instead of each opening one of their own.
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW, nullptr, directory.c_str(), &startup, &process)) {
        return GetLastError();
    }
    CloseHandle(process.hThread);
    m_process = Handle(process.hProcess);
    note("started " + m_hosted.program + " (process " + std::to_string(process.dwProcessId) +
         ") in " + m_hosted.directory);
    return NO_ERROR;
}

void ServiceRun::stopProgram() {
    report(SERVICE_STOP_PENDING, k_stopBoundMs + k_progressMs);
    note("stop requested: writing a line to the program's standard input");
    (void)writeAll(m_input.get(), "\r\n");
    m_input.reset();
    for (DWORD waited = 0; waited < k_stopBoundMs; waited += k_progressMs) {
        if (WaitForSingleObject(m_process.get(), k_progressMs) != WAIT_TIMEOUT) {
            break;
        }
        report(SERVICE_STOP_PENDING, k_stopBoundMs - waited);
    }
    DWORD status = 0;
    if (WaitForSingleObject(m_process.get(), 0) == WAIT_TIMEOUT) {
        note("the program is still running " + std::to_string(k_stopBoundMs / 1000) +
             " s after its line; ending it");
        TerminateProcess(m_process.get(), ERROR_PROCESS_ABORTED);
        WaitForSingleObject(m_process.get(), k_stopBoundMs);
        reportStopped(ERROR_PROCESS_ABORTED);
        return;
    }
    GetExitCodeProcess(m_process.get(), &status);
    note("the program ended with exit status " + std::to_string(status));
    if (status == 0) {
        reportStopped(NO_ERROR);
    } else {
        reportStopped(ERROR_SERVICE_SPECIFIC_ERROR, status);
    }
}

void ServiceRun::serve() {
    m_statusHandle = RegisterServiceCtrlHandlerExW(toWide(m_hosted.serviceName).c_str(),
                                                   &ServiceRun::control, this);
    if (m_statusHandle == nullptr) {
        return; // there is no one to report to
    }
    report(SERVICE_START_PENDING, k_startHintMs);
    m_stopRequested = Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!m_stopRequested.valid()) {
        reportStopped(GetLastError());
        return;
    }
    if (const DWORD failure = openLog(); failure != NO_ERROR) {
        reportStopped(failure);
        return;
    }
    if (const DWORD failure = startProgram(); failure != NO_ERROR) {
        note("cannot start " + m_hosted.program + ": " + systemErrorText(failure));
        reportStopped(failure);
        return;
    }
    report(SERVICE_RUNNING);

    const HANDLE events[] = {m_process.get(), m_stopRequested.get()};
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
        stopProgram();
        return;
    }
    DWORD status = 0;
    GetExitCodeProcess(m_process.get(), &status);
    note("the program ended by itself with exit status " + std::to_string(status));
    if (status == 0) {
        reportStopped(NO_ERROR);
    } else if (status == k_fatalStopStatus) {
        reportStopped(ERROR_SERVICE_SPECIFIC_ERROR, status);
    } else {
        // A crash: ending without a STOPPED report is what the SCM counts as a failure, so the
        // recovery options restart the service.
        note("counted as a failure: the service's recovery options apply");
        exitNow(static_cast<int>(status));
    }
}

} // namespace

Expected<void> runServiceHost(const HostedProgram& hosted) {
    ServiceRun run(hosted);
    activeRun = &run;
    std::wstring name = toWide(hosted.serviceName);
    const SERVICE_TABLE_ENTRYW table[] = {{name.data(), serviceMain}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table)) {
        const DWORD code = GetLastError();
        if (code == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
            return Error("this process was not started by the Service Control Manager");
        }
        return Error("StartServiceCtrlDispatcherW: " + systemErrorText(code));
    }
    return {};
}
