/*
 * Writes the starts, ends and skipped activations of runs as JSON lines and reads such lines back.
 * RunJournal builds a line in a local string with the append functions and hands it to the
 * rotating file together with the record's own time, which selects the daily file. Reading runs
 * the other way: readJournalFile cuts a file into lines, and readJournalLine walks one with a
 * LineScanner to fill a JournalLine. The two halves share member names, outcome names and the time
 * format, so a change on one side has to be matched on the other.
 */
#include "logging/run_journal.hpp"

#include <charconv>
#include <system_error>
#include <utility>

#include "base/utf8.hpp"
#include "logging/json_escape.hpp"
#include "platform/file.hpp"
#include "time/civil_time.hpp"
#include "time/rfc3339.hpp"

namespace {

constexpr std::int64_t k_retentionSeconds = 7 * 24 * 3600;
constexpr std::int64_t k_daySeconds = 24 * 3600;

// The leading comma means the line must already hold a member, which is why the line builders open
// with "event". The member name goes in unescaped, so it has to be a plain literal; only the text
// is escaped.
void appendText(std::string& line, std::string_view member, std::string_view text) {
    line += ",\"";
    line += member;
    line += "\":\"";
    appendJsonEscaped(line, text);
    line += '"';
}

void appendNumber(std::string& line, std::string_view member, std::int64_t number) {
    line += ",\"";
    line += member;
    line += "\":";
    line += std::to_string(number);
}

void appendTime(std::string& line, std::string_view member, Instant instant, const Zone& zone) {
    line += ",\"";
    line += member;
    line += "\":\"";
    appendJournalTime(line, instant, zone);
    line += '"';
}

// The members both lines of a run have, after the event.
void appendRun(std::string& line, const RunStart& start, const Zone& zone) {
    // The run number is cast to signed for appendNumber and cast back by readJournalLine, so even
    // the largest value, written as -1, returns unchanged.
    appendText(line, "task", start.task);
    appendNumber(line, "id", start.id);
    appendTime(line, "scheduled", start.scheduled, zone);
    appendTime(line, "started", start.started, zone);
    appendNumber(line, "run", static_cast<std::int64_t>(start.run));
}

// An empty node leaves the member out rather than writing an empty string.
void appendNode(std::string& line, std::string_view node) {
    if (!node.empty()) {
        appendText(line, "node", node);
    }
}

// The nanosecond difference may be negative and then takes back part of the whole seconds: from
// 10.900 s to 12.100 s gives 2000 - 800 = 1200.
std::int64_t millisBetween(Instant from, Instant to) {
    return (to.seconds - from.seconds) * 1000 + (to.nanos - from.nanos) / 1'000'000;
}

} // namespace

// These names are part of the file format, and outcomeNamed compares against them when reading.
// Renaming one makes lines already on disk unreadable.
std::string_view outcomeName(RunOutcome outcome) {
    switch (outcome) {
    case RunOutcome::Ok:
        return "ok";
    case RunOutcome::Failed:
        return "failed";
    case RunOutcome::TimedOut:
        return "timed_out";
    case RunOutcome::NotStarted:
        return "not_started";
    case RunOutcome::SkippedOverlap:
        return "skipped_overlap";
    case RunOutcome::NotClaimed:
        return "not_claimed";
    case RunOutcome::CaughtUp:
        return "caught_up";
    }
    // Reached only by a value outside the enumerators, since the switch returns for each of them.
    return "failed";
}

void appendJournalTime(std::string& line, Instant instant, const Zone& zone) {
    // The offset is looked up for this very instant, so times on either side of a clock change
    // carry different offsets. Shifting the seconds by it lets civilFromSeconds yield local
    // fields.
    const std::int32_t offset = zone.periodAt(instant.seconds).offset;
    const CivilTime c = civilFromSeconds(instant.seconds + offset);
    appendZeroPadded(line, c.year, 4);
    line += '-';
    appendZeroPadded(line, c.month, 2);
    line += '-';
    appendZeroPadded(line, c.day, 2);
    line += 'T';
    appendZeroPadded(line, c.hour, 2);
    line += ':';
    appendZeroPadded(line, c.minute, 2);
    line += ':';
    appendZeroPadded(line, c.second, 2);
    line += '.';
    // Cut, not rounded: 120,999,999 ns is written as 120, so a carry into the seconds can't arise.
    appendZeroPadded(line, instant.nanos / 1'000'000, 3);
    // The sign is split off first because division and remainder of a negative offset would give
    // negative parts. An offset of -12600 has magnitude 12600, hence 3 hours and 210 % 60 = 30
    // minutes: "-03:30".
    const std::int32_t magnitude = offset < 0 ? -offset : offset;
    line += offset < 0 ? '-' : '+';
    appendZeroPadded(line, magnitude / 3600, 2);
    line += ':';
    appendZeroPadded(line, magnitude / 60 % 60, 2);
    // Offsets that aren't whole minutes get a seconds part, so 29143 becomes "+08:05:43" and the
    // instant can still be recovered exactly.
    if (magnitude % 60 != 0) {
        line += ':';
        appendZeroPadded(line, magnitude % 60, 2);
    }
}

