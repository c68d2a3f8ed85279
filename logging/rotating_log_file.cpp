#include "logging/rotating_log_file.hpp"

#include "base/wildcard.hpp"
#include "platform/path.hpp"
#include "time/civil_time.hpp"
#include <algorithm>
#include <iterator>
#include <system_error>
#include <thread>

namespace {

// The fixed phrase before every error returned by write for a switch that found no file.
constexpr std::string_view k_noFilePhrase = "no log file to write to: ";

std::int64_t floorMod(std::int64_t value, std::int64_t divisor) {
    const std::int64_t rest = value % divisor;
    return rest < 0 ? rest + divisor : rest;
}

std::string_view directoryOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return ".";
    }
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string_view baseNameOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

Expected<std::vector<RotatingLogFile::Piece>> preparePattern(std::string_view pattern) {
    std::vector<RotatingLogFile::Piece> pieces;
    const std::size_t lastSlash = pattern.rfind('/');
    std::string literal;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            literal.push_back(pattern[i]);
            continue;
        }
        if (i + 1 == pattern.size()) {
            return Error("malformed log file pattern " + std::string(pattern) + ": lone %");
        }
        const char letter = pattern[++i];
        if (letter == '%') {
            literal.push_back('%');
            continue;
        }
        if (letter != 'Y' && letter != 'm' && letter != 'd') {
            return Error("malformed log file pattern " + std::string(pattern) +
                         ": unsupported conversion %" + std::string(1, letter));
        }
        if (lastSlash != std::string_view::npos && i < lastSlash) {
            return Error("malformed log file pattern " + std::string(pattern) +
                         ": a date in the directory part");
        }
        if (!literal.empty()) {
            pieces.push_back({0, std::move(literal)});
            literal.clear();
        }
        pieces.push_back({letter, {}});
    }
    if (!literal.empty()) {
        pieces.push_back({0, std::move(literal)});
    }
    return pieces;
}

} // namespace

std::string deriveSearchPattern(std::string_view pattern) {
    std::string search;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        const bool letter = (next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z');
        char c = pattern[i];
        if (c == '%' && (next == '%' || next == '+' || letter)) {
            c = '*';
            ++i;
        }
        if (c == '*' && !search.empty() && search.back() == '*') {
            continue;
        }
        search.push_back(c);
    }
    return search;
}

Expected<std::unique_ptr<RotatingLogFile>> RotatingLogFile::create(RotatingLogSettings settings,
                                                                   System& system, const Zone& zone,
                                                                   LineReporter reportLine) {
    if (settings.maxAgeSeconds <= 0 || settings.periodSeconds <= 0) {
        return Error("conflicting log file settings: maximum age and period must be positive");
    }
    auto pieces = preparePattern(settings.pattern);
    if (!pieces) {
        return pieces.error();
    }
    std::string search = deriveSearchPattern(settings.pattern);
    return std::unique_ptr<RotatingLogFile>(
        new RotatingLogFile(std::move(settings), system, zone, std::move(reportLine),
                            std::move(pieces).value(), std::move(search)));
}

RotatingLogFile::RotatingLogFile(RotatingLogSettings settings, System& system, const Zone& zone,
                                 LineReporter reportLine, std::vector<Piece> pieces,
                                 std::string searchPattern)
    : m_settings(std::move(settings)), m_system(system), m_zone(zone),
      m_rotationLines(system, reportLine), m_recreationLines(system, reportLine),
      m_pieces(std::move(pieces)), m_searchPattern(std::move(searchPattern)),
      m_searchDirectory(directoryOf(m_searchPattern)), m_searchName(baseNameOf(m_searchPattern)) {}

