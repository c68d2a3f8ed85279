#include "platform/win32/service_host.hpp"

#include <string>
#include <string_view>

#include "platform/command_line.hpp"
#include "platform/fatal.hpp"
#include "platform/service_log.hpp"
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
// How often the log is read for the ready text while the service starts.
constexpr DWORD k_readyPollMs = 100;
// What the start command reads of the log: the program's last run is at its end.
constexpr LONGLONG k_logTailBytes = 64 * 1024;

std::wstring logPath(const std::string& directory) {
    return toWide(directory) + L"\\logs\\service.log";
}

// Another handle on the log, for reading what the program appended through its own.
Handle openLogForReading(const std::string& directory) {
    return Handle(CreateFileW(logPath(directory).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Appends to out what file holds from offset on, and moves offset past it.
void readFrom(HANDLE file, LONGLONG& offset, std::string& out) {
    LARGE_INTEGER at;
    at.QuadPart = offset;
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) {
        return;
    }
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        out.append(buffer, got);
        offset += got;
    }
}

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
    bool waitUntilReady();
    void reportEnd();
    void stopProgram();

    const HostedProgram& m_hosted;
    SERVICE_STATUS_HANDLE m_statusHandle = nullptr;
    SERVICE_STATUS m_status{};
    Handle m_stopRequested;
    Handle m_log;
    Handle m_input; // writing end of the program's standard input
    Handle m_process;
    LONGLONG m_logStart = 0; // the log's size when the program started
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
    const NoteTime time{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
    (void)writeAll(m_log.get(), serviceNote(time, text));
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
    m_log = Handle(CreateFileW(logPath(m_hosted.directory).c_str(), FILE_APPEND_DATA,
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
    note(startedNote(m_hosted.program, process.dwProcessId, m_hosted.directory));
    return NO_ERROR;
}

// Keeps the service START_PENDING until the program has written its ready text into the log, or
// the bound has passed; false when the program ended first.
bool ServiceRun::waitUntilReady() {
    const std::string& ready = m_hosted.readyText;
    const Handle reader = ready.empty() ? Handle() : openLogForReading(m_hosted.directory);
    LONGLONG offset = m_logStart;
    // The end of what was read, long enough to find the text that one read cut in two.
    std::string window;
    for (DWORD waited = 0;; waited += k_readyPollMs) {
        if (reader.valid()) {
            readFrom(reader.get(), offset, window);
            if (window.find(ready) != std::string::npos) {
                return true;
            }
            if (window.size() >= ready.size()) {
                window.erase(0, window.size() - ready.size() + 1);
            }
        }
        if (ready.empty() || waited >= k_readyBoundMs) {
            if (!ready.empty()) {
                note("no start message within " + std::to_string(k_readyBoundMs / 1000) +
                     " s; reported running");
            }
            return true;
        }
        if (WaitForSingleObject(m_process.get(), k_readyPollMs) != WAIT_TIMEOUT) {
            return false;
        }
        report(SERVICE_START_PENDING, k_startHintMs);
    }
}

// The program ended by itself: success, a fatal stop to report, or a crash to restart.
void ServiceRun::reportEnd() {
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
    LARGE_INTEGER size{};
    GetFileSizeEx(m_log.get(), &size);
    m_logStart = size.QuadPart;
    if (const DWORD failure = startProgram(); failure != NO_ERROR) {
        note("cannot start " + m_hosted.program + ": " + systemErrorText(failure));
        reportStopped(failure);
        return;
    }
    if (!waitUntilReady()) {
        reportEnd();
        return;
    }
    report(SERVICE_RUNNING);

    const HANDLE events[] = {m_process.get(), m_stopRequested.get()};
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
        stopProgram();
        return;
    }
    reportEnd();
}

} // namespace

std::string lastServiceRunOutput(const std::string& directory) {
    const Handle reader = openLogForReading(directory);
    LARGE_INTEGER size{};
    if (!reader.valid() || !GetFileSizeEx(reader.get(), &size)) {
        return {};
    }
    LONGLONG offset = size.QuadPart > k_logTailBytes ? size.QuadPart - k_logTailBytes : 0;
    std::string tail;
    readFrom(reader.get(), offset, tail);
    return lastRunOutput(tail);
}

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
