/*
 * Simulates the operating system for tests: a map from cleaned path to node serves as the file
 * tree, and clocks, sleeps and process runs are driven by the test. Each file operation and
 * process run first passes through enter, which counts it and may turn it into an injected
 * failure; only then does it act, on the real disk or on the map under m_lock. Open files remember
 * a node id besides their path, so they can tell whether a name still means the same file.
 * Sleepers and waiting tests meet on the one condition variable m_changed, and a sleep lasts until
 * it is woken or expired, however much real time goes by.
 */
#include "tests/support/fake_system.hpp"

#include <algorithm>
#include <chrono>
#include <random>

#include "platform/path.hpp"

namespace {

constexpr std::int64_t k_nanosPerSecond = 1'000'000'000;
// Real time, not the fake's: it bounds how long awaitRemoved and awaitSleep block a test whose
// expected event does not come.
constexpr auto k_patience = std::chrono::seconds(20);

// Signed, and the nanos part may be negative by itself: from 1 s 900,000,000 ns to 3 s 100,000,000
// ns is 2,000,000,000 - 800,000,000 = 1,200,000,000.
std::int64_t nanosBetween(Instant from, Instant to) {
    return (to.seconds - from.seconds) * k_nanosPerSecond + (to.nanos - from.nanos);
}

Instant later(Instant t, std::int64_t nanos) {
    const std::int64_t total = t.nanos + nanos;
    std::int64_t seconds = total / k_nanosPerSecond;
    std::int64_t rest = total % k_nanosPerSecond;
    // Division truncates toward zero, so a negative total leaves a negative rest. For t.nanos
    // 200,000,000 and nanos -500,000,000 the total is -300,000,000: seconds goes from 0 to -1 and
    // rest becomes 700,000,000, which keeps nanos within 0 to 999,999,999.
    if (rest < 0) {
        rest += k_nanosPerSecond;
        --seconds;
    }
    return Instant{t.seconds + seconds, static_cast<std::int32_t>(rest)};
}

// The roots are taken to exist without a node of their own, so callers must test for them before
// they read a missing node as an error.
bool isRoot(const std::string& key) {
    return key == "." || key == "/";
}

// "a/b" gives "a", "a" gives "." and "/a" gives "/". A root is its own parent, so a loop that
// climbs with this must stop at isRoot.
std::string parentOf(const std::string& key) {
    const std::size_t slash = key.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : key.substr(0, slash);
}

// Whether key lies below directory (both cleaned).
bool isBelow(const std::string& key, const std::string& directory) {
    // Cleaned relative keys carry no "./" in front, so below "." means every relative key but "."
    // itself.
    if (directory == ".") {
        return !isRoot(key) && !key.starts_with('/');
    }
    // The closing slash keeps "logs2/a" from counting as below "logs"; the size test keeps "/"
    // from counting as below itself.
    const std::string prefix = directory == "/" ? "/" : directory + "/";
    return key.size() > prefix.size() && key.starts_with(prefix);
}

// Without a word the paths are left out too, and the error is the bare message.
Error systemError(std::string_view word, const std::string& paths, std::string_view message) {
    if (word.empty()) {
        return Error(std::string(message));
    }
    return Error(std::string(word) + " " + paths + ": " + std::string(message));
}

} // namespace

// A file of the fake's tree: renamed, it stays the same file; deleted, it takes writes unseen.
class FakeSystem::MemoryFile final : public OpenFile {
  public:
    MemoryFile(FakeSystem& owner, std::string path, int id)
        : m_owner(owner), m_path(std::move(path)), m_id(id) {}
    // Takes m_lock through fileClosed, so a handle must not be released by a thread that already
    // holds it.
    ~MemoryFile() override { m_owner.fileClosed(); }
    Expected<std::size_t> write(std::string_view bytes) override {
        // enter locks for itself and may run a blocking failure callback, so it has to come before
        // the guard below.
        if (auto failed = m_owner.enter(Op::Write, "write", m_path)) {
            return *failed;
        }
        MutexLock guard(m_owner.m_lock);
        // With no node left under any name the bytes are dropped, yet the full size is still
        // reported as written, as for a deleted file that is still open.
        if (Node* node = named()) {
            node->entry.content.append(bytes);
            node->entry.modified = m_owner.m_wall;
        }
        return bytes.size();
    }
    Expected<std::optional<char>> lastByte() override {
        if (auto failed = m_owner.enter(Op::LastByte, "read", m_path)) {
            return *failed;
        }
        MutexLock guard(m_owner.m_lock);
        const Node* node = named();
        // An empty file and a deleted one both give an empty optional, which is a success and not
        // an error.
        if (node == nullptr || node->entry.content.empty()) {
            return std::optional<char>();
        }
        return std::optional<char>(node->entry.content.back());
    }
    // Compares ids after following links, so a new file created under the old path does not count
    // as this one. It bypasses enter: it is neither counted nor open to injected failures.
    bool isNamed(const std::string& path) override {
        MutexLock guard(m_owner.m_lock);
        std::string resolved;
        const Node* node = m_owner.follow(cleanPath(path), resolved);
        return node != nullptr && node->id == m_id;
    }