RotatingLogFile::Span RotatingLogFile::appendFileName(std::string& name, Instant instant) const {
    // The wall-clock fields taken as if they were UTC, so that a period is a span of the local
    // calendar (a whole local date for 24 hours), whatever daylight saving does.
    const OffsetPeriod offset = m_zone.periodAt(instant.seconds);
    const CivilTime local = civilFromSeconds(instant.seconds + offset.offset);
    const std::int64_t wall = secondsFromCivil(local.year, local.month, local.day, local.hour,
                                               local.minute, local.second);
    const std::int64_t sinceZero = wall - k_zeroInstantSeconds;
    const std::int64_t start = wall - floorMod(sinceZero, m_settings.periodSeconds);
    const CivilTime period = civilFromSeconds(start);
    for (const Piece& piece : m_pieces) {
        switch (piece.conversion) {
        case 'Y':
            appendZeroPadded(name, period.year, 4);
            break;
        case 'm':
            appendZeroPadded(name, period.month, 2);
            break;
        case 'd':
            appendZeroPadded(name, period.day, 2);
            break;
        default:
            name += piece.literal;
            break;
        }
    }
    // While the offset holds, the instants whose wall clock lies in the same period.
    return Span{std::max(offset.start, start - offset.offset),
                std::min(offset.end, start + m_settings.periodSeconds - offset.offset)};
}

Expected<std::size_t> RotatingLogFile::write(std::string_view bytes, Instant time,
                                             std::vector<LogNote>* deferred) {
    std::vector<LogNote> notes;
    Expected<std::size_t> written = [&]() -> Expected<std::size_t> {
        MutexLock guard(m_lock);
        Expected<std::size_t> result = writeLocked(bytes, time);
        notes.swap(m_notes);
        return result;
    }();
    if (deferred != nullptr) {
        deferred->insert(deferred->end(), std::make_move_iterator(notes.begin()),
                         std::make_move_iterator(notes.end()));
    } else {
        report(notes);
    }
    return written;
}

LineLimiter& RotatingLogFile::limiterOf(LogNote::Kind kind) {
    return kind == LogNote::Kind::Rotation ? m_rotationLines : m_recreationLines;
}

void RotatingLogFile::report(const std::vector<LogNote>& notes) {
    for (const LogNote& note : notes) {
        limiterOf(note.kind).report(note.line);
    }
}

void RotatingLogFile::flushReports() {
    m_rotationLines.flush();
    m_recreationLines.flush();
}

Expected<std::size_t> RotatingLogFile::writeLocked(std::string_view bytes, Instant time) {
    // Within the current file's span no name needs building.
    if (m_current && time.seconds >= m_currentSpan.from && time.seconds < m_currentSpan.until) {
        keepNamed();
        return m_current->write(bytes);
    }
    // The name is rebuilt in a kept buffer: a write of the same period allocates nothing.
    m_name.clear();
    const Span span = appendFileName(m_name, time);
    if (m_current && m_name == m_currentName) {
        // The same period under another offset: a daylight-saving change within it.
        m_currentSpan = span;
        keepNamed();
        return m_current->write(bytes);
    }
    if (m_current && isLate()) {
        auto file = openFile(m_name);
        if (!file) {
            return Error(std::string(k_noFilePhrase) + file.error().message());
        }
        return file.value()->write(bytes);
    }
    auto switched = switchTo(m_name);
    if (!switched) {
        return switched.error();
    }
    m_currentSpan = span;
    return m_current->write(bytes);
}

bool RotatingLogFile::isLate() const {
    // A record of the previous period that waited for the lock past the change of period: the
    // clock still names the current file, so the record goes to its own file without a switch.
    std::string present;
    appendFileName(present, m_system.wallNow());
    return present == m_currentName;
}

void RotatingLogFile::keepNamed() {
    if (m_current->isNamed(m_currentName)) {
        return;
    }
    // Deleted, or moved away with its directory: records would go where nobody looks.
    auto file = openFile(m_currentName);
    if (!file) {
        // Until it can be made, records go on into the file still open, once reported.
        if (!m_recreationReported) {
            m_notes.push_back({LogNote::Kind::Recreation,
                               "failed to re-create log file: " + file.error().message() + "\n"});
            m_recreationReported = true;
        }
        return;
    }
    m_current = std::move(file).value();
    m_recreationReported = false;
}

