/*
 * Reports how the configured tasks have been doing, by joining the configuration with the run
 * journal. The journal files of the chosen days are folded into one History per task identity;
 * then each configured entry is parsed, given its identity and linked to its history as a Row. The
 * rows are printed as a table or as JSON. The rows point into the journal data, so that data must
 * stay alive and unchanged until the report is made.
 */
#include "tools/vantrel_check/status_command.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/activation_claims.hpp"
#include "app/app_settings.hpp"
#include "app/run_controls.hpp"
#include "config/config_file.hpp"
#include "config/config_store.hpp"
#include "console/display_width.hpp"
#include "console/task_table.hpp"
#include "logging/json_escape.hpp"
#include "logging/run_journal.hpp"
#include "platform/console.hpp"
#include "platform/fs.hpp"
#include "platform/instance_lock.hpp"
#include "platform/system.hpp"
#include "schedule/duration_reader.hpp"
#include "schedule/expression_parser.hpp"
#include "time/civil_time.hpp"
#include "time/zone.hpp"
#include "tools/vantrel_check/check_output.hpp"

namespace {

constexpr std::string_view k_usage = "usage: vantrel-check status [--json] [--days N]\n";
constexpr std::int64_t k_nanosPerSecond = 1'000'000'000;
constexpr std::int64_t k_daySeconds = 24 * 3600;
constexpr std::string_view k_journalDirectory = "logs";
constexpr std::string_view k_journalPrefix = "runs-";
constexpr std::string_view k_journalSuffix = ".jsonl";

// The default of 2 reads today's file and the one for the local date 24 hours ago.
struct Options {
    bool json = false;
    long long days = 2;
};

int usageError(std::string_view message) {
    writeStderr("vantrel-check: " + std::string(message) + "\n");
    writeStderr(k_usage);
    return 2;
}

std::optional<std::string> readOptions(std::span<const std::string_view> arguments,
                                       Options& options) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view name = arguments[i];
        std::optional<std::string_view> value;
        if (const std::size_t equals = name.find('=');
            name.starts_with("--") && equals != name.npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        if (name == "--json" && !value) {
            options.json = true;
        } else if (name == "--days") {
            if (!value) {
                // Checked before the next argument is taken, as --days may be the last one. An
                // attached value, as in --days=3, does not use up another argument.
                if (i + 1 == arguments.size()) {
                    return std::string("--days needs a number of days");
                }
                value = arguments[++i];
            }
            long long days = 0;
            const auto [end, error] =
                std::from_chars(value->data(), value->data() + value->size(), days);
            // The whole value must be a number, so 7x is refused, as are an empty value, 0 and
            // 367. The upper limit also bounds how many file names journalFiles builds.
            if (error != std::errc() || end != value->data() + value->size() || days < 1 ||
                days > 366) {
                return "invalid --days value " + std::string(*value) + ": 1 to 366 expected";
            }
            options.days = days;
        } else if (name.starts_with("-")) {
            return "unknown option " + std::string(arguments[i]);
        } else {
            return "unexpected argument " + std::string(arguments[i]);
        }
    }
    return std::nullopt;
}

// What the journal says about one identity.
struct History {
    bool hasStart = false;
    JournalLine lastStart;
    bool hasEnd = false;
    JournalLine lastEnd;
    // Tells whether the run in lastStart has an end line. It is cleared by every new start, and
    // while it is false the task may still be running.
    bool lastStartEnded = false;
    int failuresLastDay = 0;
};

bool isFailure(const JournalLine& end) {
    switch (end.outcome) {
    case RunOutcome::Failed:
    case RunOutcome::TimedOut:
    case RunOutcome::NotStarted:
        return true;
    case RunOutcome::CaughtUp:
        // A caught-up run is judged by its exit code: 0 is a success, while any other code, or
        // none at all, is a failure.
        return !end.exitCode || *end.exitCode != 0;
    case RunOutcome::Ok:
    // A run that was skipped or not claimed is no failure, so it neither adds to the count nor
    // affects the exit status.
    case RunOutcome::SkippedOverlap:
    case RunOutcome::NotClaimed:
        return false;
    }
    return false;
}

