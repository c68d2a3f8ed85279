/*
 * Formats the host's own log lines and, reading a log back, separates them from the program's
 * output. serviceNote writes the stamp, the mark and the text; isNote recognises the same layout,
 * and lastRunOutput uses it to drop those lines and to find the last start. Writer and reader
 * share the mark and the start text, so both sides change together.
 */
#include "platform/service_log.hpp"

#include <cstdio>

namespace {

constexpr std::string_view k_noteMark = " vantrel-service: ";
constexpr std::string_view k_startedText = "started ";
// "YYYY-MM-DD HH:MM:SS"
constexpr std::size_t k_stampLength = 19;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether line is one of the host's own, by its stamp and mark.
bool isNote(std::string_view line) {
    // The length is checked first, so the substr and the index loop below stay within the line.
    if (line.size() < k_stampLength + k_noteMark.size() ||
        line.substr(k_stampLength, k_noteMark.size()) != k_noteMark) {
        return false;
    }
    constexpr std::string_view k_shape = "dddd-dd-dd dd:dd:dd";
    for (std::size_t i = 0; i < k_stampLength; ++i) {
        // Only the shape is compared, not the ranges: a month of 99 still passes.
        if (k_shape[i] == 'd' ? !isDigit(line[i]) : line[i] != k_shape[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string serviceNote(const NoteTime& time, std::string_view text) {
    char stamp[64];
    // The widths pad but do not cut: a five-digit year would give 20 characters, and isNote would
    // no longer recognise the line.
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month,
                  time.day, time.hour, time.minute, time.second);
    std::string line(stamp);
    line += k_noteMark;
    line += text;
    line += '\n';
    return line;
}

std::string startedNote(std::string_view program, unsigned long processId,
                        std::string_view directory) {
    return std::string(k_startedText) + std::string(program) + " (process " +
           std::to_string(processId) + ") in " + std::string(directory);
}

std::string lastRunOutput(std::string_view log) {
    std::string output;
    bool started = false;
    std::size_t pos = 0;
    while (pos < log.size()) {
        std::size_t end = log.find('\n', pos);
        // The line feed stays with its line: "ab\ncd" is read as 0 to 3 and 3 to 5.
        end = end == std::string_view::npos ? log.size() : end + 1;
        const std::string_view line = log.substr(pos, end - pos);
        pos = end;
        if (!isNote(line)) {
            output += line;
        } else if (line.substr(k_stampLength + k_noteMark.size()).starts_with(k_startedText)) {
            // Each start begins a new run: what came before belongs to an earlier one.
            output.clear();
            started = true;
        }
    }
    // Without a start in the log, the collected text cannot be tied to a run, so it is withheld.
    return started ? output : std::string();
}
