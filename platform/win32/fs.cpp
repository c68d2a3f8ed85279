#include "platform/fs.hpp"

#include "platform/win32/handle.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/windows_api.hpp"

namespace {

Error systemError(std::string_view operation, std::string_view paths, DWORD code) {
    std::string text(operation);
    text += ' ';
    text += paths;
    text += ": ";
    text += systemErrorText(code);
    return Error(std::move(text), systemErrorKind(code));
}

// Sharing everything lets other processes append to the same log and lets the purge remove a
// file that another process still holds open.
constexpr DWORD k_shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Instant instantFromFileTime(const FILETIME& time) {
    constexpr std::int64_t k_ticksPerSecond = 10'000'000;
    constexpr std::int64_t k_unixEpochTicks = 116'444'736'000'000'000; // 1601 to 1970
    const std::int64_t ticks = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    const std::int64_t sinceEpoch = ticks - k_unixEpochTicks;
    std::int64_t seconds = sinceEpoch / k_ticksPerSecond;
    std::int64_t rest = sinceEpoch % k_ticksPerSecond;
    if (rest < 0) {
        rest += k_ticksPerSecond;
        --seconds;
    }
    return Instant{seconds, static_cast<std::int32_t>(rest * 100)};
}

Expected<FsStatus> statusOf(const std::string& path, bool follow, std::string_view operation) {
    // Backup semantics are needed to open a directory; without the reparse-point flag a link
    // is followed to its target.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const Handle handle(CreateFileW(toWide(path).c_str(), FILE_READ_ATTRIBUTES, k_shareAll, nullptr,
                                    OPEN_EXISTING, flags, nullptr));
    if (!handle.valid()) {
        return systemError(operation, path, GetLastError());
    }
    BY_HANDLE_FILE_INFORMATION information;
    const BOOL got = GetFileInformationByHandle(handle.get(), &information);
    const DWORD code = GetLastError();
    if (!got) {
        return systemError(operation, path, code);
    }
    FsStatus status;
    status.isDirectory = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status.isLink = !follow && (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    status.modified = instantFromFileTime(information.ftLastWriteTime);
    return status;
}

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

} // namespace

struct FsFile::Native {
    Handle handle;
    std::string path;
};

namespace {

// A null security descriptor leaves the handle non-inheritable, so that child processes never
// hold a log file open.
HANDLE openHandle(const std::string& path, DWORD access, DWORD disposition) {
    return CreateFileW(toWide(path).c_str(), access, k_shareAll, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

Expected<FsFile> fileOf(HANDLE handle, const std::string& path) {
    if (handle == INVALID_HANDLE_VALUE) {
        return systemError("open", path, GetLastError());
    }
    auto native = std::make_unique<FsFile::Native>();
    native->handle = Handle(handle);
    native->path = path;
    // A pipe or a device would block every write, under the log's lock, for as long as nobody
    // reads it.
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        return Error("open " + path + ": not a regular file");
    }
    return FsFile(std::move(native));
}

} // namespace

FsFile::~FsFile() = default;
FsFile::FsFile(FsFile&& other) noexcept = default;
FsFile& FsFile::operator=(FsFile&& other) noexcept = default;
FsFile::FsFile(std::unique_ptr<Native> native) : m_native(std::move(native)) {}

Expected<std::size_t> FsFile::write(std::string_view bytes) {
    if (!m_native) {
        return Error("write: file is not open"); // moved from
    }
    const WriteOutcome outcome = writeAll(m_native->handle.get(), bytes);
    if (outcome.error != 0) {
        return systemError("write", m_native->path, outcome.error);
    }
    return outcome.written;
}

Expected<std::optional<char>> FsFile::lastByte() {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(m_native->handle.get(), &size)) {
        return systemError("read", m_native->path, GetLastError());
    }
    if (size.QuadPart == 0) {
        return std::optional<char>();
    }
    // An explicit offset: appends go to the end whatever the file pointer says.
    OVERLAPPED at{};
    const auto offset = static_cast<unsigned long long>(size.QuadPart - 1);
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    char byte;
    DWORD got = 0;
    if (!ReadFile(m_native->handle.get(), &byte, 1, &got, &at)) {
        return systemError("read", m_native->path, GetLastError());
    }
    if (got != 1) {
        return systemError("read", m_native->path, ERROR_HANDLE_EOF);
    }
    return std::optional<char>(byte);
}

