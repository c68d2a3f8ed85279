#include "platform/child_process.hpp"

#include <atomic>
#include <utility>

#include "base/utf8.hpp"
#include "platform/clock.hpp"
#include "platform/command_line.hpp"
#include "platform/output_encoding.hpp"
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
constexpr std::int64_t k_killGrace = 500 * k_millisecond;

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

// Milliseconds until deadline (monotonic nanoseconds), rounded up; INFINITE for no deadline.
DWORD millisecondsUntil(std::int64_t deadline) {
    if (deadline == 0) {
        return INFINITE;
    }
    const std::int64_t left = deadline - monotonicNanos();
    if (left <= 0) {
        return 0;
    }
    const std::int64_t ms = (left + k_millisecond - 1) / k_millisecond;
    return ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(ms);
}

struct Pipe {
    Handle read;
    Handle write;
};

// A named pipe, since an anonymous one cannot be read with a time limit. Our reading end is
// overlapped. The child's writing end is synchronous and inheritable, as the handle list
// requires, but listed for its own child only.
Expected<Pipe> openPipe() {
    static std::atomic<unsigned long> serial{0};
    const std::wstring name = L"\\\\.\\pipe\\vantrel-" + std::to_wstring(GetCurrentProcessId()) +
                              L"-" + std::to_wstring(serial.fetch_add(1));
    Pipe pipe;
    pipe.read = Handle(CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, k_pipeSize,
        k_pipeSize, 0, nullptr));
    if (!pipe.read.valid()) {
        return systemFailure("CreateNamedPipe");
    }
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    pipe.write = Handle(CreateFileW(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0,
                                    &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!pipe.write.valid()) {
        return systemFailure("open the pipe");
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

struct Started {
    Handle process;
    Handle job; // set when the child's tree is to be ended with it
};

Expected<Started> startChild(const std::string& path, const std::vector<std::string>& arguments,
                             HANDLE input, HANDLE output, bool inJob) {
    Started child;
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

} // namespace

struct ChildProcess::Native {
    Handle process;
    Handle job;
    Handle output;   // the pipe's reading end, overlapped
    Handle readDone; // the event of the read under way
    // Sees each piece that is kept as it arrives, while it is still in the cache.
    Utf8Check check;
    unsigned startCodePage = 0; // the console's code page as the child started
};

ChildProcess::ChildProcess(std::unique_ptr<Native> native) : m_native(std::move(native)) {}
ChildProcess::ChildProcess(ChildProcess&& other) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept = default;
ChildProcess::~ChildProcess() = default;

Expected<ChildProcess> ChildProcess::start(const std::string& path,
                                           const std::vector<std::string>& arguments,
                                           bool ownTree) {
    Expected<Pipe> pipe = openPipe();
    if (!pipe) {
        return pipe.error();
    }
    Expected<Handle> input = openNullDevice();
    if (!input) {
        return input.error();
    }
    auto native = std::make_unique<Native>();
    native->startCodePage = childCodePage();
    native->readDone = Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!native->readDone.valid()) {
        return systemFailure("CreateEvent");
    }
    Expected<Started> started =
        startChild(path, arguments, input->get(), pipe->write.get(), ownTree);
    if (!started) {
        return started.error();
    }
    // Our copy of the writing end goes with pipe, or a read would never see the end.
    native->process = std::move(started->process);
    native->job = std::move(started->job);
    native->output = std::move(pipe->read);
    return ChildProcess(std::move(native));
}

Expected<ChildProcess::ReadEnd> ChildProcess::readOutput(OutputCollector& output,
                                                         std::int64_t deadline) {
    Native& native = *m_native;
    for (;;) {
        if (deadline != 0 && monotonicNanos() >= deadline) {
            return ReadEnd::Deadline;
        }
        const std::span<char> room = output.room();
        const DWORD wanted =
            static_cast<DWORD>(room.size() < k_largestRead ? room.size() : k_largestRead);
        OVERLAPPED overlapped{};
        overlapped.hEvent = native.readDone.get();
        if (!ReadFile(native.output.get(), room.data(), wanted, nullptr, &overlapped)) {
            const DWORD code = GetLastError();
            // The end of the pipe: every writing handle has been closed.
            if (code == ERROR_BROKEN_PIPE) {
                return ReadEnd::Closed;
            }
            if (code != ERROR_IO_PENDING) {
                return systemFailure("ReadFile");
            }
            while (WaitForSingleObject(native.readDone.get(), millisecondsUntil(deadline)) ==
                   WAIT_TIMEOUT) {
                if (monotonicNanos() >= deadline) {
                    // Whatever the read got before it was cancelled still counts.
                    CancelIoEx(native.output.get(), &overlapped);
                    break;
                }
            }
        }
        DWORD got = 0;
        if (!GetOverlappedResult(native.output.get(), &overlapped, &got, TRUE)) {
            const DWORD code = GetLastError();
            if (code == ERROR_BROKEN_PIPE) {
                return ReadEnd::Closed;
            }
            if (code == ERROR_OPERATION_ABORTED) {
                return ReadEnd::Deadline;
            }
            return systemFailure("ReadFile");
        }
        if (output.keeping()) {
            native.check.feed({room.data(), got});
        }
        output.commit(got);
    }
}

bool ChildProcess::exitsBefore(std::int64_t deadline) {
    for (;;) {
        if (WaitForSingleObject(m_native->process.get(), millisecondsUntil(deadline)) ==
            WAIT_OBJECT_0) {
            return true;
        }
        if (monotonicNanos() >= deadline) {
            return false;
        }
    }
}

Expected<void> ChildProcess::endTree(OutputCollector& output) {
    TerminateJobObject(m_native->job.get(), 1);
    const Expected<ReadEnd> read = readOutput(output, monotonicNanos() + k_killGrace);
    if (WaitForSingleObject(m_native->process.get(), INFINITE) != WAIT_OBJECT_0) {
        return systemFailure("wait");
    }
    if (!read) {
        return read.error();
    }
    return {};
}

Expected<ChildProcess::Exit> ChildProcess::waitForExit() {
    DWORD code = 0;
    if (WaitForSingleObject(m_native->process.get(), INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(m_native->process.get(), &code)) {
        return systemFailure("wait");
    }
    Exit ended;
    ended.code = static_cast<std::int32_t>(code);
    return ended;
}

void ChildProcess::finishOutput(ByteBuffer& output, bool cut) {
    const bool valid = cut ? m_native->check.validUpToCut() : m_native->check.valid();
    // The child has ended, so a chcp it ran shows now; the next child starts in ours again.
    const unsigned codePage = runCodePage(m_native->startCodePage, endOfRunCodePage(), valid);
    decodeChildOutput(output, valid, cut, codePage);
}

bool isStartable(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(toWide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}