// The journal files of the last days days up to today, oldest first.
std::vector<std::string> journalFiles(long long days, Instant now, const Zone& zone) {
    std::vector<std::string> wanted;
    // Goes from the oldest day to today, so that the lines are folded in the order of the days.
    // With days 2, back takes 1 and then 0.
    for (long long back = days - 1; back >= 0; --back) {
        const CivilTime day = civilInZone(zone, now.seconds - back * k_daySeconds);
        std::string name(k_journalPrefix);
        appendZeroPadded(name, day.year, 4);
        name += '-';
        appendZeroPadded(name, day.month, 2);
        name += '-';
        appendZeroPadded(name, day.day, 2);
        name += k_journalSuffix;
        // Steps of 24 hours can meet the same local date twice when a day has 25 hours: 24 hours
        // before 23:30 is then 00:30 of that same day. A repeated name would have its lines
        // counted twice.
        if (wanted.empty() || wanted.back() != name) {
            wanted.push_back(std::move(name));
        }
    }
    return wanted;
}

struct JournalRead {
    // Keyed by the task text of the journal lines, which runStatusCommand looks up by the identity
    // it works out for each entry.
    std::map<std::string, History, std::less<>> histories;
    std::int64_t unreadable = 0;
};

// Folds one journal line into the history of its task. The lines must come in journal order, since
// each start replaces the one before and the end lines that follow are compared with it.
void takeLine(const JournalLine& line, Instant now, JournalRead& read) {
    // Leaves before a history is made, so a task with nothing but such lines still counts as never
    // run.
    if (line.event == JournalLine::Event::Skipped) {
        return;
    }
    auto found = read.histories.find(line.task);
    if (found == read.histories.end()) {
        found = read.histories.emplace(line.task, History{}).first;
    }
    History& history = found->second;
    if (line.event == JournalLine::Event::Start) {
        history.hasStart = true;
        history.lastStart = line;
        history.lastStartEnded = false;
        return;
    }
    // Both the run number and the start time must agree, so the end of another run with the same
    // number does not close this one.
    if (history.hasStart && line.run == history.lastStart.run &&
        line.started == history.lastStart.started) {
        history.lastStartEnded = true;
    }
    // Runs may overlap and their end lines need not come in order of time, so the latest end is
    // kept by its time. On equal times the later line wins.
    if (!history.hasEnd || line.ended >= history.lastEnd.ended) {
        history.lastEnd = line;
        history.hasEnd = true;
    }
    // The window is just under 24 hours in whole seconds: a failure 86,399 seconds ago counts, one
    // 86,400 seconds ago does not. Every failed end adds to the count, not just the latest.
    if (isFailure(line) && now.seconds - line.ended.seconds < k_daySeconds) {
        ++history.failuresLastDay;
    }
}

JournalRead readJournal(const std::vector<std::string>& names, const Zone& zone, Instant now) {
    JournalRead read;
    for (const std::string& name : names) {
        read.unreadable +=
            readJournalFile(std::string(k_journalDirectory) + "/" + name, zone,
                            [&](const JournalLine& line) { takeLine(line, now, read); });
    }
    return read;
}

// Whether a vantrel runs in the working directory now: its lock is held.
bool vantrelRunning() {
    // Without a lock file nothing is running, and no attempt to take the lock is made.
    const auto status = statFollowing("vantrel.lock");
    if (!status) {
        return false;
    }
    auto lock = InstanceLock::tryTake("vantrel.lock");
    // Getting the lock shows that no other process has it. If the attempt itself ends in an error,
    // the answer is no.
    return lock && !lock->held();
}

std::string timeText(Instant instant, const Zone& zone) {
    std::string text;
    appendJournalTime(text, instant, zone);
    // The table shows whole seconds; JSON keeps the journal's text.
    return text;
}

std::string shortTime(Instant instant, const Zone& zone) {
    std::string text;
    appendCivilTime(text, civilInZone(zone, instant.seconds), '-');
    return text;
}

std::string outcomeText(const JournalLine& end) {
    std::string text(outcomeName(end.outcome));
    // Only a code other than 0 is added, so exit code 3 puts " (3)" after the outcome's name.
    if (end.exitCode && *end.exitCode != 0) {
        text += " (" + std::to_string(*end.exitCode) + ")";
    }
    return text;
}

// One configured entry as both reports show it. For a refused entry only label, expression and
// refused are filled in, so the reports must test refused first.
struct Row {
    std::string label;
    std::string expression;
    std::string identity;
    std::optional<Error> refused;
    // Points into the map of JournalRead and owns nothing; null when the files read hold no start
    // or end for this identity.
    const History* history = nullptr;
    bool running = false;
    Instant next = k_noActivation;
};

