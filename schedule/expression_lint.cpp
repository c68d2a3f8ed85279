/*
 * Collects warnings about an expression without deciding whether it is valid. The whole text is
 * first checked for a leading blank, then a time zone prefix is taken off and its name inspected,
 * and what is left goes either to the interval check or, word by word, to the field checks, which
 * split each field at commas and look at its elements. The checks append to one list, so its order
 * follows theirs. When nothing follows the zone name or the number of fields is wrong, the pass
 * ends early with what it has gathered.
 */
#include "schedule/expression_lint.hpp"

#include <algorithm>
#include <array>

#include "base/white_space.hpp"
#include "schedule/duration_reader.hpp"

namespace {

// In the order of the six-field form.
constexpr std::array<std::string_view, 6> k_fieldNames = {
    "second", "minute", "hour", "day-of-month", "month", "day-of-week",
};

constexpr std::int64_t k_second = 1'000'000'000;

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isSeparator(char c) {
    return c == '-' || c == '/';
}

// text with the "+" dropped from every number that the parser reads with its sign ignored; the
// same text when there is none.
std::string withoutSigns(std::string_view text) {
    std::string reading;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A sign is dropped only at the start of a number, that is at the start of the text or
        // after "-" or "/": "+5-+10/+2" becomes "5-10/2", while a "+" elsewhere or without a digit
        // after it stays.
        const bool pieceStart = i == 0 || isSeparator(text[i - 1]);
        if (pieceStart && text[i] == '+' && i + 1 < text.size() && isDigit(text[i + 1])) {
            continue;
        }
        reading.push_back(text[i]);
    }
    return reading;
}

void checkElement(std::string_view element, std::string_view field,
                  std::vector<std::string>& warnings) {
    const std::string prefix = std::string(field) + " field: " + quoted(element);
    const std::size_t slash = element.find('/');
    const std::string_view range = element.substr(0, slash);
    // The step keeps its slash, so it can be joined to the "*" or "?" again for the reading shown
    // to the user.
    const std::string_view step = slash == std::string_view::npos ? "" : element.substr(slash);
    const std::size_t hyphen = range.find('-');
    const std::string_view first = range.substr(0, hyphen);
    // The parser looks no further than "*" or "?" before a hyphen.
    const bool starRange = (first == "*" || first == "?") && hyphen != std::string_view::npos;
    if (starRange) {
        warnings.push_back(prefix + " reads as " + quoted(std::string(first) + withoutSigns(step)) +
                           " (what follows " + quoted(std::string(first) + "-") + " is ignored)");
    }
    // What follows "*-" is not read, so only the step's sign counts there.
    const std::string_view read = starRange ? step : element;
    const std::string readUnsigned = withoutSigns(read);
    if (readUnsigned != read) {
        const std::string reading = starRange ? std::string(first) + readUnsigned : readUnsigned;
        warnings.push_back(prefix + " reads as " + quoted(reading) + " (a sign is ignored)");
    }
}

void checkField(std::string_view text, std::string_view field, std::vector<std::string>& warnings) {
    // A field of commas alone, such as ",,", yields an empty set in the parser and is not refused
    // there.
    if (text.find_first_not_of(',') == std::string_view::npos) {
        warnings.push_back(std::string(field) + " field: " + quoted(text) +
                           " holds no value, so the entry never runs");
        return;
    }
    std::vector<std::string_view> elements;
    bool emptyElement = false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // Without a further comma the count is huge and substr cuts it at the end of the text, so
        // the last element needs no special case.
        const std::string_view element = text.substr(start, comma - start);
        if (element.empty()) {
            emptyElement = true;
        } else {
            elements.push_back(element);
        }
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    if (emptyElement) {
        warnings.push_back(std::string(field) + " field: " + quoted(text) +
                           " has an empty element, which is skipped");
    }
    for (const std::string_view element : elements) {
        checkElement(element, field, warnings);
    }
}

void checkInterval(std::string_view descriptor, std::vector<std::string>& warnings) {
    const Expected<std::int64_t> nanos = readDuration(descriptor.substr(k_everyPrefix.size()));
    // A duration that cannot be read is left to the parser, which refuses it with a message.
    if (!nanos || *nanos >= k_second) {
        return;
    }
    warnings.push_back(quoted(descriptor) + " runs every second (" +
                       (*nanos <= 0 ? "a zero or negative duration" : "a duration below 1s") +
                       " counts as 1s)");
}

// A leading blank hides a descriptor or a zone prefix from the parser, which reads fields.
void checkLeadingBlank(std::string_view expression, std::vector<std::string>& warnings) {
    if (expression.empty() || whiteSpaceAt(expression, 0) == 0) {
        return;
    }
    const std::string_view trimmed = trimWhiteSpace(expression);
    for (const std::string_view prefix : k_zonePrefixes) {
        if (trimmed.starts_with(prefix)) {
            warnings.push_back("a blank before " + quoted(prefix) +
                               " makes it a field, not a time zone: remove the blank");
            return;
        }
    }
    if (trimmed.starts_with("@")) {
        std::string_view word;
        // forEachWord visits every word, so the callback keeps the first and passes over the rest.
        forEachWord(trimmed, [&](std::string_view piece) {
            if (word.empty()) {
                word = piece;
            }
        });
        warnings.push_back("a blank before " + quoted(word) +
                           " makes it a field, not a descriptor: remove the blank");
    }
}

} // namespace

std::vector<std::string> expressionWarnings(std::string_view expression,
                                            ExpressionParser::Form form) {
    std::vector<std::string> warnings;
    // This needs the untrimmed expression, since the blank it looks for is gone once the text is
    // trimmed.
    checkLeadingBlank(expression, warnings);
    std::string_view rest = expression;
    for (const std::string_view prefix : k_zonePrefixes) {
        if (!expression.starts_with(prefix)) {
            continue;
        }
        const std::size_t blank = expression.find(' ');
        const std::string_view name = expression.substr(prefix.size(), blank - prefix.size());
        for (const std::string_view odd : {"//", ".."}) {
            if (name.find(odd) != std::string_view::npos) {
                warnings.push_back("zone name " + quoted(name) + " holds " + quoted(odd) +
                                   " (zone names read like Asia/Shanghai)");
            }
        }
        if (blank == std::string_view::npos) {
            return warnings;
        }
        rest = trimWhiteSpace(expression.substr(blank + 1));
        break;
    }
    // Has to come before the general "@" test, which would return without checking the interval.
    if (rest.starts_with(k_everyPrefix)) {
        checkInterval(rest, warnings);
        return warnings;
    }
    if (rest.starts_with("@")) {
        return warnings;
    }
    std::vector<std::string_view> fields;
    forEachWord(rest, [&](std::string_view piece) { fields.push_back(piece); });
    const std::size_t expected = form == ExpressionParser::Form::SixField ? 6 : 5;
    // With the wrong number of words the names could not be matched to the fields, and the parser
    // refuses such an expression anyway.
    if (fields.size() != expected) {
        return warnings;
    }
    // Five fields skip the name "second": 6 - 5 = 1, so the first word is reported as the minute.
    const std::size_t skipped = k_fieldNames.size() - expected;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        checkField(fields[i], k_fieldNames[i + skipped], warnings);
    }
    return warnings;
}
