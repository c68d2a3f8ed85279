/*
 * Checks the optional settings of one task entry and turns them into RunControls. readRunControls
 * first refuses entries and command texts that cannot be run, then passes each setting that is
 * present to its reader. The first refusal is returned, so an entry with several faults reports
 * one at a time. A setting that is absent keeps the default from RunControls. The readers build
 * messages that name the setting, and missedText gives the words readMissed accepts.
 */
#include "app/run_controls.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "app/command_check.hpp"
#include "app/notify_settings.hpp"
#include "base/utf8.hpp"
#include "schedule/duration_reader.hpp"

namespace {

// One second in nanoseconds. The message in readTimeout writes it as "1s" by hand, so the two
// change together.
constexpr std::int64_t k_leastTimeout = 1'000'000'000;

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// An entry value as a message shows it: texts quoted, other values in their JSON form.
std::string shown(const EntryValue& value) {
    return value.kind == EntryValue::Kind::Text ? quoted(value.text) : value.text;
}

Expected<std::int64_t> readTimeout(const EntryValue& value) {
    const std::string prefix = "invalid timeout " + quoted(value.text) + ": ";
    const Expected<std::int64_t> nanos = readDuration(value.text);
    if (!nanos) {
        return Error(prefix + nanos.error().message());
    }
    // Anything else is read as the duration text it would be, so the message says what is wrong.
    if (value.kind != EntryValue::Kind::Text) {
        // Reached when a value that is not a text still reads as a duration; it is refused all the
        // same.
        return Error(prefix + "a duration text such as \"90s\" is expected");
    }
    // Exactly 1s passes, while 999 ms, or 999'000'000, does not. This also keeps out 0, which in
    // RunControls stands for no time limit.
    if (*nanos < k_leastTimeout) {
        return Error(prefix + "below the least time limit of 1s");
    }
    return *nanos;
}

// Counts characters rather than bytes, so a name of 100 two-byte letters fits the limit at 200
// bytes. The loop ends only because each decoding step moves on by at least one byte.
std::size_t codePoints(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += decodeUtf8(text, pos).length) {
        ++count;
    }
    return count;
}

// Does not look for duplicates itself: taken comes with the entry, from whoever compared it with
// the earlier ones. It is tested last, so a name that is malformed as well is reported as
// malformed.
Expected<std::string> readName(const EntryValue& value, bool taken) {
    if (value.kind != EntryValue::Kind::Text) {
        return Error("invalid name " + shown(value) + ": a text is expected");
    }
    if (value.text.empty()) {
        return Error("invalid name \"\": a name must not be empty");
    }
    if (codePoints(value.text) > k_nameLimit) {
        return Error("invalid name: longer than " + std::to_string(k_nameLimit) + " characters");
    }
    if (taken) {
        return Error("duplicate name " + quoted(value.text) + ": an earlier entry has it");
    }
    return value.text;
}

Expected<MissedRuns> readMissed(const EntryValue& value) {
    // The words match exactly, in lower case. Another text or another kind of value falls through
    // to the one refusal below.
    if (value.kind == EntryValue::Kind::Text) {
        if (value.text == "skip") {
            return MissedRuns::Skip;
        }
        if (value.text == "run_once") {
            return MissedRuns::RunOnce;
        }
    }
    return Error("invalid missed value " + shown(value) + ": \"skip\" or \"run_once\" is expected");
}

Expected<std::int64_t> readMissedWithin(const EntryValue& value) {
    const std::string prefix = "invalid missed_within " + quoted(value.text) + ": ";
    if (value.kind != EntryValue::Kind::Text) {
        return Error(prefix + "a duration text such as \"24h\" is expected");
    }
    const Expected<std::int64_t> nanos = readDuration(value.text);
    if (!nanos) {
        return Error(prefix + nanos.error().message());
    }
    // A window of 0s is refused rather than read as no limit; leaving the setting out gives the 24
    // hours of k_defaultMissedWithin.
    if (*nanos <= 0) {
        return Error(prefix + "the window must be longer than 0s");
    }
    return *nanos;
}

} // namespace

std::string_view missedText(MissedRuns missed) {
    return missed == MissedRuns::RunOnce ? "run_once" : "skip";
}

Expected<RunControls> readRunControls(const CrontabCmdList& entry, const RunSettings& run) {
    RunControls controls;
    // NotObjectAt is the item's position from 1, so 0 means that the item was an object.
    if (entry.NotObjectAt != 0) {
        return Error("task entry " + std::to_string(entry.NotObjectAt) + " is not an object");
    }
    if (entry.Cmd.find('\0') != std::string::npos) {
        return Error("command text holds a NUL character (\\u0000)");
    }
    // An item that is not an object has neither: it keeps the parser's "empty spec string".
    if (!entry.Crontab.empty()) {
        if (Expected<void> command = checkCommandText(entry, runsThroughCmd(run)); !command) {
            return command.error();
        }
    }
    if (entry.Timeout) {
        const Expected<std::int64_t> timeout = readTimeout(*entry.Timeout);
        if (!timeout) {
            return timeout.error();
        }
        controls.timeoutNanos = *timeout;
    }
    if (entry.Overlap) {
        if (entry.Overlap->kind != EntryValue::Kind::Bool) {
            return Error("invalid overlap value: " + shown(*entry.Overlap));
        }
        // The kind is known to be Bool here, so the text is the JSON word; a quoted "true" was
        // refused above.
        controls.overlap = entry.Overlap->text == "true";
    }
    if (entry.Name) {
        Expected<std::string> name = readName(*entry.Name, entry.NameTaken);
        if (!name) {
            return name.error();
        }
        controls.name = std::move(*name);
    }
    if (entry.Missed) {
        const Expected<MissedRuns> missed = readMissed(*entry.Missed);
        if (!missed) {
            return missed.error();
        }
        controls.missed = *missed;
    }
    if (entry.MissedWithin) {
        const Expected<std::int64_t> within = readMissedWithin(*entry.MissedWithin);
        if (!within) {
            return within.error();
        }
        controls.missedWithinNanos = *within;
    }
    if (entry.Ping) {
        const std::string refusal = "invalid ping " + shown(*entry.Ping) + ": ";
        if (entry.Ping->kind != EntryValue::Kind::Text) {
            return Error(refusal + "an http:// or https:// URL is expected");
        }
        // Only the verdict counts: the split parts are dropped and the URL is kept as written.
        if (const Expected<NoticeUrl> url = splitNoticeUrl(entry.Ping->text); !url) {
            return Error(refusal + url.error().message());
        }
        controls.ping = entry.Ping->text;
    }
    return controls;
}