Expected<std::unique_ptr<OpenFile>> RotatingLogFile::openFile(const std::string& name) {
    const std::string directory = cleanPath(directoryOf(name));
    auto made = m_system.createDirectories(directory);
    if (!made) {
        return Error("failed to create directory " + directory + ": " + made.error().message());
    }
    auto opened = m_system.openForAppend(name);
    if (!opened) {
        return Error("failed to open file " + name + ": " + opened.error().message());
    }
    // A record cut short (a kill during a write) is ended, so that the next one starts a line of
    // its own. A file that cannot be read back is taken as it is.
    const auto last = opened.value()->lastByte();
    if (last && last.value() && *last.value() != '\n') {
        (void)opened.value()->write("\n");
    }
    return opened;
}

Expected<void> RotatingLogFile::switchTo(const std::string& name) {
    auto opened = openFile(name);
    if (!opened) {
        return Error(std::string(k_noFilePhrase) + opened.error().message());
    }
    auto rotated = rotate(name);
    if (!rotated) {
        m_notes.push_back(
            {LogNote::Kind::Rotation, "failed to rotate: " + rotated.error().message() + "\n"});
    }
    m_current = std::move(opened).value();
    m_currentName = name;
    m_recreationReported = false;
    return {};
}

Expected<void> RotatingLogFile::rotate(const std::string& name) {
    const std::string lockName = name + "_lock";
    auto lock = m_system.createExclusive(lockName);
    if (!lock) {
        return lock.error();
    }
    // Whatever happens below, the lock file is closed and removed when the step ends.
    struct LockRelease {
        System& system;
        const std::string& lockName;
        std::unique_ptr<OpenFile>& file;
        ~LockRelease() {
            file.reset();
            (void)system.removeEntry(lockName);
        }
    } release{m_system, lockName, lock.value()};

    auto linked = m_settings.linkName.empty() ? Expected<void>() : link(name);
    // Old files go whether or not the link could be made: where links cannot be made at all
    // (Windows without the privilege) the logs would otherwise grow without end.
    purge();
    return linked;
}

Expected<void> RotatingLogFile::link(const std::string& name) {
    const std::string linkDirectory(directoryOf(m_settings.linkName));
    const std::string target = relativeTo(name, linkDirectory);
    const std::string temporary = name + "_symlink";
    // A temporary link left by a switch cut short would block every link of this name; under
    // the lock file it can only be ours.
    const auto status = m_system.statNotFollowing(temporary);
    if (status && status->isLink) {
        (void)m_system.removeEntry(temporary);
    }
    auto linked = m_system.createSymlink(target, temporary);
    if (!linked) {
        return Error("failed to create new symlink: " + linked.error().message());
    }
    const std::string cleanedLinkDirectory = cleanPath(linkDirectory);
    auto made = m_system.createDirectories(cleanedLinkDirectory);
    if (!made) {
        return Error("failed to create directory " + cleanedLinkDirectory + ": " +
                     made.error().message());
    }
    auto renamed = m_system.renameReplacing(temporary, m_settings.linkName);
    if (!renamed) {
        return Error("failed to rename new symlink: " + renamed.error().message());
    }
    return {};
}

void RotatingLogFile::purge() {
    auto names = m_system.listDirectory(m_searchDirectory);
    if (!names) {
        return;
    }
    std::vector<std::string> matching;
    for (const std::string& entry : names.value()) {
        if (matchWildcard(m_searchName, entry)) {
            matching.push_back(entry);
        }
    }
    std::sort(matching.begin(), matching.end());

    Instant cutOff = m_system.wallNow();
    cutOff.seconds -= m_settings.maxAgeSeconds;
    std::vector<std::string> removals;
    for (const std::string& entry : matching) {
        if (entry.ends_with("_lock") || entry.ends_with("_symlink")) {
            continue;
        }
        const std::string path = m_searchDirectory + "/" + entry;
        const auto target = m_system.statFollowing(path);
        const auto own = m_system.statNotFollowing(path);
        if (!target || !own || target->modified > cutOff) {
            continue;
        }
        removals.push_back(path);
    }
    if (removals.empty()) {
        return;
    }
    // The removals must not delay the write that triggered them; failures (and a thread that
    // cannot be made) are left for the next purge.
    try {
        std::thread([&system = m_system, removals = std::move(removals)] {
            for (const std::string& path : removals) {
                (void)system.removeEntry(path);
            }
        }).detach();
    } catch (const std::system_error&) {
    }
}