  private:
    // Finds this file's node by id. The opening path is tried first; if that now leads nowhere or
    // to another file, the whole map is searched. The pointer is good only while the lock is held.
    Node* named() REQUIRES(m_owner.m_lock) {
        std::string resolved;
        if (Node* node = m_owner.follow(cleanPath(m_path), resolved); node && node->id == m_id) {
            return node;
        }
        // Renamed while open: the file is found under its new name.
        for (auto& [key, node] : m_owner.m_nodes) {
            if (node.id == m_id && node.entry.kind == Kind::File) {
                return &node;
            }
        }
        return nullptr;
    }

    FakeSystem& m_owner;
    std::string m_path;
    int m_id;
};

// A file on the machine's file system whose writes and reads still pass the failures.
class FakeSystem::DiskFile final : public OpenFile {
  public:
    DiskFile(FakeSystem& owner, std::string path, std::unique_ptr<OpenFile> file)
        : m_owner(owner), m_path(std::move(path)), m_file(std::move(file)) {}
    ~DiskFile() override { m_owner.fileClosed(); }
    Expected<std::size_t> write(std::string_view bytes) override {
        if (auto failed = m_owner.enter(Op::Write, "write", m_path)) {
            return *failed;
        }
        return m_file->write(bytes);
    }
    Expected<std::optional<char>> lastByte() override {
        if (auto failed = m_owner.enter(Op::LastByte, "read", m_path)) {
            return *failed;
        }
        return m_file->lastByte();
    }
    // Goes straight to the real file, so this check is not counted and cannot be made to fail.
    bool isNamed(const std::string& path) override { return m_file->isNamed(path); }

  private:
    FakeSystem& m_owner;
    std::string m_path;
    std::unique_ptr<OpenFile> m_file;
};

// A sleeper whose deadline is only published, never timed. All sleepers of one fake share its
// lock, condition variable, deadline and expiry flag; only m_woken belongs to the single sleeper.
class FakeSystem::FakeSleeper final : public Sleeper {
  public:
    explicit FakeSleeper(FakeSystem& owner) : m_owner(owner) {}
    bool sleepUntil(std::int64_t deadlineNanos) override {
        MutexLock lock(m_owner.m_lock);
        ++m_owner.m_sleepers;
        m_owner.m_maxSleepers = std::max(m_owner.m_maxSleepers, m_owner.m_sleepers);
        ++m_owner.m_sleeps;
        // There is one slot for all sleepers: the sleep that began last sets the deadline that
        // awaitSleep, expire and stepAndExpire use.
        m_owner.m_deadline = deadlineNanos;
        // Lets awaitSleep see the new sleep. The counters and the deadline are set under the same
        // lock, so it sees them together.
        m_owner.m_changed.notifyAll();
        // Both flags outlast the moment they are set: a wake or an expiry that comes before the
        // sleep ends it at once instead of being lost. The loop also absorbs notifications meant
        // for other waiters.
        while (!m_woken && !m_owner.m_expire) {
            m_owner.m_changed.wait(m_owner.m_lock);
        }
        --m_owner.m_sleepers;
        const bool woken = m_woken;
        m_woken = false;
        // One expiry ends one sleep. If the sleeper was woken as well, waking wins, the result is
        // true, and the expiry stays pending for the next sleep.
        if (!woken) {
            m_owner.m_expire = false;
        }
        return woken;
    }
    void wake() override {
        MutexLock guard(m_owner.m_lock);
        m_woken = true;
        // Other sleepers and waiting tests share this condition variable, so notifying just one
        // could reach the wrong waiter.
        m_owner.m_changed.notifyAll();
    }

