// Log records from arbitrary operands: every line must be one valid UTF-8, valid JSON object
// {"level","msg","time"} whose message decodes to the joined operands (invalid bytes as U+FFFD),
// and escaping a text in pieces must equal escaping it whole.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.hpp"
#include "logging/json_escape.hpp"
#include "logging/logger.hpp"
#include "time/civil_time.hpp"

namespace {

// Reads `"key":` followed by a strict JSON string; the decoded string or nullopt.
std::optional<std::string> readMember(std::string_view line, std::size_t& pos,
                                      std::string_view key) {
    // The key is read through a copy, so pos stays put when the name or the colon does not match.
    // Once they match, pos moves past the colon and then past the value. No blank is accepted
    // around the colon.
    std::size_t keyPos = pos;
    const auto name = fuzz::readJsonString(line, keyPos);
    if (!name || *name != key || keyPos >= line.size() || line[keyPos] != ':') {
        return std::nullopt;
    }
    pos = keyPos + 1;
    return fuzz::readJsonString(line, pos);
}

// Builds one record from fuzz data, works out the expected message independently, then walks the
// line from brace to brace. pos carries the place reached from one member to the next, so the
// checks must stay in the order level, msg, time.
void checkRecord(FuzzedDataProvider& data) {
    const auto level = static_cast<LogLevel>(data.ConsumeIntegralInRange<unsigned>(0, 8));
    const auto join = data.ConsumeBool() ? JsonRecordFormatter::Join::BlankBetweenAll
                                         : JsonRecordFormatter::Join::BlankBetweenErrors;
    const CivilTime time =
        civilFromSeconds(data.ConsumeIntegralInRange<std::int64_t>(-62135596800, 253402300799));

    std::vector<std::string> texts;
    std::vector<bool> isError;
    const std::size_t count = data.ConsumeIntegralInRange<std::size_t>(0, 4);
    for (std::size_t i = 0; i < count; ++i) {
        isError.push_back(data.ConsumeBool());
        texts.push_back(data.ConsumeRandomLengthString(256));
    }
    // Error operands show their message; the vector never reallocates once filled.
    std::vector<Error> errors;
    errors.reserve(count);
    for (const std::string& text : texts) {
        // Every text gets an Error, even one logged as plain text, so that errors[i] and texts[i]
        // belong to the same operand.
        errors.emplace_back(text);
    }
    const auto operand = [&](std::size_t i) {
        return isError[i] ? LogOperand(errors[i]) : LogOperand(std::string_view(texts[i]));
    };

    std::string line;
    const JsonRecordFormatter formatter;
    // The length of a braced list is fixed in the source, so each count needs its own call; count
    // is at most 4, which makes the default case exactly four operands.
    switch (count) {
    case 0:
        formatter.appendRecord(line, level, {}, join, time);
        break;
    case 1:
        formatter.appendRecord(line, level, {operand(0)}, join, time);
        break;
    case 2:
        formatter.appendRecord(line, level, {operand(0), operand(1)}, join, time);
        break;
    case 3:
        formatter.appendRecord(line, level, {operand(0), operand(1), operand(2)}, join, time);
        break;
    default:
        formatter.appendRecord(line, level, {operand(0), operand(1), operand(2), operand(3)}, join,
                               time);
        break;
    }

    // The expected message. For a plain "a" followed by errors "b" and "c", BlankBetweenAll gives
    // "a b c" and BlankBetweenErrors gives "ab c", since only the last two neighbours are both
    // errors.
    std::string joined;
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0 && (join == JsonRecordFormatter::Join::BlankBetweenAll ||
                       (isError[i - 1] && isError[i]))) {
            joined.push_back(' ');
        }
        joined.append(texts[i]);
    }

    FUZZ_REQUIRE(fuzz::isValidUtf8(line));
    FUZZ_REQUIRE(!line.empty() && line.back() == '\n');
    // The first line feed must be the last character, so a line feed in an operand cannot split
    // the record.
    FUZZ_REQUIRE(line.find('\n') == line.size() - 1);
    std::size_t pos = 0;
    // FUZZ_REQUIRE evaluates its condition once in every build, so the increment inside it is
    // reliable.
    FUZZ_REQUIRE(line[pos++] == '{');
    const auto levelText = readMember(line, pos, "level");
    FUZZ_REQUIRE(levelText && *levelText == levelName(level));
    FUZZ_REQUIRE(line[pos++] == ',');
    const auto message = readMember(line, pos, "msg");
    // Invalid bytes are replaced after joining, so a character split across operands counts as
    // whole when no blank separates them: "\xE2\x82" followed by "\xAC" must decode to one euro
    // sign, not to three U+FFFD.
    FUZZ_REQUIRE(message && *message == fuzz::replaceInvalidUtf8(joined));
    FUZZ_REQUIRE(line[pos++] == ',');
    const auto timeText = readMember(line, pos, "time");
    char expectedTime[32];
    std::snprintf(expectedTime, sizeof expectedTime, "%04lld-%02d-%02d %02d:%02d:%02d",
                  static_cast<long long>(time.year), time.month, time.day, time.hour, time.minute,
                  time.second);
    FUZZ_REQUIRE(timeText && *timeText == expectedTime);
    // Nothing may follow the time member except the closing brace and the line feed.
    FUZZ_REQUIRE(line.substr(pos) == "}\n");
}

// Escapes one text whole and again in pieces of fuzzed length, which may be empty or end inside a
// UTF-8 sequence; both results must match byte for byte.
void checkPieces(FuzzedDataProvider& data) {
    const std::string text = data.ConsumeRandomLengthString(512);
    std::string whole;
    appendJsonEscaped(whole, text);
    std::string pieced;
    JsonStringEscaper escaper(pieced);
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = data.ConsumeIntegralInRange<std::size_t>(0, text.size() - pos);
        escaper.append(std::string_view(text).substr(pos, length));
        pos += length;
        // With no data left, ConsumeIntegralInRange returns its minimum, 0, and the loop would
        // never advance; the rest of the text therefore goes in as one last piece.
        if (data.remaining_bytes() == 0 && pos < text.size()) {
            escaper.append(std::string_view(text).substr(pos));
            pos = text.size();
        }
    }
    escaper.finish();
    FUZZ_REQUIRE(pieced == whole);

    const std::string quoted = "\"" + whole + "\"";
    std::size_t pos = 0;
    const auto decoded = fuzz::readJsonString(quoted, pos);
    // Reaching the end of quoted shows that no bare quote in the escaped text closed the string
    // early.
    FUZZ_REQUIRE(decoded && pos == quoted.size());
    FUZZ_REQUIRE(*decoded == fuzz::replaceInvalidUtf8(text));
    // Safe to embed in HTML and JavaScript: none of these appear raw.
    for (std::string_view raw : {"<", ">", "&", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
        FUZZ_REQUIRE(whole.find(raw) == std::string::npos);
    }
}

} // namespace

// The first value drawn picks the check, so one corpus exercises both the formatter and the
// piecewise escaper.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    if (data.ConsumeBool()) {
        checkRecord(data);
    } else {
        checkPieces(data);
    }
    return 0;
}