// Only the value is escaped. The name is written as it is, so it must be a literal that needs no
// escaping, and the caller adds the commas between members.
void addJsonText(std::string& out, std::string_view name, std::string_view text) {
    out += '"';
    out += name;
    out += "\":\"";
    appendJsonEscaped(out, text);
    out += '"';
}

std::string jsonReport(const std::vector<Row>& rows, const Zone& zone, Instant now,
                       std::int64_t unreadable) {
    std::string out = "{\"entries\":[";
    bool first = true;
    for (const Row& row : rows) {
        out += first ? "\n{" : ",\n{";
        first = false;
        addJsonText(out, "entry", row.label);
        out += ',';
        addJsonText(out, "expression", row.expression);
        // A refused entry carries entry, expression and refused and nothing else, so a reader can
        // tell it by the refused member.
        if (row.refused) {
            out += ',';
            addJsonText(out, "refused", row.refused->message());
            out += '}';
            continue;
        }
        out += ',';
        addJsonText(out, "task", row.identity);
        const History* h = row.history;
        // The times, the outcome and the next activation are left out when unknown, whereas
        // never_ran, failures_24h and running are present for every accepted entry.
        if (h != nullptr && h->hasStart) {
            out += ',';
            addJsonText(out, "last_scheduled", timeText(h->lastStart.scheduled, zone));
            out += ',';
            addJsonText(out, "last_started", timeText(h->lastStart.started, zone));
        }
        if (h != nullptr && h->hasEnd) {
            out += ',';
            addJsonText(out, "outcome", outcomeName(h->lastEnd.outcome));
            out += ",\"exit_code\":";
            // Null stands for an end line that has no exit code, which is not the same as exit
            // code 0.
            out += h->lastEnd.exitCode ? std::to_string(*h->lastEnd.exitCode) : "null";
            out += ",\"duration_ms\":" + std::to_string(h->lastEnd.durationMs);
        }
        out += ",\"never_ran\":";
        out += h == nullptr ? "true" : "false";
        out += ",\"failures_24h\":" + std::to_string(h == nullptr ? 0 : h->failuresLastDay);
        out += ",\"running\":";
        out += row.running ? "true" : "false";
        if (!isNone(row.next)) {
            out += ',';
            addJsonText(out, "next", timeText(row.next, zone));
            // Whole seconds are subtracted without their fractions: from 10.9 to 12.0 gives 2.
            out += ",\"left_s\":" + std::to_string(row.next.seconds - now.seconds);
        }
        out += '}';
    }
    out += "\n],\"unreadable_lines\":" + std::to_string(unreadable) + "}\n";
    return out;
}

std::string tableReport(const std::vector<Row>& rows, const Zone& zone, Instant now,
                        bool eastAsian) {
    using Cell = TaskTable::Cell;
    std::vector<WideRow> table;
    // The order of these headings fixes the meaning of the cell numbers below, so a new column has
    // to be added in both places and k_wideColumns has to allow for it.
    table.push_back(WideRow{{{"任务 entry"},
                             {"表达式 expression"},
                             {"上次计划 scheduled"},
                             {"上次开始 started"},
                             {"结果 outcome"},
                             {"耗时 duration"},
                             {"24小时失败 failures"},
                             {"运行中 running"},
                             {"下次 next"},
                             {"剩余 left"}}});
    for (const Row& row : rows) {
        WideRow cells;
        cells[0] = Cell{row.label};
        cells[1] = Cell{row.expression};
        const History* h = row.history;
        if (row.refused) {
            // The reason takes the third column and the rest are filled with dashes, so that the
            // row has all its cells.
            cells[2] = Cell{"refused: " + row.refused->message()};
            for (std::size_t i = 3; i < k_wideColumns; ++i) {
                cells[i] = Cell{"-"};
            }
            table.push_back(std::move(cells));
            continue;
        }
        cells[2] = Cell{h != nullptr && h->hasStart ? shortTime(h->lastStart.scheduled, zone)
                                                    : std::string("never ran")};
        cells[3] = Cell{h != nullptr && h->hasStart ? shortTime(h->lastStart.started, zone) : "-"};
        cells[4] = Cell{h != nullptr && h->hasEnd ? outcomeText(h->lastEnd) : "-"};
        // durationText takes nanoseconds: 1500 ms are passed as 1,500,000,000. The time left below
        // is scaled from seconds for the same reason.
        cells[5] =
            Cell{h != nullptr && h->hasEnd ? durationText(h->lastEnd.durationMs * 1'000'000) : "-",
                 TaskTable::Alignment::Right};
        cells[6] = Cell{std::to_string(h == nullptr ? 0 : h->failuresLastDay),
                        TaskTable::Alignment::Right};
        cells[7] = Cell{row.running ? "yes" : "no"};
        cells[8] = Cell{isNone(row.next) ? "none" : shortTime(row.next, zone)};
        cells[9] = Cell{isNone(row.next)
                            ? "-"
                            : durationText((row.next.seconds - now.seconds) * k_nanosPerSecond),
                        TaskTable::Alignment::Right};
        table.push_back(std::move(cells));
    }
    return renderWideTable(table, eastAsian) + "\n";
}

} // namespace

