#include "platform/process.hpp"

#include <atomic>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "base/utf8.hpp"
#include "platform/clock.hpp"
#include "platform/command_line.hpp"
#include "platform/output_collector.hpp"
#include "platform/program_search.hpp"
#include "platform/win32/code_page.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/windows_api.hpp"

namespace {

// The default pipe buffer is a page; a larger one means fewer wake-ups for a talkative command.
constexpr DWORD k_pipeSize = 64 * 1024;
constexpr std::size_t k_largestRead = 1u << 30;
constexpr std::int64_t k_millisecond = 1'000'000;
// After the job is terminated only a process outside it can still hold the pipe: not waited for.
constexpr DWORD k_killGraceMs = 500;

// An attribute list naming the only handles the child may inherit.
class InheritedHandles {
  public:
    InheritedHandles(HANDLE first, HANDLE second) : m_handles{first, second} {}
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;
    ~InheritedHandles() {
        if (m_initialised) {
            DeleteProcThreadAttributeList(list());
        }
    }

    Expected<LPPROC_THREAD_ATTRIBUTE_LIST> build() {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        m_storage.resize(size);
        if (!InitializeProcThreadAttributeList(list(), 1, 0, &size)) {
            return failure("InitializeProcThreadAttributeList");
        }
        m_initialised = true;
        if (!UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, m_handles,
                                       sizeof(m_handles), nullptr, nullptr)) {
            return failure("UpdateProcThreadAttribute");
        }
        return list();
    }

  private:
    LPPROC_THREAD_ATTRIBUTE_LIST list() {
        return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_storage.data());
    }
    static Error failure(const char* what) {
        return Error(std::string(what) + ": " + systemErrorText(GetLastError()));
    }

    HANDLE m_handles[2];
    std::string m_storage;
    bool m_initialised = false;
};

Error systemFailure(std::string_view what) {
    std::string text(what);
    text += ": ";
    text += systemErrorText(GetLastError());
    return Error(std::move(text));
}

bool isStartable(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(toWide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

struct Pipe {
    Handle read;
    Handle write;
};

// The writing end is inheritable (the handle list requires it) but only ever listed for its own
// child; the reading end stays with us.
Expected<Pipe> openPipe() {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, k_pipeSize)) {
        return systemFailure("CreatePipe");
    }
    Pipe pipe{Handle(readEnd), Handle(writeEnd)};
    if (!SetHandleInformation(pipe.read.get(), HANDLE_FLAG_INHERIT, 0)) {
        return systemFailure("SetHandleInformation");
    }
    return pipe;
}

Expected<Handle> openNullDevice() {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!nul.valid()) {
        return systemFailure("open NUL");
    }
    return nul;
}

struct Child {
    Handle process;
    Handle job; // set when the run has a time limit
};

Expected<Child> startChild(const std::string& path, const std::vector<std::string>& arguments,
                           HANDLE input, HANDLE output, bool inJob) {
    Child child;
    if (inJob) {
        // No kill-on-close limit: runs go on when this process ends, as runs without a limit do.
        child.job = Handle(CreateJobObjectW(nullptr, nullptr));
        if (!child.job.valid()) {
            return systemFailure("CreateJobObject");
        }
    }
    InheritedHandles inherited(input, output);
    const Expected<LPPROC_THREAD_ATTRIBUTE_LIST> list = inherited.build();
    if (!list) {
        return list.error();
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input;
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = output;
    startup.lpAttributeList = *list;

    // The full path as the application name: CreateProcessW would otherwise search the working
    // directory (and more) for the first word of the command line.
    const std::wstring application = toWide(path);
    std::wstring commandLine = toWide(buildCommandLine(arguments));
    PROCESS_INFORMATION process{};
    // No console flags: the child shares the program's console rather than opening a window.
    // Suspended when it goes into a job, so that nothing it starts can escape the job.
    const DWORD flags =
        EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | (inJob ? CREATE_SUSPENDED : 0);
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                        nullptr, nullptr, &startup.StartupInfo, &process)) {
        return systemFailure("start " + path);
    }
    const Handle thread(process.hThread);
    child.process = Handle(process.hProcess);
    if (inJob) {
        if (!AssignProcessToJobObject(child.job.get(), child.process.get())) {
            Error failure = systemFailure("AssignProcessToJobObject");
            TerminateProcess(child.process.get(), 1);
            return failure;
        }
        ResumeThread(thread.get());
    }
    return child;
}