  private:
    FakeSystem& m_owner;
    bool m_woken GUARDED_BY(m_owner.m_lock) = false;
};

FakeSystem::FakeSystem(Instant wall, Files files) : m_files(files), m_wall(wall) {}

FakeSystem::~FakeSystem() = default;

void FakeSystem::failWhen(Failure failure) {
    MutexLock guard(m_lock);
    m_failure = std::move(failure);
}

int FakeSystem::count(Op op) const {
    MutexLock guard(m_lock);
    const auto found = m_counts.find(op);
    return found == m_counts.end() ? 0 : found->second;
}

void FakeSystem::fileClosed() {
    MutexLock guard(m_lock);
    --m_openFiles;
}

std::optional<Error> FakeSystem::enter(Op op, std::string_view word, const std::string& paths) {
    // The callback is copied under the lock and called after it is released, so it may block or
    // call back into the fake without a deadlock.
    Failure failure;
    {
        MutexLock guard(m_lock);
        ++m_counts[op];
        failure = m_failure;
    }
    if (!failure) {
        return std::nullopt;
    }
    const std::optional<std::string> message = failure(op, paths);
    if (!message) {
        return std::nullopt;
    }
    // With the word "mkdir", the path "logs" and the message "Permission denied" this gives "mkdir
    // logs: Permission denied".
    return systemError(word, paths, *message);
}

// Bypasses enter, so it is neither counted nor made to fail. An entry already at the path is
// replaced under a new id, which leaves files open on the old one without a name.
void FakeSystem::put(const std::string& path, Entry entry) {
    MutexLock guard(m_lock);
    const std::string key = cleanPath(path);
    for (std::string parent = parentOf(key); !isRoot(parent); parent = parentOf(parent)) {
        if (find(parent) == nullptr) {
            create(parent, Entry{Kind::Directory, {}, m_wall, {}});
        }
    }
    create(key, std::move(entry));
}

void FakeSystem::erase(const std::string& path) {
    MutexLock guard(m_lock);
    const std::string key = cleanPath(path);
    // The removal is not added to m_removed, which lists only what went through removeEntry.
    std::erase_if(m_nodes,
                  [&](const auto& item) { return item.first == key || isBelow(item.first, key); });
}

std::optional<FakeSystem::Entry> FakeSystem::get(const std::string& path) const {
    MutexLock guard(m_lock);
    const auto found = m_nodes.find(cleanPath(path));
    return found == m_nodes.end() ? std::nullopt : std::optional<Entry>(found->second.entry);
}

std::vector<std::string> FakeSystem::removed() const {
    MutexLock guard(m_lock);
    return m_removed;
}

bool FakeSystem::awaitRemoved(std::size_t count) const {
    MutexLock guard(m_lock);
    // Fixed once before the loop, so unrelated notifications do not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + k_patience;
    while (m_removed.size() < count) {
        // The count is checked again after a timeout, because the last removal may have arrived
        // just as time ran out.
        if (!m_changed.waitUntil(m_lock, deadline) && m_removed.size() < count) {
            return false;
        }
    }
    return true;
}

int FakeSystem::openFiles() const {
    MutexLock guard(m_lock);
    return m_openFiles;
}

// Looks up exactly this key, which must be cleaned already, and does not follow links. Map nodes
// stay put, so the pointer holds until the entry is erased.
FakeSystem::Node* FakeSystem::find(const std::string& key) {
    const auto found = m_nodes.find(key);
    return found == m_nodes.end() ? nullptr : &found->second;
}

// Follows links in the last part of the path only. resolved receives the last key looked at even
// when nothing is there, so openForAppend can create the missing target of a link. Eight lookups
// allow up to seven links before the real entry; a longer chain or a loop gives nullptr.
FakeSystem::Node* FakeSystem::follow(const std::string& key, std::string& resolved) {
    resolved = key;
    // A few hops, so that a loop of links ends.
    for (int hop = 0; hop < 8; ++hop) {
        Node* node = find(resolved);
        if (node == nullptr || node->entry.kind != Kind::Link) {
            return node;
        }
        const std::string& target = node->entry.target;
        // A relative target counts from the link's own directory: "logs/current" pointing to
        // "a.log" resolves to "logs/a.log". cleanPath then brings the joined path into the form of
        // the map's keys.
        resolved = cleanPath(target.starts_with('/') ? target : parentOf(resolved) + "/" + target);
    }
    return nullptr;
}

