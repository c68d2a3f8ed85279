#include "schedule/expression_parser.hpp"

#include <array>
#include <span>
#include <string>
#include <vector>

#include "core/lowercase.hpp"
#include "core/utf8.hpp"
#include "schedule/duration_reader.hpp"
#include "schedule/field_schedule.hpp"
#include "schedule/interval_schedule.hpp"
#include "schedule/number_reader.hpp"

namespace {

using Sets = FieldSchedule::Sets;
constexpr std::uint64_t k_star = FieldSchedule::k_starMark;

constexpr std::string_view k_monthNames[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                             "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::string_view k_dayNames[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

struct FieldBounds {
    int minimum;
    int maximum;
    std::span<const std::string_view> names; // names[i] has the value firstNameValue + i
    int firstNameValue;
};

// In the order the fields are written in the six-field form and parsed.
constexpr FieldBounds k_fields[FieldSchedule::k_fieldCount] = {
    {0, 59, {}, 0},          // second
    {0, 59, {}, 0},          // minute
    {0, 23, {}, 0},          // hour
    {1, 31, {}, 0},          // day of month
    {1, 12, k_monthNames, 1}, // month
    {0, 6, k_dayNames, 0},   // day of week
};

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

constexpr Descriptor k_descriptors[] = {
    {"@yearly", {k_zero, k_zero, k_zero, k_first, k_first, k_anyWeekday}},
    {"@annually", {k_zero, k_zero, k_zero, k_first, k_first, k_anyWeekday}},
    {"@monthly", {k_zero, k_zero, k_zero, k_first, k_anyMonth, k_anyWeekday}},
    {"@weekly", {k_zero, k_zero, k_zero, k_anyDay, k_anyMonth, k_zero}},
    {"@daily", {k_zero, k_zero, k_zero, k_anyDay, k_anyMonth, k_anyWeekday}},
    {"@midnight", {k_zero, k_zero, k_zero, k_anyDay, k_anyMonth, k_anyWeekday}},
    {"@hourly", {k_zero, k_zero, k_anyHour, k_anyDay, k_anyMonth, k_anyWeekday}},
};

constexpr std::string_view k_zonePrefixes[] = {"TZ=", "CRON_TZ="};
constexpr std::string_view k_everyPrefix = "@every ";

// Unicode White_Space: fields are separated by runs of these.
constexpr char32_t k_whiteSpace[] = {
    U'\t',     U'\n',     U'\v',     U'\f',     U'\r',     U' ',      U'\u0085', U'\u00A0',
    U'\u1680', U'\u2000', U'\u2001', U'\u2002', U'\u2003', U'\u2004', U'\u2005', U'\u2006',
    U'\u2007', U'\u2008', U'\u2009', U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F',
    U'\u3000',
};

// The length of the white-space character at text[pos], or 0 when there is none.
std::size_t whiteSpaceAt(std::string_view text, std::size_t pos) {
    const DecodedCodePoint decoded = decodeUtf8(text, pos);
    if (!decoded.valid) {
        return 0;
    }
    for (const char32_t space : k_whiteSpace) {
        if (space == decoded.codePoint) {
            return decoded.length;
        }
    }
    return 0;
}

std::vector<std::string_view> splitFields(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    std::size_t start = std::string_view::npos;
    while (pos < text.size()) {
        const std::size_t space = whiteSpaceAt(text, pos);
        if (space != 0) {
            if (start != std::string_view::npos) {
                fields.push_back(text.substr(start, pos - start));
                start = std::string_view::npos;
            }
            pos += space;
        } else {
            if (start == std::string_view::npos) {
                start = pos;
            }
            pos += decodeUtf8(text, pos).length;
        }
    }
    if (start != std::string_view::npos) {
        fields.push_back(text.substr(start));
    }
    return fields;
}

std::string_view trimWhiteSpace(std::string_view text) {
    const std::vector<std::string_view> fields = splitFields(text);
    if (fields.empty()) {
        return {};
    }
    const char* begin = fields.front().data();
    const char* end = fields.back().data() + fields.back().size();
    return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

std::vector<std::string_view> splitAt(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t pos = text.find(separator); pos != std::string_view::npos;
         pos = text.find(separator, start)) {
        pieces.push_back(text.substr(start, pos - start));
        start = pos + 1;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

std::string joinFields(const std::vector<std::string_view>& fields) {
    std::string list = "[";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i != 0) {
            list.push_back(' ');
        }
        list.append(fields[i]);
    }
    list.push_back(']');
    return list;
}

Expected<std::int64_t> readNumber(std::string_view text) {
    const Expected<std::int32_t> number = readInt32(text);
    if (!number) {
        return Error("failed to parse int from " + std::string(text) + ": " +
                     number.error().message());
    }
    if (*number < 0) {
        return Error("negative number (" + std::to_string(*number) + ") not allowed: " +
                     std::string(text));
    }
    return std::int64_t{*number};
}

Expected<std::int64_t> readNumberOrName(std::string_view text, const FieldBounds& field) {
    if (!field.names.empty()) {
        const std::string lower = lowercaseUtf8(text);
        for (std::size_t i = 0; i < field.names.size(); ++i) {
            if (field.names[i] == lower) {
                return std::int64_t{field.firstNameValue + static_cast<int>(i)};
            }
        }
    }
    return readNumber(text);
}

Expected<std::uint64_t> parseElement(std::string_view element, const FieldBounds& field) {
    const std::vector<std::string_view> slashPieces = splitAt(element, '/');
    const std::vector<std::string_view> hyphenPieces = splitAt(slashPieces[0], '-');
    std::int64_t start = field.minimum;
    std::int64_t end = field.maximum;
    std::uint64_t star = 0;
    if (hyphenPieces[0] == "*" || hyphenPieces[0] == "?") {
        star = k_star;
    } else {
        const Expected<std::int64_t> first = readNumberOrName(hyphenPieces[0], field);
        if (!first) {
            return first.error();
        }
        start = *first;
        end = start;
        if (hyphenPieces.size() == 2) {
            const Expected<std::int64_t> last = readNumberOrName(hyphenPieces[1], field);
            if (!last) {
                return last.error();
            }
            end = *last;
        } else if (hyphenPieces.size() > 2) {
            return Error("too many hyphens: " + std::string(element));
        }
    }
    std::int64_t step = 1;
    if (slashPieces.size() == 2) {
        const Expected<std::int64_t> written = readNumber(slashPieces[1]);
        if (!written) {
            return written.error();
        }
        step = *written;
        if (hyphenPieces.size() == 1) {
            end = field.maximum;
        }
        if (step > 1) {
            star = 0;
        }
    } else if (slashPieces.size() > 2) {
        return Error("too many slashes: " + std::string(element));
    }
    const std::string text(element);
    if (start < field.minimum) {
        return Error("beginning of range (" + std::to_string(start) + ") below minimum (" +
                     std::to_string(field.minimum) + "): " + text);
    }
    if (end > field.maximum) {
        return Error("end of range (" + std::to_string(end) + ") above maximum (" +
                     std::to_string(field.maximum) + "): " + text);
    }
    if (start > end) {
        return Error("beginning of range (" + std::to_string(start) + ") beyond end of range (" +
                     std::to_string(end) + "): " + text);
    }
    if (step == 0) {
        return Error("step of range should be a positive number: " + text);
    }
    std::uint64_t set = star;
    for (std::int64_t value = start; value <= end; value += step) {
        set |= std::uint64_t{1} << value;
    }
    return set;
}

Expected<std::uint64_t> parseField(std::string_view text, const FieldBounds& field) {
    std::uint64_t set = 0;
    for (const std::string_view element : splitAt(text, ',')) {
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
        const std::int64_t seconds = *nanos / 1'000'000'000;
        return std::unique_ptr<const Schedule>(
            std::make_unique<IntervalSchedule>(seconds < 1 ? 1 : seconds));
    }
    for (const Descriptor& descriptor : k_descriptors) {
        if (descriptor.text == text) {
            return std::unique_ptr<const Schedule>(
                std::make_unique<FieldSchedule>(descriptor.sets, std::move(zone)));
        }
    }
    return Error("unrecognized descriptor: " + std::string(text));
}

} // namespace

Expected<std::unique_ptr<const Schedule>> ExpressionParser::parse(
    std::string_view expression) const {
    if (expression.empty()) {
        return Error("empty spec string");
    }
    std::string_view rest = expression;
    std::shared_ptr<const Zone> zone; // the local zone unless a prefix names another
    for (const std::string_view prefix : k_zonePrefixes) {
        if (!expression.starts_with(prefix)) {
            continue;
        }
        const std::size_t blank = expression.find(' ');
        if (blank == std::string_view::npos) {
            return Error("missing schedule after the time zone prefix: " +
                         std::string(expression));
        }
        const std::string_view name = expression.substr(prefix.size(), blank - prefix.size());
        Expected<std::shared_ptr<const Zone>> found = loadZone(name);
        if (!found) {
            return Error("provided bad location " + std::string(name) + ": " +
                         found.error().message());
        }
        if (name != "Local") {
            zone = std::move(*found);
        }
        rest = trimWhiteSpace(expression.substr(blank + 1));
        break;
    }
    if (rest.starts_with("@")) {
        return parseDescriptor(rest, std::move(zone));
    }
    std::vector<std::string_view> fields = splitFields(rest);
    const std::size_t expected = m_form == Form::SixField ? 6 : 5;
    if (fields.size() != expected) {
        return Error("expected exactly " + std::to_string(expected) + " fields, found " +
                     std::to_string(fields.size()) + ": " + joinFields(fields));
    }
    if (m_form == Form::FiveField) {
        fields.insert(fields.begin(), "0");
    }
    Sets sets{};
    for (std::size_t i = 0; i < sets.size(); ++i) {
        Expected<std::uint64_t> set = parseField(fields[i], k_fields[i]);
        if (!set) {
            return set.error();
        }
        sets[i] = *set;
    }
    return std::unique_ptr<const Schedule>(std::make_unique<FieldSchedule>(sets, std::move(zone)));
}
