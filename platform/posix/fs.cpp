#include "platform/fs.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/descriptor.hpp"

namespace {

Error systemError(std::string_view operation, std::string_view paths, int code) {
    std::string text(operation);
    text += ' ';
    text += paths;
    text += ": ";
    text += errnoMessage(code);
    return Error(std::move(text), errnoKind(code));
}

Instant modificationOf(const struct stat& info) {
    return Instant{static_cast<std::int64_t>(info.st_mtim.tv_sec),
                   static_cast<std::int32_t>(info.st_mtim.tv_nsec)};
}

FsStatus statusOf(const struct stat& info) {
    return FsStatus{S_ISDIR(info.st_mode), S_ISLNK(info.st_mode), modificationOf(info)};
}

} // namespace

struct FsFile::Native {
    Descriptor fd;
    std::string path;
};

namespace {

// O_CLOEXEC so that commands started by the scheduler never inherit a log file. Leaves errno set
// on failure. Non-blocking, so that a FIFO planted under the name fails or opens at once instead
// of waiting for a reader; fileOf refuses what is no regular file and makes writes block again.
int openRetrying(const std::string& path, int flags) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

Expected<FsFile> fileOf(int fd, const std::string& path) {
    if (fd < 0) {
        return systemError("open", path, errno);
    }
    auto native = std::make_unique<FsFile::Native>();
    native->fd = Descriptor(fd);
    native->path = path;
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        return systemError("open", path, errno);
    }
    // A FIFO or a device would block every write, under the log's lock, for as long as nobody
    // reads it.
    if (!S_ISREG(info.st_mode)) {
        return Error("open " + path + ": not a regular file");
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return systemError("open", path, errno);
    }
    return FsFile(std::move(native));
}

// A write that failed after part of the bytes went out (a full disk fills up in the middle of a
// record) would leave a fragment that the next record continues on the same line. The fragment is
// cut off again, unless something else has been appended behind it meanwhile.
void dropPartialRecord(int fd, std::size_t written) {
    if (written == 0) {
        return;
    }
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    struct stat info;
    if (end < 0 || ::fstat(fd, &info) != 0 || info.st_size != end) {
        return;
    }
    while (::ftruncate(fd, end - static_cast<off_t>(written)) != 0 && errno == EINTR) {
    }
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
    const WriteOutcome outcome = writeAll(m_native->fd.get(), bytes);
    if (outcome.error != 0) {
        dropPartialRecord(m_native->fd.get(), outcome.written);
        return systemError("write", m_native->path, outcome.error);
    }
    return outcome.written;
}

Expected<std::optional<char>> FsFile::lastByte() {
    struct stat info;
    if (::fstat(m_native->fd.get(), &info) != 0) {
        return systemError("read", m_native->path, errno);
    }
    if (info.st_size == 0) {
        return std::optional<char>();
    }
    char byte;
    const ssize_t got = ::pread(m_native->fd.get(), &byte, 1, info.st_size - 1);
    if (got != 1) {
        return systemError("read", m_native->path, got < 0 ? errno : EIO);
    }
    return std::optional<char>(byte);
}

bool FsFile::isNamed(const std::string& path) {
    struct stat open;
    struct stat named;
    if (::fstat(m_native->fd.get(), &open) != 0) {
        return true; // cannot tell: keep the file
    }
    if (::stat(path.c_str(), &named) != 0) {
        return errno != ENOENT && errno != ENOTDIR;
    }
    return open.st_nlink > 0 && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

Expected<void> createDirectories(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return {};
        }
        return systemError("mkdir", path, ENOTDIR);
    }
    // Parents first, so that the error names the component that is in the way.
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') {
        --end;
    }
    const std::size_t slash = path.rfind('/', end - 1);
    if (slash != std::string::npos && slash > 0) {
        auto parent = createDirectories(path.substr(0, slash));
        if (!parent) {
            return parent;
        }
    }
    if (::mkdir(path.c_str(), 0755) != 0) {
        const int code = errno;
        // Another process may have made it meanwhile.
        if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            return {};
        }
        return systemError("mkdir", path, code);
    }
    return {};
}

Expected<FsFile> openForAppend(const std::string& path) {
    // Read access serves lastByte only; a file that grants writing alone is still appended to.
    int fd = openRetrying(path, O_RDWR | O_APPEND);
    if (fd < 0 && errno == EACCES) {
        fd = openRetrying(path, O_WRONLY | O_APPEND);
    }
    return fileOf(fd, path);
}

Expected<FsFile> createExclusive(const std::string& path) {
    return fileOf(openRetrying(path, O_WRONLY | O_EXCL), path);
}

Expected<FsStatus> statFollowing(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        return systemError("stat", path, errno);
    }
    return statusOf(info);
}

Expected<FsStatus> statNotFollowing(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) {
        return systemError("lstat", path, errno);
    }
    return statusOf(info);
}

Expected<std::vector<std::string>> listDirectory(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return systemError("open", path, errno);
    }
    DIR* directory = ::fdopendir(fd);
    if (directory == nullptr) {
        const int code = errno;
        ::close(fd);
        return systemError("open", path, code);
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    ::closedir(directory);
    return names;
}

Expected<void> createSymlink(const std::string& target, const std::string& link) {
    if (::symlink(target.c_str(), link.c_str()) != 0) {
        return systemError("symlink", target + " " + link, errno);
    }
    return {};
}

Expected<void> renameReplacing(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return systemError("rename", from + " " + to, errno);
    }
    return {};
}

Expected<void> removeEntry(const std::string& path) {
    // unlink removes a link itself, never what it points at.
    if (::unlink(path.c_str()) == 0) {
        return {};
    }
    const int code = errno;
    if ((code == EISDIR || code == EPERM) && ::rmdir(path.c_str()) == 0) {
        return {};
    }
    return systemError("remove", path, code);
}