// key locates the parent, while path is only the wording for the error, so callers can pass the
// text as they received it. The parent may be a link to a directory.
std::optional<Error> FakeSystem::checkParent(std::string_view word, const std::string& path,
                                             const std::string& key) {
    const std::string parent = parentOf(key);
    if (isRoot(parent)) {
        return std::nullopt;
    }
    std::string resolved;
    const Node* node = follow(parent, resolved);
    if (node == nullptr) {
        return systemError(word, path, "No such file or directory");
    }
    if (node->entry.kind != Kind::Directory) {
        return systemError(word, path, "Not a directory");
    }
    return std::nullopt;
}

// Gives a new id even when the key exists, so an overwritten entry counts as a different file. Ids
// start at 1 and are not reused.
FakeSystem::Node& FakeSystem::create(const std::string& key, Entry entry) {
    Node& node = m_nodes[key];
    node.entry = std::move(entry);
    node.id = ++m_lastId;
    return node;
}

void FakeSystem::noteRemoved(const std::string& path) {
    m_removed.push_back(path);
    m_changed.notifyAll();
}

// Counts the file as open here, and the handle's destructor takes it off again. The path is kept
// as passed, for use in error texts.
std::unique_ptr<OpenFile> FakeSystem::openMemoryFile(const std::string& path, const Node& node) {
    ++m_openFiles;
    return std::make_unique<MemoryFile>(*this, path, node.id);
}

Expected<void> FakeSystem::createDirectories(const std::string& path) {
    if (auto failed = enter(Op::Mkdir, "mkdir", path)) {
        return *failed;
    }
    if (m_files == Files::OnDisk) {
        return m_disk.createDirectories(path);
    }
    MutexLock guard(m_lock);
    const std::string key = cleanPath(path);
    std::vector<std::string> chain;
    // Collects the steps from the leaf upwards; they are then walked in reverse, so "a/b/c"
    // creates "a", "a/b" and "a/b/c" in that order.
    for (std::string step = key; !isRoot(step); step = parentOf(step)) {
        chain.push_back(step);
    }
    for (auto step = chain.rbegin(); step != chain.rend(); ++step) {
        std::string resolved;
        const Node* node = follow(*step, resolved);
        // follow alone cannot tell a missing entry from a dangling link. Only if find sees nothing
        // either is the name free to create; a dangling link ends in the error below.
        if (node == nullptr && find(*step) == nullptr) {
            create(*step, Entry{Kind::Directory, {}, m_wall, {}});
        } else if (node == nullptr || node->entry.kind != Kind::Directory) {
            return Error("mkdir " + *step + ": Not a directory");
        }
    }
    return {};
}

Expected<std::unique_ptr<OpenFile>> FakeSystem::openForAppend(const std::string& path) {
    if (auto failed = enter(Op::OpenForAppend, "open", path)) {
        return *failed;
    }
    if (m_files == Files::OnDisk) {
        auto opened = m_disk.openForAppend(path);
        if (!opened) {
            return opened.error();
        }
        // Counted only once the real open has succeeded, so a failed open leaves openFiles
        // unchanged. The lock is not held during disk access.
        MutexLock guard(m_lock);
        ++m_openFiles;
        return std::unique_ptr<OpenFile>(
            std::make_unique<DiskFile>(*this, path, std::move(opened).value()));
    }
    MutexLock guard(m_lock);
    std::string resolved;
    Node* node = follow(cleanPath(path), resolved);
    if (node == nullptr) {
        // resolved, not path, is checked and created: opening a dangling link creates its target,
        // provided the target's directory exists.
        if (auto failed = checkParent("open", path, resolved)) {
            return *failed;
        }
        node = &create(resolved, Entry{Kind::File, {}, m_wall, {}});
    } else if (node->entry.kind == Kind::Directory) {
        return Error("open " + path + ": Is a directory");
    }
    return openMemoryFile(path, *node);
}