bool FsFile::isNamed(const std::string& path) {
    FILE_STANDARD_INFO standard;
    if (GetFileInformationByHandleEx(m_native->handle.get(), FileStandardInfo, &standard,
                                     sizeof standard) &&
        standard.DeletePending) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION open;
    if (!GetFileInformationByHandle(m_native->handle.get(), &open)) {
        return true; // cannot tell: keep the file
    }
    const Handle named(CreateFileW(toWide(path).c_str(), FILE_READ_ATTRIBUTES, k_shareAll, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
    if (!named.valid()) {
        const DWORD code = GetLastError();
        return code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND;
    }
    BY_HANDLE_FILE_INFORMATION other;
    if (!GetFileInformationByHandle(named.get(), &other)) {
        return true;
    }
    return open.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
           open.nFileIndexHigh == other.nFileIndexHigh && open.nFileIndexLow == other.nFileIndexLow;
}

Expected<void> createDirectories(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(toWide(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return {};
        }
        return systemError("mkdir", path, ERROR_DIRECTORY);
    }
    // Parents first, so that the error names the component that is in the way.
    std::size_t end = path.size();
    while (end > 1 && isSeparator(path[end - 1])) {
        --end;
    }
    std::size_t slash = end;
    while (slash > 0 && !isSeparator(path[slash - 1])) {
        --slash;
    }
    if (slash > 1) {
        const std::string parent = path.substr(0, slash - 1);
        if (parent.back() != ':') {
            auto made = createDirectories(parent);
            if (!made) {
                return made;
            }
        }
    }
    if (!CreateDirectoryW(toWide(path).c_str(), nullptr)) {
        const DWORD code = GetLastError();
        // Another process may have made it meanwhile.
        const DWORD now = GetFileAttributesW(toWide(path).c_str());
        if (now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return {};
        }
        return systemError("mkdir", path, code);
    }
    return {};
}

Expected<FsFile> openForAppend(const std::string& path) {
    // Append access without write access: the system puts every write at the end of the file.
    // Read access serves lastByte only; a file that grants appending alone is still appended to.
    HANDLE handle = openHandle(path, FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE, OPEN_ALWAYS);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        handle = openHandle(path, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS);
    }
    return fileOf(handle, path);
}

Expected<FsFile> createExclusive(const std::string& path) {
    return fileOf(openHandle(path, GENERIC_WRITE, CREATE_NEW), path);
}

Expected<FsStatus> statFollowing(const std::string& path) {
    return statusOf(path, true, "stat");
}

Expected<FsStatus> statNotFollowing(const std::string& path) {
    return statusOf(path, false, "lstat");
}

Expected<std::vector<std::string>> listDirectory(const std::string& path) {
    std::string pattern = path;
    if (!pattern.empty() && !isSeparator(pattern.back())) {
        pattern += '\\';
    }
    pattern += '*';
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(toWide(pattern).c_str(), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        return systemError("open", path, GetLastError());
    }
    std::vector<std::string> names;
    do {
        const std::wstring_view name(data.cFileName);
        if (name != L"." && name != L"..") {
            names.push_back(fromWide(name));
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

Expected<void> createSymlink(const std::string& target, const std::string& link) {
    // Without the privilege, links can still be made where developer mode allows unprivileged
    // creation; systems that predate the flag reject it as an invalid parameter.
    const std::wstring wideLink = toWide(link);
    const std::wstring wideTarget = toWide(target);
    if (CreateSymbolicLinkW(wideLink.c_str(), wideTarget.c_str(),
                            SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
        return {};
    }
    DWORD code = GetLastError();
    if (code == ERROR_INVALID_PARAMETER) {
        if (CreateSymbolicLinkW(wideLink.c_str(), wideTarget.c_str(), 0)) {
            return {};
        }
        code = GetLastError();
    }
    return systemError("symlink", target + " " + link, code);
}

Expected<void> renameReplacing(const std::string& from, const std::string& to) {
    if (!MoveFileExW(toWide(from).c_str(), toWide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        return systemError("rename", from + " " + to, GetLastError());
    }
    return {};
}

Expected<void> removeEntry(const std::string& path) {
    // A link to a directory is itself a directory entry; either way the link goes, not its
    // target.
    const std::wstring wide = toWide(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return systemError("remove", path, GetLastError());
    }
    const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                             ? RemoveDirectoryW(wide.c_str())
                             : DeleteFileW(wide.c_str());
    if (!removed) {
        return systemError("remove", path, GetLastError());
    }
    return {};
}
