#include "platform/process.hpp"

#include <utility>

#include "base/utf8.hpp"
#include "platform/command_line.hpp"
#include "platform/program_search.hpp"
#include "platform/win32/code_page.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/windows_api.hpp"

namespace {

// The default pipe buffer is a page; a larger one means fewer wake-ups for a talkative command.
constexpr DWORD k_pipeSize = 64 * 1024;
constexpr std::size_t k_readChunk = 256 * 1024;
constexpr std::size_t k_largestRead = 1u << 30;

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

Expected<Handle> startChild(const std::string& path, const std::vector<std::string>& arguments,
                            HANDLE input, HANDLE output) {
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
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                        &startup.StartupInfo, &process)) {
        return systemFailure("start " + path);
    }
    CloseHandle(process.hThread);
    return Handle(process.hProcess);
}

// The check sees each piece as it arrives, while it is still in the cache.
Expected<void> readToEnd(HANDLE pipe, ByteBuffer& output, Utf8Check& check) {
    for (;;) {
        std::size_t available = 0;
        char* tail = output.reserveTail(k_readChunk, available);
        const DWORD wanted =
            static_cast<DWORD>(available < k_largestRead ? available : k_largestRead);
        DWORD got = 0;
        if (ReadFile(pipe, tail, wanted, &got, nullptr)) {
            output.commit(got);
            check.feed({tail, got});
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

SearchRules hostSearchRules() {
    return SearchRules::Windows;
}

std::optional<std::string> findProgram(std::string_view program,
                                       const SearchEnvironment& environment) {
    const std::vector<std::string> directories =
        searchDirectories(environment.path.value_or(""), SearchRules::Windows);
    const std::vector<std::string> extensions = executableExtensions(environment.pathext);
    return firstCandidate(programCandidates(program, directories, extensions, SearchRules::Windows),
                          isStartable);
}

ProcessResult runProcess(std::string_view program, const std::vector<std::string>& arguments,
                         const SearchEnvironment& environment) {
    ProcessResult result;
    const std::optional<std::string> found = findProgram(program, environment);
    if (!found) {
        result.error = Error(notFoundText(program, "%PATH%"));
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
    const Expected<Handle> child = startChild(*found, arguments, input->get(), pipe->write.get());
    // Our copy of the writing end must go, or the read below would never see the end.
    pipe->write.reset();
    input->reset();
    if (!child) {
        result.error = child.error();
        return result;
    }

    Utf8Check check;
    const Expected<void> read = readToEnd(pipe->read.get(), result.output, check);
    decodeChildOutput(result.output, check.valid());
    DWORD exitCode = 0;
    if (WaitForSingleObject(child->get(), INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(child->get(), &exitCode)) {
        result.error = systemFailure("wait");
    } else if (exitCode != 0) {
        result.error = Error(exitStatusText(exitCode));
    } else if (!read) {
        result.error = read.error();
    }
    return result;
}