void appendStartLine(std::string& line, const RunStart& start, const Zone& zone) {
    line += "{\"event\":\"start\"";
    appendRun(line, start, zone);
    appendNode(line, start.node);
    line += "}\n";
}

void appendEndLine(std::string& line, const RunEnd& end, const Zone& zone) {
    line += "{\"event\":\"end\"";
    appendRun(line, end.start, zone);
    appendTime(line, "ended", end.ended, zone);
    appendNumber(line, "duration_ms", millisBetween(end.start.started, end.ended));
    appendText(line, "outcome", outcomeName(end.outcome));
    // The exit code is written even when absent, as null, whereas signal, reason and missed are
    // left out when they have nothing to say.
    if (end.exitCode) {
        appendNumber(line, "exit_code", *end.exitCode);
    } else {
        line += ",\"exit_code\":null";
    }
    if (end.signal) {
        appendNumber(line, "signal", *end.signal);
    }
    appendNumber(line, "output_bytes", static_cast<std::int64_t>(end.outputBytes));
    if (!end.reason.empty()) {
        appendText(line, "reason", end.reason);
    }
    if (end.missed) {
        appendTime(line, "missed", *end.missed, zone);
    }
    appendNode(line, end.start.node);
    line += "}\n";
}

void appendSkippedLine(std::string& line, std::string_view task, TaskId id, Instant at,
                       std::int64_t count, std::string_view node, const Zone& zone) {
    line += "{\"event\":\"skipped\"";
    appendText(line, "task", task);
    appendNumber(line, "id", id);
    appendTime(line, "time", at, zone);
    appendNumber(line, "count", count);
    appendNode(line, node);
    line += "}\n";
}

// Only a reference to the zone is kept, so the zone must outlive the journal.
RunJournal::RunJournal(const Zone& zone, std::shared_ptr<RotatingLogFile> output,
                       LineReporter reportLine)
    : m_zone(zone), m_output(std::move(output)), m_reportLine(std::move(reportLine)) {}

void RunJournal::start(const RunStart& start) {
    std::string line;
    appendStartLine(line, start, m_zone);
    // Dated by the start, while end uses the end time: a run that crosses local midnight has its
    // start line in one daily file and its end line in the next.
    write(line, start.started);
}

void RunJournal::end(const RunEnd& end) {
    std::string line;
    appendEndLine(line, end, m_zone);
    write(line, end.ended);
}

void RunJournal::skipped(std::string_view task, TaskId id, Instant at, std::int64_t count,
                         std::string_view node) {
    std::string line;
    appendSkippedLine(line, task, id, at, count, node, m_zone);
    write(line, at);
}

void RunJournal::write(const std::string& line, Instant time) {
    if (!m_output) {
        return;
    }
    // The whole line goes out in a single call. No list for deferred notes is passed, so the file
    // reports its own rotation lines, and only the write's error is left to report here. The line
    // is not tried again.
    const auto written = m_output->write(line, time);
    if (!written) {
        m_reportLine("Failed to write to run journal, " + written.error().message() + "\n");
    }
}

std::unique_ptr<RunJournal> openRunJournal(System& system, const Zone& zone) {
    // No link: the newest file is found by its date, and the log's link stays the only one.
    auto file = RotatingLogFile::create(
        RotatingLogSettings{std::string(k_journalPattern), "", k_retentionSeconds, k_daySeconds},
        system, zone, stderrReporter());
    // Stays null if create fails, and RunJournal::write then returns without doing anything. The
    // pattern and the two periods are constants that meet create's conditions.
    std::shared_ptr<RotatingLogFile> output;
    if (file) {
        output = std::move(file).value();
    }
    return std::make_unique<RunJournal>(zone, std::move(output), stderrReporter());
}

namespace {

// A cursor over one line, reading the flat JSON objects the journal writes.
class LineScanner {
  public:
    explicit LineScanner(std::string_view text) : m_text(text) {}

