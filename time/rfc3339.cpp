/*
 * Converts between RFC 3339 text and instants, using a zone where the text carries no offset and
 * when writing. Parsing reads the fields from left to right with one cursor, checks their ranges,
 * and first treats the date and time as if they were UTC. That reading is then moved by the
 * written offset, or by the one found by searching the zone's periods. Formatting goes the other
 * way, adding the zone's offset before splitting the seconds into fields.
 */
#include "time/rfc3339.hpp"

#include <cstdio>

#include "time/civil_time.hpp"

namespace {

class TextCursor {
  public:
    explicit TextCursor(std::string_view text) : m_text(text) {}

    bool atEnd() const { return m_pos == m_text.size(); }
    char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }

    // Reads exactly `count` digits.
    bool digits(int count, int& value) {
        value = 0;
        for (int i = 0; i < count; ++i) {
            const char c = peek();
            if (c < '0' || c > '9') {
                return false;
            }
            value = value * 10 + (c - '0');
            ++m_pos;
        }
        return true;
    }

    bool literal(char expected) {
        // The expected character must not be '\0', which peek also gives at the end of the text.
        if (peek() != expected) {
            return false;
        }
        ++m_pos;
        return true;
    }

    bool oneOf(std::string_view choices) {
        if (atEnd() || choices.find(peek()) == std::string_view::npos) {
            return false;
        }
        ++m_pos;
        return true;
    }

  private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

} // namespace

// Walks the zone's periods forward and takes the first whose offset puts the reading inside that
// same period. A reading that occurs twice therefore gets its earlier instant: 01:30 in New York
// on 2021-11-07 is 05:30Z, not 06:30Z. The walk starts k_offsetBound early, so that bound must be
// at least as large as the zone's offsets.
std::int64_t instantFromReading(const Zone& zone, std::int64_t reading) {
    std::int64_t probe = reading - k_offsetBound;
    OffsetPeriod previous = zone.periodAt(probe);
    OffsetPeriod period = previous;
    while (true) {
        const std::int64_t candidate = reading - period.offset;
        if (candidate >= period.start && candidate < period.end) {
            return candidate;
        }
        // A candidate before the period's start means the reading was skipped. For 02:30 in New
        // York on 2021-03-14, the old offset gives 07:30Z, after the change at 07:00Z, and the new
        // one 06:30Z, before it; the result is 07:30Z.
        if (candidate < period.start || period.end > reading + k_offsetBound ||
            period.end == std::numeric_limits<std::int64_t>::max()) {
            break;
        }
        previous = period;
        period = zone.periodAt(period.end);
    }
    // In a gap: keep the offset from before it, which lands past the change.
    return reading - previous.offset;
}

Expected<Instant> parseRfc3339(std::string_view text, const Zone& local) {
    const Error invalid("not an RFC 3339 time: " + std::string(text));
    TextCursor cursor(text);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!(cursor.digits(4, year) && cursor.literal('-') && cursor.digits(2, month) &&
          cursor.literal('-') && cursor.digits(2, day) && cursor.oneOf("Tt ") &&
          cursor.digits(2, hour) && cursor.literal(':') && cursor.digits(2, minute) &&
          cursor.literal(':') && cursor.digits(2, second))) {
        return invalid;
    }
    // The month is checked before daysInMonth, which uses it as a table index.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59) {
        return invalid;
    }
    std::int32_t nanos = 0;
    if (cursor.literal('.')) {
        int digitCount = 0;
        int digit = 0;
        while (cursor.digits(1, digit)) {
            // Digits after the ninth are read but dropped, so the fraction is cut, not rounded.
            if (digitCount < 9) {
                nanos = nanos * 10 + digit;
            }
            ++digitCount;
        }
        if (digitCount == 0) {
            return invalid;
        }
        // Scales short fractions up to nanoseconds: ".5" becomes 500000000.
        for (int i = digitCount; i < 9; ++i) {
            nanos *= 10;
        }
    }
    const std::int64_t reading = secondsFromCivil(year, month, day, hour, minute, second);
    std::int64_t seconds = 0;
    if (cursor.atEnd()) {
        seconds = instantFromReading(local, reading);
    } else if (cursor.oneOf("Zz")) {
        seconds = reading;
    } else {
        // The sign has to be noted before oneOf moves past it.
        const bool negative = cursor.peek() == '-';
        int offsetHours = 0, offsetMinutes = 0;
        if (!(cursor.oneOf("+-") && cursor.digits(2, offsetHours) && cursor.literal(':') &&
              cursor.digits(2, offsetMinutes)) ||
            offsetHours > 23 || offsetMinutes > 59) {
            return invalid;
        }
        const std::int64_t offset = (offsetHours * 3600 + offsetMinutes * 60) * (negative ? -1 : 1);
        // A positive offset is ahead of UTC, so it is subtracted: 12:00+05:30 is 06:30Z.
        seconds = reading - offset;
    }
    if (!cursor.atEnd()) {
        return invalid;
    }
    return Instant{seconds, nanos};
}

std::string formatRfc3339(Instant instant, const Zone& zone) {
    const std::int32_t offset = zone.periodAt(instant.seconds).offset;
    const CivilTime c = civilFromSeconds(instant.seconds + offset);
    // The sign is printed separately, so the parts come from the magnitude: -12600 gives "-03:30".
    const std::int32_t magnitude = offset < 0 ? -offset : offset;
    char buffer[64];
    int length =
        std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02dT%02d:%02d:%02d%c%02d:%02d",
                      static_cast<long long>(c.year), c.month, c.day, c.hour, c.minute, c.second,
                      offset < 0 ? '-' : '+', magnitude / 3600, magnitude / 60 % 60);
    // Offsets that are not whole minutes get a seconds part, as in "-04:56:02" for -17762.
    if (magnitude % 60 != 0 && length > 0) {
        length += std::snprintf(buffer + length, sizeof buffer - static_cast<std::size_t>(length),
                                ":%02d", magnitude % 60);
    }
    return std::string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}