Expected<std::unique_ptr<OpenFile>> FakeSystem::createExclusive(const std::string& path) {
    if (auto failed = enter(Op::CreateExclusive, "open", path)) {
        return *failed;
    }
    if (m_files == Files::OnDisk) {
        auto opened = m_disk.createExclusive(path);
        if (!opened) {
            return opened.error();
        }
        MutexLock guard(m_lock);
        ++m_openFiles;
        return std::unique_ptr<OpenFile>(
            std::make_unique<DiskFile>(*this, path, std::move(opened).value()));
    }
    MutexLock guard(m_lock);
    const std::string key = cleanPath(path);
    // Uses find rather than follow, so a link at this path counts as existing even if its target
    // is missing.
    if (find(key) != nullptr) {
        return Error("open " + path + ": File exists");
    }
    if (auto failed = checkParent("open", path, key)) {
        return *failed;
    }
    return openMemoryFile(path, create(key, Entry{Kind::File, {}, m_wall, {}}));
}

Expected<FsStatus> FakeSystem::statFollowing(const std::string& path) {
    if (auto failed = enter(Op::Stat, "stat", path)) {
        return *failed;
    }
    if (m_files == Files::OnDisk) {
        return m_disk.statFollowing(path);
    }
    MutexLock guard(m_lock);
    std::string resolved;
    const Node* node = follow(cleanPath(path), resolved);
    if (node == nullptr) {
        return Error("stat " + path + ": No such file or directory");
    }
    // The link flag is false because links have already been followed to the entry behind them.
    return FsStatus{node->entry.kind == Kind::Directory, false, node->entry.modified};
}

Expected<FsStatus> FakeSystem::statNotFollowing(const std::string& path) {
    if (auto failed = enter(Op::Lstat, "lstat", path)) {
        return *failed;
    }
    if (m_files == Files::OnDisk) {
        return m_disk.statNotFollowing(path);
    }
    MutexLock guard(m_lock);
    // Looks at the entry itself, so a link is reported as a link, with its own modification time.
    const Node* node = find(cleanPath(path));
    if (node == nullptr) {
        return Error("lstat " + path + ": No such file or directory");
    }
    return FsStatus{node->entry.kind == Kind::Directory, node->entry.kind == Kind::Link,
                    node->entry.modified};
}

Expected<std::vector<std::string>> FakeSystem::listDirectory(const std::string& path) {
    if (auto failed = enter(Op::List, "open", path)) {
        return *failed;
    }
    if (m_files == Files::OnDisk) {
        return m_disk.listDirectory(path);
    }
    MutexLock guard(m_lock);
    std::string directory;
    const Node* node = follow(cleanPath(path), directory);
    // A root without a node can still be listed; any other missing directory is an error.
    if (node == nullptr && !isRoot(directory)) {
        return Error("open " + path + ": No such file or directory");
    }
    if (node != nullptr && node->entry.kind != Kind::Directory) {
        return Error("open " + path + ": Not a directory");
    }
    std::vector<std::string> names;
    for (const auto& [key, entry] : m_nodes) {
        // parentOf keeps deeper entries out, and isBelow keeps out a root, which is its own
        // parent. directory is the resolved key, so listing through a link shows the target's
        // entries.
        if (isBelow(key, directory) && parentOf(key) == directory) {
            // For a key without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole
            // key is the name.
            names.push_back(key.substr(key.rfind('/') + 1));
        }
    }
    // The fixed seed makes the shuffled order repeatable, while callers still cannot rely on
    // sorted names.
    std::shuffle(names.begin(), names.end(), std::mt19937(7)); // listings are unordered
    return names;
}

Expected<void> FakeSystem::createSymlink(const std::string& target, const std::string& link) {
    const std::string paths = target + " " + link;
    if (auto failed = enter(Op::Symlink, "symlink", paths)) {
        return *failed;
    }
    if (m_files == Files::OnDisk) {
        return m_disk.createSymlink(target, link);
    }
    MutexLock guard(m_lock);
    const std::string key = cleanPath(link);
    if (find(key) != nullptr) {
        return Error("symlink " + paths + ": File exists");
    }
    if (auto failed = checkParent("symlink", paths, key)) {
        return *failed;
    }
    // The target is stored as given and need not exist; follow interprets it each time the link is
    // used.
    create(key, Entry{Kind::Link, {}, m_wall, target});
    return {};
}

