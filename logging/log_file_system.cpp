/*
 * Forwards the logging's file operations to the platform functions. An opened FsFile is moved by
 * wrap into a SystemLogFile, which owns it from then on. Errors pass through unchanged, except in
 * isLink, which can only answer false. The file system object holds no state, so one shared
 * instance serves all callers.
 */
#include "logging/log_file_system.hpp"

#include "platform/fs.hpp"

namespace {

class SystemLogFile : public LogFile {
  public:
    explicit SystemLogFile(FsFile file) : m_file(std::move(file)) {}
    Expected<std::size_t> write(std::string_view bytes) override { return m_file.write(bytes); }
    Expected<std::optional<char>> lastByte() override { return m_file.lastByte(); }
    bool isNamed(const std::string& path) override { return m_file.isNamed(path); }

  private:
    FsFile m_file;
};

// An error is handed on before value() is touched; a success gives the caller sole ownership of
// the file.
Expected<std::unique_ptr<LogFile>> wrap(Expected<FsFile> opened) {
    if (!opened) {
        return opened.error();
    }
    return std::unique_ptr<LogFile>(std::make_unique<SystemLogFile>(std::move(opened).value()));
}

class SystemLogFileSystem : public LogFileSystem {
  public:
    Expected<void> createDirectories(const std::string& path) override {
        // The leading :: is needed: inside the class the bare name finds this member, which would
        // call itself without end.
        return ::createDirectories(path);
    }
    Expected<std::unique_ptr<LogFile>> openForAppend(const std::string& path) override {
        return wrap(::openForAppend(path));
    }
    Expected<std::unique_ptr<LogFile>> createExclusive(const std::string& path) override {
        return wrap(::createExclusive(path));
    }
    Expected<Instant> modificationTime(const std::string& path, bool followLinks) override {
        // Only the chosen stat runs; for a link, the second gives the time of the link itself.
        auto status = followLinks ? statFollowing(path) : statNotFollowing(path);
        if (!status) {
            return status.error();
        }
        return status->modified;
    }
    Expected<std::vector<std::string>> listDirectory(const std::string& path) override {
        return ::listDirectory(path);
    }
    Expected<void> createSymlink(const std::string& target, const std::string& link) override {
        return ::createSymlink(target, link);
    }
    Expected<void> renameReplacing(const std::string& from, const std::string& to) override {
        return ::renameReplacing(from, to);
    }
    bool isLink(const std::string& path) override {
        // A failed stat also gives false, so false does not prove that path exists.
        const auto status = statNotFollowing(path);
        return status && status->isLink;
    }
    Expected<void> removeEntry(const std::string& path) override { return ::removeEntry(path); }
};

} // namespace

std::shared_ptr<LogFileSystem> systemLogFileSystem() {
    static const auto fileSystem = std::make_shared<SystemLogFileSystem>();
    return fileSystem;
}