    // Carriage returns count as blanks, so a line ending in CR LF still reads after the split at
    // the line feed.
    void skipBlanks() {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' ||
                                         m_text[m_pos] == '\r' || m_text[m_pos] == '\n')) {
            ++m_pos;
        }
    }
    // Consumes the character only on a match, so a caller can try ',' and then '}' at the same
    // place.
    bool take(char c) {
        skipBlanks();
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    bool atEnd() {
        skipBlanks();
        return m_pos == m_text.size();
    }
    // Returns '\0' at the end of the text, which equals none of the characters callers test for,
    // and leaves the character in place for the read that follows.
    char peek() {
        skipBlanks();
        return m_pos < m_text.size() ? m_text[m_pos] : '\0';
    }

    // A string after its opening quote, escapes decoded into out.
    bool readString(std::string& out) {
        out.clear();
        if (!take('"')) {
            return false;
        }
        while (m_pos < m_text.size()) {
            // Text between escapes is copied in one piece. Searching by byte is sound for UTF-8,
            // because the bytes of a multi-byte character are all 0x80 or above and can't equal a
            // quote or backslash.
            const std::size_t plain = m_text.find_first_of("\"\\", m_pos);
            if (plain == std::string_view::npos) {
                return false;
            }
            out.append(m_text.substr(m_pos, plain - m_pos));
            m_pos = plain + 1;
            if (m_text[plain] == '"') {
                return true;
            }
            // readEscape takes its first character unchecked, so the bounds test has to come
            // before it.
            if (m_pos >= m_text.size() || !readEscape(out)) {
                return false;
            }
        }
        return false;
    }

    // A number, or null (nullopt); false for anything else.
    bool readNumber(std::optional<std::int64_t>& out) {
        skipBlanks();
        if (m_text.substr(m_pos, 4) == "null") {
            m_pos += 4;
            out.reset();
            return true;
        }
        const char* begin = m_text.data() + m_pos;
        const char* end = m_text.data() + m_text.size();
        std::int64_t value = 0;
        // from_chars stops at the first character that isn't part of an integer and reports
        // overflow as an error. For 12.5 it yields 12 and leaves ".5", where the caller finds
        // neither ',' nor '}' and rejects the line.
        const auto [stop, error] = std::from_chars(begin, end, value);
        if (error != std::errc() || stop == begin) {
            return false;
        }
        m_pos += static_cast<std::size_t>(stop - begin);
        out = value;
        return true;
    }

    // Any other value (true, false, a number with a fraction), passed over.
    bool skipScalar() {
        skipBlanks();
        // Stops before the delimiter, which the caller's loop consumes. Nested objects aren't
        // followed: in {"x":{"a":1}} the scan stops at the first '}', and the second one then
        // fails the end-of-line test.
        const std::size_t stop = m_text.find_first_of(",}", m_pos);
        if (stop == std::string_view::npos || stop == m_pos) {
            return false;
        }
        m_pos = stop;
        return true;
    }

  private:
    // Failure is returned as 0x110000, one above the highest Unicode code point, so the range
    // checks in readEscape reject it without a separate flag.
    std::uint32_t hex4() {
        if (m_pos + 4 > m_text.size()) {
            return 0x110000;
        }
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_pos++];
            value <<= 4;
            if (c >= '0' && c <= '9') {
                value |= static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                value |= static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                value |= static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return 0x110000;
            }
        }
        return value;
    }

    bool readEscape(std::string& out) {
        const char c = m_text[m_pos++];
        switch (c) {
        case '"':
        case '\\':
        case '/':
            out += c;
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u':
            break;
        default:
            return false;
        }
        std::uint32_t code = hex4();
        if (code >= 0xd800 && code < 0xdc00) {
            if (m_text.substr(m_pos, 2) != "\\u") {
                return false;
            }
            m_pos += 2;
            const std::uint32_t low = hex4();
            if (low < 0xdc00 || low >= 0xe000) {
                return false;
            }
            code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
        } else if (code >= 0xdc00 && code < 0xe000) {
            return false;
        }
        if (code > 0x10ffff) {
            return false;
        }
        appendUtf8(out, static_cast<char32_t>(code));
        return true;
    }

    std::string_view m_text;
    // Never exceeds the text's size, which the substr calls rely on: they throw when started past
    // the end.
    std::size_t m_pos = 0;
};

// Searches through outcomeName so that each spelling exists once. A new enumerator must also be
// added to k_all, or end lines carrying it are rejected on reading.
std::optional<RunOutcome> outcomeNamed(std::string_view name) {
    constexpr RunOutcome k_all[] = {
        RunOutcome::Ok,         RunOutcome::Failed,         RunOutcome::TimedOut,
        RunOutcome::NotStarted, RunOutcome::SkippedOverlap, RunOutcome::NotClaimed,
        RunOutcome::CaughtUp};
    for (const RunOutcome outcome : k_all) {
        if (outcomeName(outcome) == name) {
            return outcome;
        }
    }
    return std::nullopt;
}

// Members listed here must be integers: readJournalLine rejects them when quoted and parses them
// when bare. Other bare values are passed over.
bool isNumberMember(std::string_view name) {
    return name == "id" || name == "run" || name == "duration_ms" || name == "count" ||
           name == "exit_code" || name == "output_bytes" || name == "signal";
}

} // namespace