// Ends the job when the time limit passes before the run is done. When the limit struck and the
// pipe is still held by a process outside the job, the read is cancelled a moment later.
class TimeLimit {
  public:
    TimeLimit(HANDLE job, std::int64_t deadline)
        : m_job(job), m_deadline(deadline), m_done(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        HANDLE reader = nullptr;
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &reader, 0,
                        FALSE, DUPLICATE_SAME_ACCESS);
        m_reader = Handle(reader);
        m_watch = std::thread([this] { watch(); });
    }
    TimeLimit(const TimeLimit&) = delete;
    TimeLimit& operator=(const TimeLimit&) = delete;
    ~TimeLimit() { finish(); }

    // The run is done reading; stops the watch.
    void finish() {
        if (m_watch.joinable()) {
            SetEvent(m_done.get());
            m_watch.join();
        }
    }
    bool struck() const { return m_struck.load(); }

  private:
    void watch() {
        for (;;) {
            const std::int64_t left = m_deadline - monotonicNanos();
            if (left <= 0) {
                break;
            }
            const std::int64_t ms = (left + k_millisecond - 1) / k_millisecond;
            const DWORD wait = ms > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(ms);
            if (WaitForSingleObject(m_done.get(), wait) != WAIT_TIMEOUT) {
                return;
            }
        }
        m_struck.store(true);
        TerminateJobObject(m_job, 1);
        if (WaitForSingleObject(m_done.get(), k_killGraceMs) == WAIT_TIMEOUT) {
            CancelSynchronousIo(m_reader.get());
        }
    }

    HANDLE m_job;
    std::int64_t m_deadline;
    Handle m_done;
    Handle m_reader;
    std::atomic<bool> m_struck{false};
    std::thread m_watch;
};

// The check sees each piece that is kept as it arrives, while it is still in the cache.
Expected<void> readToEnd(HANDLE pipe, OutputCollector& output, Utf8Check& check) {
    for (;;) {
        const std::span<char> room = output.room();
        const DWORD wanted =
            static_cast<DWORD>(room.size() < k_largestRead ? room.size() : k_largestRead);
        DWORD got = 0;
        if (ReadFile(pipe, room.data(), wanted, &got, nullptr)) {
            if (output.keeping()) {
                check.feed({room.data(), got});
            }
            output.commit(got);
            continue;
        }
        // The end of an anonymous pipe: every writing handle has been closed.
        if (GetLastError() == ERROR_BROKEN_PIPE) {
            return {};
        }
        return systemFailure("ReadFile");
    }
}

} // namespace

std::optional<std::string> findProgram(std::string_view program,
                                       const SearchEnvironment& environment) {
    const std::vector<std::string> directories =
        searchDirectories(environment.path.value_or(""), PathStyle::Windows);
    const std::vector<std::string> extensions = executableExtensions(environment.pathext);
    return firstCandidate(programCandidates(program, directories, extensions, PathStyle::Windows),
                          isStartable);
}

ProcessResult runProcess(std::string_view program, const std::vector<std::string>& arguments,
                         const SearchEnvironment& environment, const RunLimits& limits) {
    ProcessResult result;
    const std::optional<std::string> found = findProgram(program, environment);
    if (!found) {
        result.error = Error::notFound(notFoundText(program, "%PATH%"));
        return result;
    }

    Expected<Pipe> pipe = openPipe();
    if (!pipe) {
        result.error = pipe.error();
        return result;
    }
    Expected<Handle> input = openNullDevice();
    if (!input) {
        result.error = input.error();
        return result;
    }
    const bool limited = limits.timeoutNanos > 0;
    const std::int64_t started = monotonicNanos();
    Expected<Child> child = startChild(*found, arguments, input->get(), pipe->write.get(), limited);
    // Our copy of the writing end must go, or the read below would never see the end.
    pipe->write.reset();
    input->reset();
    if (!child) {
        result.error = child.error();
        return result;
    }

    std::optional<TimeLimit> limit;
    if (limited) {
        try {
            limit.emplace(child->job.get(), started + limits.timeoutNanos);
        } catch (const std::system_error& failure) {
            // Unwatched, the command would run on without its limit: it is ended at once.
            TerminateJobObject(child->job.get(), 1);
            result.error = Error(std::string("cannot watch the time limit: ") + failure.what());
            return result;
        }
    }
    OutputCollector output(result.output, limits.maxOutput);
    Utf8Check check;
    const Expected<void> read = readToEnd(pipe->read.get(), output, check);
    decodeChildOutput(result.output, output.dropped() > 0 ? check.validUpToCut() : check.valid());
    result.droppedBytes = output.dropped();
    result.outOfMemory = output.outOfMemory();
    // The limit keeps watching until the child has exited: it may close its output and go on.
    DWORD exitCode = 0;
    const bool waited = WaitForSingleObject(child->process.get(), INFINITE) == WAIT_OBJECT_0 &&
                        GetExitCodeProcess(child->process.get(), &exitCode);
    if (limit) {
        limit->finish();
        result.timedOut = limit->struck();
    }
    if (waited && !result.timedOut) {
        result.exitCode = static_cast<std::int32_t>(exitCode);
    }
    if (!waited) {
        result.error = systemFailure("wait");
    } else if (result.timedOut) {
        // The limit's record says what happened: the exit code is the one the job was ended with.
    } else if (exitCode != 0) {
        result.error = Error(exitStatusText(exitCode));
    } else if (!read) {
        result.error = read.error();
    }
    return result;
}
