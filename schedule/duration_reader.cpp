/*
 * Turns duration texts into signed 64-bit nanoseconds and back. The reader strips a sign, then
 * takes one number-and-unit group after another off the front, adding each to an unsigned total;
 * the sign is applied only at the end, so that the most negative value can be reached. The writer
 * works on the unsigned magnitude too and picks its units by size. Both calculate in integers,
 * with no floating-point rounding.
 */
#include "schedule/duration_reader.hpp"

#include <string>

namespace {

struct DurationUnit {
    std::string_view name;
    std::uint64_t nanos;
};

constexpr DurationUnit k_units[] = {
    {"ns", 1},
    {"us", 1'000},
    {"\xC2\xB5s", 1'000}, // U+00B5 micro sign
    {"\xCE\xBCs", 1'000}, // U+03BC Greek small letter mu
    {"ms", 1'000'000},
    {"s", 1'000'000'000},
    {"m", 60'000'000'000},
    {"h", 3'600'000'000'000},
};

// 2^63, the magnitude of the lowest 64-bit signed value. It is one more than a positive result may
// reach, which is why readDuration checks again at its end.
constexpr std::uint64_t k_maxMagnitude = std::uint64_t{1} << 63;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

Error invalidDuration(std::string_view text) {
    return Error("time: invalid duration " + quoted(text));
}

} // namespace

Expected<std::int64_t> readDuration(std::string_view text) {
    std::string_view rest = text;
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    // Zero is the one number accepted without a unit, and a sign before it is allowed; "00" or
    // "0.0" still needs a unit.
    if (rest == "0") {
        return std::int64_t{0};
    }
    if (rest.empty()) {
        return invalidDuration(text);
    }
    std::uint64_t total = 0;
    while (!rest.empty()) {
        if (!(rest.front() == '.' || isDigit(rest.front()))) {
            return invalidDuration(text);
        }
        std::size_t pos = 0;
        std::uint64_t whole = 0;
        bool overflow = false;
        while (pos < rest.size() && isDigit(rest[pos])) {
            // Up to this quotient, 922337203685477580, ten times the number plus a digit still
            // fits 64 unsigned bits, so the result can be compared with the limit afterwards.
            if (whole > k_maxMagnitude / 10) {
                overflow = true;
            } else {
                whole = whole * 10 + static_cast<std::uint64_t>(rest[pos] - '0');
                overflow = overflow || whole > k_maxMagnitude;
            }
            ++pos;
        }
        if (overflow) {
            return invalidDuration(text);
        }
        const bool hasWhole = pos > 0;
        std::string_view fraction;
        if (pos < rest.size() && rest[pos] == '.') {
            const std::size_t fractionStart = ++pos;
            while (pos < rest.size() && isDigit(rest[pos])) {
                ++pos;
            }
            fraction = rest.substr(fractionStart, pos - fractionStart);
        }
        if (!hasWhole && fraction.empty()) {
            return invalidDuration(text);
        }
        const std::size_t unitStart = pos;
        // The unit runs to the next digit or dot, so in "1h30m" the first pass takes "1h" and
        // leaves "30m".
        while (pos < rest.size() && !(rest[pos] == '.' || isDigit(rest[pos]))) {
            ++pos;
        }
        if (pos == unitStart) {
            return Error("time: missing unit in duration " + quoted(text));
        }
        const std::string_view unitName = rest.substr(unitStart, pos - unitStart);
        const DurationUnit* unit = nullptr;
        for (const DurationUnit& candidate : k_units) {
            if (candidate.name == unitName) {
                unit = &candidate;
            }
        }
        if (unit == nullptr) {
            return Error("time: unknown unit " + quoted(unitName) + " in duration " + quoted(text));
        }
        if (whole > k_maxMagnitude / unit->nanos) {
            return invalidDuration(text);
        }
        std::uint64_t value = whole * unit->nanos;
        // The fraction's share of the unit, cut to whole nanoseconds: long multiplication from the
        // last digit keeps it exact for any number of digits.
        std::uint64_t share = 0;
        // For "1.25s" the digit 5 gives 500000000, then the digit 2 gives (2000000000 + 500000000)
        // / 10 = 250000000.
        for (auto digit = fraction.rbegin(); digit != fraction.rend(); ++digit) {
            share = (static_cast<std::uint64_t>(*digit - '0') * unit->nanos + share) / 10;
        }
        value += share;
        // Subtracting from the limit, instead of adding first, keeps the sum from wrapping.
        if (value > k_maxMagnitude || total > k_maxMagnitude - value) {
            return invalidDuration(text);
        }
        total += value;
        rest.remove_prefix(pos);
    }
    // Unsigned negation also works for a total of 2^63, which becomes the lowest signed value.
    if (negative) {
        return static_cast<std::int64_t>(0 - total);
    }
    if (total > k_maxMagnitude - 1) {
        return invalidDuration(text);
    }
    return static_cast<std::int64_t>(total);
}

namespace {

// value / unit with its fraction, trailing zeros dropped: 1500 over 1000 gives "1.5".
std::string decimal(std::uint64_t value, std::uint64_t unit) {
    std::string text = std::to_string(value / unit);
    std::uint64_t rest = value % unit;
    if (rest != 0) {
        text.push_back('.');
        // One digit per decimal place: 1050 over 1000 leaves 50, which gives "0" at place 100 and
        // "5" at place 10, hence "1.05".
        for (std::uint64_t place = unit / 10; rest != 0 && place != 0; place /= 10) {
            text.push_back(static_cast<char>('0' + rest / place));
            rest %= place;
        }
    }
    return text;
}

} // namespace

std::string durationText(std::int64_t nanos) {
    if (nanos == 0) {
        return "0s";
    }
    std::string text = nanos < 0 ? "-" : "";
    // Negating after the conversion to unsigned avoids the overflow that the lowest signed value
    // would cause.
    const std::uint64_t magnitude =
        nanos < 0 ? 0 - static_cast<std::uint64_t>(nanos) : static_cast<std::uint64_t>(nanos);
    constexpr std::uint64_t k_second = 1'000'000'000;
    if (magnitude < k_second) {
        if (magnitude < 1'000) {
            return text + std::to_string(magnitude) + "ns";
        }
        if (magnitude < 1'000'000) {
            return text + decimal(magnitude, 1'000) + "\xC2\xB5s";
        }
        return text + decimal(magnitude, 1'000'000) + "ms";
    }
    const std::uint64_t hours = magnitude / (3600 * k_second);
    const std::uint64_t minutes = magnitude / (60 * k_second) % 60;
    if (hours > 0) {
        text += std::to_string(hours) + "h";
    }
    // Minutes are written, even as zero, once there are hours: 3600 s becomes "1h0m0s".
    if (hours > 0 || minutes > 0) {
        text += std::to_string(minutes) + "m";
    }
    return text + decimal(magnitude % (60 * k_second), k_second) + "s";
}