Expected<void> FakeSystem::renameReplacing(const std::string& from, const std::string& to) {
    const std::string paths = from + " " + to;
    if (auto failed = enter(Op::Rename, "rename", paths)) {
        return *failed;
    }
    if (m_files == Files::OnDisk) {
        return m_disk.renameReplacing(from, to);
    }
    MutexLock guard(m_lock);
    const std::string source = cleanPath(from);
    const std::string destination = cleanPath(to);
    // A link is renamed itself, not what it points to.
    Node* moving = find(source);
    if (moving == nullptr) {
        return Error("rename " + paths + ": No such file or directory");
    }
    if (const Node* replaced = find(destination);
        replaced != nullptr && replaced->entry.kind == Kind::Directory) {
        return Error("rename " + paths + ": Is a directory");
    }
    if (auto failed = checkParent("rename", paths, destination)) {
        return *failed;
    }
    if (source == destination) {
        return {};
    }
    // The node keeps its identity, so a file open under the old name is no longer named by it.
    std::vector<std::pair<std::string, Node>> moved;
    // Moves the entry and everything below it: renaming "a" to "b" turns "a/x" into "b" + "/x".
    // The nodes are taken out first and put back after the loop, so it cannot meet a key it has
    // just written.
    for (auto item = m_nodes.begin(); item != m_nodes.end();) {
        if (item->first == source || isBelow(item->first, source)) {
            moved.emplace_back(destination + item->first.substr(source.size()),
                               std::move(item->second));
            item = m_nodes.erase(item);
        } else {
            ++item;
        }
    }
    for (auto& [key, node] : moved) {
        // Overwrites a file at the destination. The id there becomes the moved one, so handles
        // open on the replaced file no longer find a node.
        m_nodes[key] = std::move(node);
    }
    return {};
}

Expected<void> FakeSystem::removeEntry(const std::string& path) {
    if (auto failed = enter(Op::Remove, "remove", path)) {
        return *failed;
    }
    if (m_files == Files::OnDisk) {
        auto removedEntry = m_disk.removeEntry(path);
        if (removedEntry) {
            // Noted after the disk removal has finished, so when awaitRemoved returns, the entry
            // is already gone from disk.
            MutexLock guard(m_lock);
            noteRemoved(path);
        }
        return removedEntry;
    }
    MutexLock guard(m_lock);
    const std::string key = cleanPath(path);
    const Node* node = find(key);
    if (node == nullptr) {
        return Error("remove " + path + ": No such file or directory");
    }
    // Only a directory with nothing below it can be removed, unlike with erase, which takes the
    // whole subtree.
    if (node->entry.kind == Kind::Directory &&
        std::any_of(m_nodes.begin(), m_nodes.end(),
                    [&](const auto& item) { return isBelow(item.first, key); })) {
        return Error("remove " + path + ": Directory not empty");
    }
    m_nodes.erase(key);
    noteRemoved(path);
    return {};
}

Expected<std::string> FakeSystem::readWholeFile(const std::string& path) {
    // The empty word makes an injected error the bare message, matching the errors built below,
    // which do not name the path either.
    if (auto failed = enter(Op::Read, "", path)) {
        return *failed;
    }
    if (m_files == Files::OnDisk) {
        return m_disk.readWholeFile(path);
    }
    MutexLock guard(m_lock);
    std::string resolved;
    const Node* node = follow(cleanPath(path), resolved);
    if (node == nullptr) {
        return Error("No such file or directory");
    }
    if (node->entry.kind == Kind::Directory) {
        return Error("Is a directory");
    }
    return node->entry.content;
}

Expected<std::string> FakeSystem::readRegularFile(const std::string& path, std::size_t maxBytes) {
    if (auto failed = enter(Op::Read, "", path)) {
        return *failed;
    }
    if (m_files == Files::OnDisk) {
        return m_disk.readRegularFile(path, maxBytes);
    }
    MutexLock guard(m_lock);
    std::string resolved;
    const Node* node = follow(cleanPath(path), resolved);
    if (node == nullptr) {
        return Error("No such file or directory");
    }
    if (node->entry.kind != Kind::File) {
        return Error("not a regular file");
    }
    // The limit is inclusive: with maxBytes 10, ten bytes are returned and eleven give "larger
    // than 10 bytes". Content is never cut short.
    if (node->entry.content.size() > maxBytes) {
        return Error("larger than " + std::to_string(maxBytes) + " bytes");
    }
    return node->entry.content;
}