std::string_view statusCommandUsage() {
    return k_usage;
}

int runStatusCommand(std::span<const std::string_view> arguments, const Zone& local) {
    Options options;
    if (const auto problem = readOptions(arguments, options)) {
        return usageError(*problem);
    }
    RealSystem system;
    // Taken once, so that the choice of journal files, the 24-hour window, the next activations
    // and the time left all refer to the same instant.
    const Instant now = system.wallNow();

    Expected<ConfigFile> file = loadConfigFile(searchDirectory(local));
    if (!file) {
        writeStderr(file.error().message() + "\n");
        return 2;
    }
    ConfigStore store;
    store.setTree(std::move(file->tree));
    const AppSettings settings = readAppSettings(store);
    const ExpressionParser parser(settings.expressionForm);

    const JournalRead journal = readJournal(journalFiles(options.days, now, local), local, now);
    // Asked once for all rows. A start without an end is shown as running only while a vantrel
    // holds the lock; otherwise the run was cut off.
    const bool live = vantrelRunning();

    std::vector<Row> rows;
    // Counts the accepted entries seen so far with the same expression and command, which gives
    // equal entries separate identities.
    std::map<std::pair<std::string, std::string>, int> ranks;
    bool lastFailed = false;
    for (const CrontabCmdList& entry : store.loadTaskEntries()) {
        Row row;
        row.expression = entry.Crontab;
        row.label = entry.Cmd;
        const Expected<RunControls> controls = readRunControls(entry, settings.run);
        // Wrong controls pass their error on in place of a schedule, so one test below covers both
        // reasons for refusal, and controls holds a value after it.
        Expected<std::unique_ptr<const Schedule>> schedule =
            controls ? parser.parse(entry.Crontab)
                     : Expected<std::unique_ptr<const Schedule>>(controls.error());
        if (!schedule) {
            row.refused = schedule.error();
            rows.push_back(std::move(row));
            continue;
        }
        if (!controls->name.empty()) {
            row.label = controls->name;
        }
        // The counter starts at 0, so two equal entries get ranks 0 and 1. An entry with a name
        // moves it on as well, although its name alone is its identity.
        const int rank = ranks[{entry.Crontab, entry.Cmd}]++;
        row.identity =
            controls->name.empty() ? entryIdentity(entry.Crontab, entry.Cmd, rank) : controls->name;
        if (const auto found = journal.histories.find(row.identity);
            found != journal.histories.end()) {
            row.history = &found->second;
            row.running = live && found->second.hasStart && !found->second.lastStartEnded;
            // Only the latest end of each entry matters here: a task that failed earlier but has
            // since succeeded does not make the exit status 1. Refused entries do not affect it
            // either.
            lastFailed = lastFailed || (found->second.hasEnd && isFailure(found->second.lastEnd));
        }
        row.next = (*schedule)->next(now, local);
        rows.push_back(std::move(row));
    }

    BufferedOutput out;
    // The table's widths as vantrel measures them.
    out.add(options.json ? jsonReport(rows, local, now, journal.unreadable)
                         : tableReport(rows, local, now, readEastAsianMode()));
    // Written out now, so that the report comes before the note on standard error and not after it
    // at destruction.
    out.flush();
    // The JSON report carries this number itself as unreadable_lines.
    if (journal.unreadable != 0 && !options.json) {
        writeStderr(std::to_string(journal.unreadable) + " unreadable journal lines skipped\n");
    }
    return lastFailed ? 1 : 0;
}
