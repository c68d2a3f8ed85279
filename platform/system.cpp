/*
 * Connects the System interface to the platform's free functions, so that callers holding a System
 * reach the real operating system. Most methods forward their arguments and return the result
 * unchanged. The two that open files pass through wrap, which puts the FsFile behind the OpenFile
 * interface, and makeSleeper does the same for a WakeTimer. The objects handed out own what they
 * wrap and keep no link to the RealSystem that made them.
 */
#include "platform/system.hpp"

#include "platform/clock.hpp"
#include "platform/file.hpp"
#include "platform/wake_timer.hpp"

namespace {

// Owns the opened FsFile, so the file's lifetime follows that of the OpenFile pointer the caller
// holds.
class RealFile final : public OpenFile {
  public:
    explicit RealFile(FsFile file) : m_file(std::move(file)) {}
    Expected<std::size_t> write(std::string_view bytes) override { return m_file.write(bytes); }
    Expected<std::optional<char>> lastByte() override { return m_file.lastByte(); }
    bool isNamed(const std::string& path) override { return m_file.isNamed(path); }

  private:
    FsFile m_file;
};

// An error passes through as it is and no RealFile is made; on success the FsFile is moved into
// the new object, leaving one owner.
Expected<std::unique_ptr<OpenFile>> wrap(Expected<FsFile> opened) {
    if (!opened) {
        return opened.error();
    }
    return std::unique_ptr<OpenFile>(std::make_unique<RealFile>(std::move(opened).value()));
}

// Each sleeper has a WakeTimer of its own, so waking one does not touch the sleep of another.
class RealSleeper final : public Sleeper {
  public:
    bool sleepUntil(std::int64_t deadlineNanos) override {
        return m_timer.sleepUntil(deadlineNanos);
    }
    void wake() override { m_timer.wake(); }

  private:
    WakeTimer m_timer;
};

} // namespace

Expected<void> RealSystem::createDirectories(const std::string& path) {
    // The leading :: is essential here and in the methods below that share a name with their
    // platform function: without it the name would find the member itself, not the platform
    // function.
    return ::createDirectories(path);
}

Expected<std::unique_ptr<OpenFile>> RealSystem::openForAppend(const std::string& path) {
    return wrap(::openForAppend(path));
}

Expected<std::unique_ptr<OpenFile>> RealSystem::createExclusive(const std::string& path) {
    return wrap(::createExclusive(path));
}

Expected<FsStatus> RealSystem::statFollowing(const std::string& path) {
    return ::statFollowing(path);
}

Expected<FsStatus> RealSystem::statNotFollowing(const std::string& path) {
    return ::statNotFollowing(path);
}

Expected<std::vector<std::string>> RealSystem::listDirectory(const std::string& path) {
    return ::listDirectory(path);
}

Expected<void> RealSystem::createSymlink(const std::string& target, const std::string& link) {
    return ::createSymlink(target, link);
}

Expected<void> RealSystem::renameReplacing(const std::string& from, const std::string& to) {
    return ::renameReplacing(from, to);
}

Expected<void> RealSystem::removeEntry(const std::string& path) {
    return ::removeEntry(path);
}

Expected<std::string> RealSystem::readWholeFile(const std::string& path) {
    return ::readWholeFile(path);
}

Expected<std::string> RealSystem::readRegularFile(const std::string& path, std::size_t maxBytes) {
    return ::readRegularFile(path, maxBytes);
}

Instant RealSystem::wallNow() {
    return systemNow();
}

std::int64_t RealSystem::monotonicNanos() {
    return ::monotonicNanos();
}

std::unique_ptr<Sleeper> RealSystem::makeSleeper() {
    return std::make_unique<RealSleeper>();
}

ProcessResult RealSystem::runProcess(std::string_view program,
                                     const std::vector<std::string>& arguments,
                                     const RunLimits& limits) {
    // This picks the overload without a search environment, so PATH is read again for each run and
    // a change to it applies to the next one.
    return ::runProcess(program, arguments, limits);
}