void FakeSystem::setWall(Instant wall) {
    MutexLock guard(m_lock);
    m_wall = wall;
}

void FakeSystem::passTo(Instant wall) {
    MutexLock guard(m_lock);
    // Must be computed before m_wall is overwritten. wall should not lie before the current
    // reading, or the monotonic clock would run backwards. No sleeper is notified, so passing a
    // deadline this way does not end a sleep.
    m_elapsed += nanosBetween(m_wall, wall);
    m_wall = wall;
}

void FakeSystem::tickEachReading(std::int64_t nanos) {
    MutexLock guard(m_lock);
    m_tick = nanos;
}

// Returns the time before the tick: with a tick of 5 ns, two readings are 5 ns apart. Elapsed time
// does not tick, and file times take m_wall without advancing it.
Instant FakeSystem::wallNow() {
    MutexLock guard(m_lock);
    const Instant now = m_wall;
    m_wall = later(m_wall, m_tick);
    return now;
}

std::int64_t FakeSystem::monotonicNanos() {
    MutexLock guard(m_lock);
    return m_elapsed;
}

std::unique_ptr<Sleeper> FakeSystem::makeSleeper() {
    return std::make_unique<FakeSleeper>(*this);
}

std::optional<std::int64_t> FakeSystem::awaitSleep() {
    MutexLock lock(m_lock);
    const auto deadline = std::chrono::steady_clock::now() + k_patience;
    // A sleep counts if it began after the last call that saw one and someone is still asleep, so
    // one that has already ended does not satisfy the wait.
    const auto began = [this]()
                           REQUIRES(m_lock) { return m_sleeps > m_sleepsSeen && m_sleepers > 0; };
    while (!began()) {
        if (!m_changed.waitUntil(m_lock, deadline) && !began()) {
            return std::nullopt;
        }
    }
    // Marks all sleeps begun so far as seen, so several that began since the last call are
    // reported once, with the latest deadline.
    m_sleepsSeen = m_sleeps;
    // Deadlines are on the monotonic scale: at an elapsed time of 5 s, a deadline of 65 s gives 60
    // s, in nanoseconds.
    return m_deadline - m_elapsed;
}

void FakeSystem::expire(Instant wall) {
    MutexLock guard(m_lock);
    // With elapsed 0 and a deadline of 60 s, moving the wall clock 61 s gives 61 s, and moving it
    // 10 s gives 60 s. Calling awaitSleep first ensures that m_deadline belongs to the sleep
    // meant.
    m_elapsed = std::max(m_elapsed + nanosBetween(m_wall, wall), m_deadline);
    m_wall = wall;
    m_expire = true;
    m_changed.notifyAll();
}

void FakeSystem::stepAndExpire(Instant wall) {
    MutexLock guard(m_lock);
    // The jump of the wall clock is left out: with elapsed 0 and a deadline of 60 s, setting the
    // wall clock back an hour still gives 60 s.
    m_elapsed = std::max(m_elapsed, m_deadline);
    m_wall = wall;
    m_expire = true;
    m_changed.notifyAll();
}

int FakeSystem::maxSleepers() const {
    MutexLock guard(m_lock);
    return m_maxSleepers;
}

void FakeSystem::scriptProcesses(ProcessScript script) {
    MutexLock guard(m_lock);
    m_script = std::move(script);
}

std::vector<FakeSystem::ProcessCall> FakeSystem::processCalls() const {
    MutexLock guard(m_lock);
    return m_processCalls;
}

ProcessResult FakeSystem::runProcess(std::string_view program,
                                     const std::vector<std::string>& arguments,
                                     const RunLimits& limits) {
    const ProcessCall call{std::string(program), arguments, limits};
    ProcessScript script;
    {
        MutexLock guard(m_lock);
        // Recorded before the failure is asked, so processCalls also lists runs that were made to
        // fail.
        m_processCalls.push_back(call);
        // Copied so that it runs without the lock; a script may block or use the fake itself.
        script = m_script;
    }
    ProcessResult result;
    if (auto failed = enter(Op::Run, "", call.program)) {
        // An injected failure goes into the result's error, and the script is not called for that
        // run.
        result.error = *failed;
        return result;
    }
    return script ? script(call) : std::move(result);
}