bool readJournalLine(std::string_view text, const Zone& zone, JournalLine& out) {
    // The caller reuses out, so values of the previous line must not show through where this one
    // lacks a member. The event isn't reset, but success requires having read one. After a false
    // return, out may be partly filled.
    out.task.clear();
    out.id = 0;
    out.run = 0;
    out.scheduled = out.started = out.ended = out.time = k_noActivation;
    out.durationMs = out.count = 0;
    out.outcome = RunOutcome::Ok;
    out.exitCode.reset();
    out.outputBytes = 0;
    out.missed.reset();
    LineScanner scan(text);
    if (!scan.take('{')) {
        return false;
    }
    // Kept from line to line: a read of the same shape allocates nothing.
    thread_local std::string name;
    thread_local std::string value;
    bool sawEvent = false;
    bool sawOutcome = false;
    if (scan.take('}')) {
        return false;
    }
    do {
        if (!scan.readString(name) || !scan.take(':')) {
            return false;
        }
        if (scan.peek() == '"') {
            if (!scan.readString(value)) {
                return false;
            }
            if (name == "event") {
                sawEvent = true;
                if (value == "start") {
                    out.event = JournalLine::Event::Start;
                } else if (value == "end") {
                    out.event = JournalLine::Event::End;
                } else if (value == "skipped") {
                    out.event = JournalLine::Event::Skipped;
                } else {
                    return false;
                }
            } else if (name == "task") {
                out.task = value;
            } else if (name == "outcome") {
                const std::optional<RunOutcome> outcome = outcomeNamed(value);
                if (!outcome) {
                    return false;
                }
                out.outcome = *outcome;
                sawOutcome = true;
            } else if (name == "scheduled" || name == "started" || name == "ended" ||
                       name == "time" || name == "missed") {
                const Expected<Instant> instant = parseRfc3339(value, zone);
                if (!instant) {
                    return false;
                }
                if (name == "scheduled") {
                    out.scheduled = *instant;
                } else if (name == "started") {
                    out.started = *instant;
                } else if (name == "ended") {
                    out.ended = *instant;
                } else if (name == "time") {
                    out.time = *instant;
                } else {
                    out.missed = *instant;
                }
            } else if (isNumberMember(name)) {
                // Other unknown string members are ignored, among them reason and node, which
                // JournalLine doesn't hold.
                return false;
            }
            // In a do-while loop, continue jumps to the condition, so the comma before the next
            // member is still consumed.
            continue;
        }
        std::optional<std::int64_t> number;
        if (isNumberMember(name)) {
            if (!scan.readNumber(number)) {
                return false;
            }
            // Null is accepted for exit_code alone. A signal is checked to be an integer and then
            // dropped, as JournalLine has no field for it.
            if (name == "exit_code") {
                out.exitCode = number;
            } else if (!number) {
                return false;
            } else if (name == "id") {
                out.id = static_cast<TaskId>(*number);
            } else if (name == "run") {
                out.run = static_cast<std::uint64_t>(*number);
            } else if (name == "duration_ms") {
                out.durationMs = *number;
            } else if (name == "count") {
                out.count = *number;
            } else if (name == "output_bytes") {
                out.outputBytes = static_cast<std::uint64_t>(*number);
            }
        } else if (!scan.skipScalar()) {
            return false;
        }
    } while (scan.take(','));
    if (!scan.take('}') || !scan.atEnd() || !sawEvent || out.task.empty()) {
        return false;
    }
    // An end line without an outcome is refused, since the default Ok would make it look like a
    // successful run.
    return out.event != JournalLine::Event::End || sawOutcome;
}

std::int64_t readJournalFile(const std::string& path, const Zone& zone,
                             const std::function<void(const JournalLine& line)>& each) {
    std::int64_t unreadable = 0;
    JournalLine line;
    std::string pending;
    // Empty lines are neither handed on nor counted as unreadable.
    const auto take = [&](std::string_view text) {
        if (text.empty()) {
            return;
        }
        if (readJournalLine(text, zone, line)) {
            each(line);
        } else {
            ++unreadable;
        }
    };
    // A missing day is a day without runs.
    (void)readFileInPieces(path, [&](std::string_view piece) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t feed = piece.find('\n', start);
            if (feed == std::string_view::npos) {
                pending.append(piece.substr(start));
                return;
            }
            if (pending.empty()) {
                take(piece.substr(start, feed - start));
            } else {
                pending.append(piece.substr(start, feed - start));
                take(pending);
                pending.clear();
            }
            start = feed + 1;
        }
    });
    // A line without its line feed may be one being written: it counts only when it reads.
    take(pending);
    return unreadable;
}
