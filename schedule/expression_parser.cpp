/*
 * Turns the text of a schedule expression into a Schedule object, or into an Error. A time zone
 * prefix is read and removed first; the rest is either a descriptor beginning with "@" or a list
 * of fields whose number depends on the form. Each field becomes a 64-bit set with one bit per
 * permitted value, made by uniting the sets of its comma-separated elements. Pieces are passed
 * between the steps as views into the caller's text, so they must not outlive the call; a field
 * schedule gets the sets, the zone and a flag for repetition within the day.
 */
#include "schedule/expression_parser.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "base/lowercase.hpp"
#include "base/white_space.hpp"
#include "schedule/duration_reader.hpp"
#include "schedule/field_schedule.hpp"
#include "schedule/interval_schedule.hpp"
#include "schedule/number_reader.hpp"

namespace {

using Sets = FieldSchedule::Sets;
// Added to a set, beside the value bits, when an element is a star or question mark without a step
// above 1, so that "*" can be told from a list that names every value.
constexpr std::uint64_t k_star = FieldSchedule::k_starMark;

constexpr std::string_view k_monthNames[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                             "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::string_view k_dayNames[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

// The limits do more than check: they are the range that "*" stands for, and the maximum is the
// end of an element such as "5/15".
struct FieldBounds {
    int minimum;
    int maximum;
    std::span<const std::string_view> names; // names[i] has the value firstNameValue + i
    int firstNameValue;
};

// In the order the fields are written in the six-field form and parsed.
constexpr std::array<FieldBounds, FieldSchedule::k_fieldCount> k_fields = {{
    {0, 59, {}, 0},           // second
    {0, 59, {}, 0},           // minute
    {0, 23, {}, 0},           // hour
    {1, 31, {}, 0},           // day of month
    {1, 12, k_monthNames, 1}, // month
    {0, 6, k_dayNames, 0},    // day of week
}};

// Both ends are included and must lie within 0..63: bits(1, 12) is 0x1FFE.
constexpr std::uint64_t bits(int first, int last) {
    std::uint64_t set = 0;
    for (int value = first; value <= last; ++value) {
        set |= std::uint64_t{1} << value;
    }
    return set;
}

constexpr std::uint64_t k_zero = bits(0, 0);
constexpr std::uint64_t k_first = bits(1, 1);
constexpr std::uint64_t k_anyHour = bits(0, 23) | k_star;
constexpr std::uint64_t k_anyDay = bits(1, 31) | k_star;
constexpr std::uint64_t k_anyMonth = bits(1, 12) | k_star;
constexpr std::uint64_t k_anyWeekday = bits(0, 6) | k_star;

struct Descriptor {
    std::string_view text;
    Sets sets; // second, minute, hour, day of month, month, day of week
};

// Ready-made sets holding what the written fields would parse to: "@weekly" equals "0 0 0 * * 0",
// midnight on Sunday. The star mark belongs in them, as parseDescriptor tests it in the hour set.
constexpr Descriptor k_descriptors[] = {
    {"@yearly", {k_zero, k_zero, k_zero, k_first, k_first, k_anyWeekday}},
    {"@annually", {k_zero, k_zero, k_zero, k_first, k_first, k_anyWeekday}},
    {"@monthly", {k_zero, k_zero, k_zero, k_first, k_anyMonth, k_anyWeekday}},
    {"@weekly", {k_zero, k_zero, k_zero, k_anyDay, k_anyMonth, k_zero}},
    {"@daily", {k_zero, k_zero, k_zero, k_anyDay, k_anyMonth, k_anyWeekday}},
    {"@midnight", {k_zero, k_zero, k_zero, k_anyDay, k_anyMonth, k_anyWeekday}},
    {"@hourly", {k_zero, k_zero, k_anyHour, k_anyDay, k_anyMonth, k_anyWeekday}},
};

// The pieces of a text split at runs of white space: the first few kept, all counted.
struct Fields {
    static constexpr std::size_t k_kept = 6;
    std::array<std::string_view, k_kept> kept;
    std::size_t count = 0;
    std::string_view first() const { return kept[0]; }
    std::string_view last;
};

Fields splitFields(std::string_view text) {
    Fields fields;
    forEachWord(text, [&](std::string_view piece) {
        // Words past the sixth are counted but not kept, so the number in the error message is
        // right however long the text is.
        if (fields.count < Fields::k_kept) {
            fields.kept[fields.count] = piece;
        }
        ++fields.count;
        fields.last = piece;
    });
    return fields;
}

// Elements are a few bytes long: a plain loop beats a call into the C library's memchr.
std::size_t findChar(std::string_view text, char wanted, std::size_t from = 0) {
    for (std::size_t pos = from; pos < text.size(); ++pos) {
        if (text[pos] == wanted) {
            return pos;
        }
    }
    return std::string_view::npos;
}

// A text split at a separator: the first two pieces and the number of pieces.
struct Split {
    std::string_view first;
    std::string_view second;
    std::size_t count = 1;
};

// Without the separator the whole text is the first piece and the count stays 1. Splitting "1-5-9"
// at "-" gives "1", "5" and a count of 3; the third piece itself is not kept.
Split splitAt(std::string_view text, char separator) {
    Split split;
    const std::size_t at = findChar(text, separator);
    if (at == std::string_view::npos) {
        split.first = text;
        return split;
    }
    split.first = text.substr(0, at);
    const std::string_view rest = text.substr(at + 1);
    const std::size_t next = findChar(rest, separator);
    split.second = rest.substr(0, next);
    split.count = 2;
    for (std::size_t pos = next; pos != std::string_view::npos;
         pos = findChar(rest, separator, pos + 1)) {
        ++split.count;
    }
    return split;
}

std::string joinFields(std::string_view text) {
    std::string list = "[";
    bool first = true;
    forEachWord(text, [&](std::string_view piece) {
        if (!first) {
            list.push_back(' ');
        }
        first = false;
        list.append(piece);
    });
    list.push_back(']');
    return list;
}

// Whether text, lower-cased, equals name (a lower-case ASCII name).
bool sameName(std::string_view text, std::string_view name) {
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Only text with a byte outside ASCII needs a lower-cased copy. The rest is compared in place,
    // where the equal sizes tested first keep std::equal from reading past the end of name.
    if (!ascii) {
        return lowercaseUtf8(text) == name;
    }
    return text.size() == name.size() &&
           std::equal(text.begin(), text.end(), name.begin(),
                      [](char written, char lower) { return asciiLower(written) == lower; });
}

Expected<std::int64_t> readNumber(std::string_view text) {
    const Expected<std::int32_t> number = readInt32(text);
    if (!number) {
        return Error("failed to parse int from " + std::string(text) + ": " +
                     number.error().message());
    }
    if (*number < 0) {
        return Error("negative number (" + std::to_string(*number) +
                     ") not allowed: " + std::string(text));
    }
    // Widened to 64 bits so that adding a step near 2^31 to a value in parseElement cannot
    // overflow.
    return std::int64_t{*number};
}

Expected<std::int64_t> readNumberOrName(std::string_view text, const FieldBounds& field) {
    if (!field.names.empty()) {
        // Names are tried first, as whole words: "mon" gives 1 as a weekday and "jan" 1 as a
        // month. An unknown name falls through to readNumber and fails with its message.
        for (std::size_t i = 0; i < field.names.size(); ++i) {
            if (sameName(text, field.names[i])) {
                return std::int64_t{field.firstNameValue + static_cast<int>(i)};
            }
        }
    }
    return readNumber(text);
}

Expected<std::uint64_t> parseElement(std::string_view element, const FieldBounds& field) {
    // The slash is split off first, so "10-30/10" gives the range "10-30" and the step "10"; as a
    // minute that yields 10, 20 and 30.
    const Split slashPieces = splitAt(element, '/');
    const Split hyphenPieces = splitAt(slashPieces.first, '-');
    std::int64_t start = field.minimum;
    std::int64_t end = field.maximum;
    std::uint64_t star = 0;
    // A star keeps the field's full range, and a hyphen after it is not looked at.
    if (hyphenPieces.first == "*" || hyphenPieces.first == "?") {
        star = k_star;
    } else {
        const Expected<std::int64_t> first = readNumberOrName(hyphenPieces.first, field);
        if (!first) {
            return first.error();
        }
        start = *first;
        end = start;
        if (hyphenPieces.count == 2) {
            const Expected<std::int64_t> last = readNumberOrName(hyphenPieces.second, field);
            if (!last) {
                return last.error();
            }
            end = *last;
        } else if (hyphenPieces.count > 2) {
            return Error("too many hyphens: " + std::string(element));
        }
    }
    std::int64_t step = 1;
    if (slashPieces.count == 2) {
        const Expected<std::int64_t> written = readNumber(slashPieces.second);
        if (!written) {
            return written.error();
        }
        step = *written;
        // A single start with a step runs to the field's maximum: minute "5/15" gives 5, 20, 35
        // and 50. With a range the written end stays.
        if (hyphenPieces.count == 1) {
            end = field.maximum;
        }
        if (step > 1) {
            star = 0;
        }
    } else if (slashPieces.count > 2) {
        return Error("too many slashes: " + std::string(element));
    }
    const std::string_view text = element;
    // Start and end are checked before any shift uses them, as the field's limits also bound the
    // shift counts. A range does not wrap round: "fri-mon" is 5 to 1 and is refused.
    if (start < field.minimum) {
        return Error("beginning of range (" + std::to_string(start) + ") below minimum (" +
                     std::to_string(field.minimum) + "): " + std::string(text));
    }
    if (end > field.maximum) {
        return Error("end of range (" + std::to_string(end) + ") above maximum (" +
                     std::to_string(field.maximum) + "): " + std::string(text));
    }
    if (start > end) {
        return Error("beginning of range (" + std::to_string(start) + ") beyond end of range (" +
                     std::to_string(end) + "): " + std::string(text));
    }
    // A step of 0 would keep the loop below from ending.
    if (step == 0) {
        return Error("step of range should be a positive number: " + std::string(text));
    }
    // For 1 to 5 the first mask holds bits 0..5 and the second bits 1 and up, which leaves 0x3E.
    if (step == 1) {
        // Values lie within 0..59 here, so the shifts stay inside the 64-bit set.
        return star | ((~std::uint64_t{0} >> (63 - end)) & (~std::uint64_t{0} << start));
    }
    std::uint64_t set = star;
    for (std::int64_t value = start; value <= end; value += step) {
        set |= std::uint64_t{1} << value;
    }
    return set;
}

Expected<std::uint64_t> parseField(std::string_view text, const FieldBounds& field) {
    std::uint64_t set = 0;
    std::size_t start = 0;
    // The last element ends at the size of the text, which puts start one beyond it and ends the
    // loop. Empty elements add nothing, so "," gives an empty set rather than an error.
    while (start <= text.size()) {
        const std::size_t comma = std::min(findChar(text, ',', start), text.size());
        const std::string_view element = text.substr(start, comma - start);
        start = comma + 1;
        if (element.empty()) {
            continue;
        }
        const Expected<std::uint64_t> elementSet = parseElement(element, field);
        if (!elementSet) {
            return elementSet.error();
        }
        set |= *elementSet;
    }
    return set;
}

Expected<std::unique_ptr<const Schedule>> parseDescriptor(std::string_view text,
                                                          std::shared_ptr<const Zone> zone) {
    if (text.starts_with(k_everyPrefix)) {
        const Expected<std::int64_t> nanos = readDuration(text.substr(k_everyPrefix.size()));
        if (!nanos) {
            return Error("failed to parse duration " + std::string(text) + ": " +
                         nanos.error().message());
        }
        // The division drops the fraction: "1.5s" becomes 1 second. A result below 1, from
        // "500ms", zero or a negative duration, is raised to 1.
        const std::int64_t seconds = *nanos / 1'000'000'000;
        return std::unique_ptr<const Schedule>(
            std::make_unique<IntervalSchedule>(seconds < 1 ? 1 : seconds));
    }
    for (const Descriptor& descriptor : k_descriptors) {
        if (descriptor.text == text) {
            const bool hourly = (descriptor.sets[FieldSchedule::Hour] & k_star) != 0;
            return std::unique_ptr<const Schedule>(
                std::make_unique<FieldSchedule>(descriptor.sets, std::move(zone), hourly));
        }
    }
    return Error("unrecognized descriptor: " + std::string(text));
}

} // namespace

Expected<std::unique_ptr<const Schedule>>
ExpressionParser::parse(std::string_view expression) const {
    if (expression.empty()) {
        return Error("empty spec string");
    }
    std::string_view rest = expression;
    std::shared_ptr<const Zone> zone; // the local zone unless a prefix names another
    for (const std::string_view prefix : k_zonePrefixes) {
        if (!expression.starts_with(prefix)) {
            continue;
        }
        // A plain space ends the zone name; other white space would become part of it.
        const std::size_t blank = expression.find(' ');
        if (blank == std::string_view::npos) {
            return Error("missing schedule after the time zone prefix: " + std::string(expression));
        }
        const std::string_view name = expression.substr(prefix.size(), blank - prefix.size());
        Expected<std::shared_ptr<const Zone>> found = loadZone(name);
        if (!found) {
            return Error("provided bad location " + std::string(name) + ": " +
                         found.error().message());
        }
        // "Local" is looked up like any other name, but zone stays null for it, the same as
        // without a prefix.
        if (name != "Local") {
            zone = std::move(*found);
        }
        rest = trimWhiteSpace(expression.substr(blank + 1));
        break;
    }
    if (rest.starts_with("@")) {
        return parseDescriptor(rest, std::move(zone));
    }
    const Fields fields = splitFields(rest);
    const std::size_t expected = m_form == Form::SixField ? 6 : 5;
    // Passing this check also guarantees that each kept entry read below was filled.
    if (fields.count != expected) {
        return Error("expected exactly " + std::to_string(expected) + " fields, found " +
                     std::to_string(fields.count) + ": " + joinFields(rest));
    }
    // The five-field form never writes the second: it is always 0.
    const std::size_t skipped = k_fields.size() - expected;
    Sets sets{};
    bool repeatsWithinDay = false;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        // With five fields skipped is 1, so the second is parsed from "0" and the minute takes the
        // first word.
        const std::string_view text =
            i < skipped ? std::string_view("0") : fields.kept[i - skipped];
        Expected<std::uint64_t> set = parseField(text, k_fields[i]);
        if (!set) {
            return set.error();
        }
        sets[i] = *set;
        if (i <= FieldSchedule::Hour && text.find_first_of("*?/") != std::string_view::npos) {
            repeatsWithinDay = true;
        }
    }
    return std::unique_ptr<const Schedule>(
        std::make_unique<FieldSchedule>(sets, std::move(zone), repeatsWithinDay));
}
