#include "schedule/field_schedule.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/civil_time.hpp"
#include "schedule/expression_parser.hpp"
#include "schedule/rfc3339.hpp"
#include "tests/schedule/fake_zone.hpp"

namespace {

using Form = ExpressionParser::Form;
constexpr Form k_five = Form::FiveField;
constexpr Form k_six = Form::SixField;

const FakeZone k_utc("UTC", 0);
const FakeZone k_east8("UTC+8", 8 * 3600);
// New York 2021: clocks 02:00 -> 03:00 on 14 March, 02:00 -> 01:00 on 7 November.
const FakeZone k_west("West", -5 * 3600,
                      {{secondsFromCivil(2021, 3, 14, 7, 0, 0), -4 * 3600},
                       {secondsFromCivil(2021, 11, 7, 6, 0, 0), -5 * 3600}});
// Berlin 2021: clocks 02:00 -> 03:00 on 28 March, 03:00 -> 02:00 on 31 October.
const FakeZone k_east("East", 3600,
                      {{secondsFromCivil(2021, 3, 28, 1, 0, 0), 7200},
                       {secondsFromCivil(2021, 10, 31, 1, 0, 0), 3600}});
// Clocks jump from midnight to 01:00 at UTC-5 (west) and at UTC+2 (east), on 2021-03-14.
const FakeZone k_westMidnight("WestMidnight", -5 * 3600,
                              {{secondsFromCivil(2021, 3, 14, 5, 0, 0), -4 * 3600}});
const FakeZone k_eastMidnight("EastMidnight", 2 * 3600,
                              {{secondsFromCivil(2021, 3, 13, 22, 0, 0), 3 * 3600}});

// Successive activations written in the zone, each the next after the one before.
std::string activations(Form form, const char* expression, const Zone& zone, const char* from,
                        int count) {
    const auto parsed = ExpressionParser(form).parse(expression);
    if (!parsed) {
        return "error: " + parsed.error().message();
    }
    const Expected<Instant> start = parseRfc3339(from, zone);
    if (!start) {
        return "bad start: " + start.error().message();
    }
    std::string out;
    Instant t = *start;
    for (int i = 0; i < count; ++i) {
        const Instant next = (*parsed)->next(t, zone);
        if (!out.empty()) {
            out.push_back(' ');
        }
        if (isNone(next)) {
            out += "none";
            break;
        }
        if (next <= t) {
            out += "not after " + formatRfc3339(t, zone);
            break;
        }
        out += formatRfc3339(next, zone);
        t = next;
    }
    return out;
}

struct Case {
    Form form;
    const char* expression;
    const Zone* zone;
    const char* from;
    int count;
    const char* expected;
};

void check(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c) {
        EXPECT_EQ(activations(c->form, c->expression, *c->zone, c->from, c->count), c->expected)
            << c->expression << " from " << c->from << " in " << c->zone->name();
    }
}

} // namespace

TEST(FieldSchedule, FindsTheNextActivation) {
    const Case cases[] = {
        {k_five, "0 0 * * *", &k_east8, "2021-05-10T13:45:12.3", 1, "2021-05-11T00:00:00+08:00"},
        {k_five, "*/5 * * * *", &k_utc, "2021-05-10T13:45:00Z", 3,
         "2021-05-10T13:50:00+00:00 2021-05-10T13:55:00+00:00 2021-05-10T14:00:00+00:00"},
        {k_six, "* * * * * *", &k_utc, "2021-05-10T10:00:00Z", 1, "2021-05-10T10:00:01+00:00"},
        {k_six, "* * * * * *", &k_utc, "2021-05-10T10:00:00.999Z", 1, "2021-05-10T10:00:01+00:00"},
        {k_five, "0 0 29 2 *", &k_utc, "2021-03-01T00:00:00Z", 2,
         "2024-02-29T00:00:00+00:00 2028-02-29T00:00:00+00:00"},
        {k_five, "0 0 30 2 *", &k_utc, "2021-03-01T00:00:00Z", 1, "none"},
        {k_five, "0 0 31 4 *", &k_utc, "2021-03-01T00:00:00Z", 1, "none"},
        {k_five, "0 , * * *", &k_utc, "2021-03-01T00:00:00Z", 1, "none"},
        {k_six, ", * * * * *", &k_utc, "2021-03-01T00:00:00Z", 1, "none"},
        {k_five, "0 0 , , *", &k_utc, "2021-03-01T00:00:00Z", 1, "none"},
        {k_five, "0 0 , * *", &k_utc, "2021-03-01T00:00:00Z", 1, "none"}, // starred: D and W
        // 2021-08-13 is a Friday.
        {k_five, "0 0 13 * 5", &k_utc, "2021-07-31T00:00:00Z", 4,
         "2021-08-06T00:00:00+00:00 2021-08-13T00:00:00+00:00 2021-08-20T00:00:00+00:00 "
         "2021-08-27T00:00:00+00:00"},
        {k_five, "0 0 13 * 5", &k_utc, "2021-08-27T00:00:00Z", 2,
         "2021-09-03T00:00:00+00:00 2021-09-10T00:00:00+00:00"},
        {k_five, "0 0 13 * 5", &k_utc, "2021-09-10T00:00:00Z", 2,
         "2021-09-13T00:00:00+00:00 2021-09-17T00:00:00+00:00"},
        {k_five, "0 0 * * 5", &k_utc, "2021-08-12T00:00:00Z", 2,
         "2021-08-13T00:00:00+00:00 2021-08-20T00:00:00+00:00"},
        // 2021-08-02 is a Monday.
        {k_five, "0 0 */2 * 1", &k_utc, "2021-07-31T00:00:00Z", 4,
         "2021-08-01T00:00:00+00:00 2021-08-02T00:00:00+00:00 2021-08-03T00:00:00+00:00 "
         "2021-08-05T00:00:00+00:00"},
        {k_five, "0 0 */1 * 1", &k_utc, "2021-07-31T00:00:00Z", 2,
         "2021-08-02T00:00:00+00:00 2021-08-09T00:00:00+00:00"},
        {k_five, "0 0 ? * 1", &k_utc, "2021-07-31T00:00:00Z", 2,
         "2021-08-02T00:00:00+00:00 2021-08-09T00:00:00+00:00"},
        {k_five, "0 0 , * 1", &k_utc, "2021-07-31T00:00:00Z", 2,
         "2021-08-02T00:00:00+00:00 2021-08-09T00:00:00+00:00"},
        {k_five, "0 0 31 * ,", &k_utc, "2021-07-31T00:00:00Z", 2,
         "2021-08-31T00:00:00+00:00 2021-10-31T00:00:00+00:00"},
        {k_five, "@weekly", &k_utc, "2021-08-02T10:00:00Z", 2,
         "2021-08-08T00:00:00+00:00 2021-08-15T00:00:00+00:00"},
        {k_five, "@monthly", &k_utc, "2021-08-02T10:00:00Z", 2,
         "2021-09-01T00:00:00+00:00 2021-10-01T00:00:00+00:00"},
        {k_five, "@yearly", &k_utc, "2021-08-02T10:00:00Z", 2,
         "2022-01-01T00:00:00+00:00 2023-01-01T00:00:00+00:00"},
        {k_five, "@hourly", &k_utc, "2021-08-02T10:59:59.9Z", 2,
         "2021-08-02T11:00:00+00:00 2021-08-02T12:00:00+00:00"},
        {k_five, "@daily", &k_utc, "2021-12-31T00:00:00Z", 2,
         "2022-01-01T00:00:00+00:00 2022-01-02T00:00:00+00:00"},
        {k_six, "30 59 23 31 12 *", &k_utc, "2021-06-01T00:00:00Z", 2,
         "2021-12-31T23:59:30+00:00 2022-12-31T23:59:30+00:00"},
        {k_five, "TZ=UTC 0 0 * * *", &k_east8, "2021-05-10T13:45:12", 2,
         "2021-05-11T08:00:00+08:00 2021-05-12T08:00:00+08:00"},
        {k_five, "TZ=Local 0 0 * * *", &k_east8, "2021-05-10T13:45:12", 1,
         "2021-05-11T00:00:00+08:00"},
        {k_five, "TZ= 0 0 * * *", &k_east8, "2021-05-10T13:45:12", 1, "2021-05-11T08:00:00+08:00"},
        // The search stops at the end of the fifth year after the first candidate's year.
        {k_five, "0 0 29 2 1", &k_utc, "2021-01-01T00:00:00Z", 1, "2021-02-01T00:00:00+00:00"},
        {k_five, "0 0 29 2 *", &k_utc, "2096-03-01T00:00:00Z", 1, "none"},
        {k_five, "0 0 29 2 *", &k_utc, "2098-12-31T23:59:58.5Z", 1, "none"},
        {k_five, "0 0 29 2 *", &k_utc, "2098-12-31T23:59:59Z", 1, "2104-02-29T00:00:00+00:00"},
        {k_five, "0 0 29 2 *", &k_east8, "2098-12-31T23:59:58.5", 1, "none"},
        {k_five, "TZ=UTC 0 0 29 2 *", &k_east8, "2099-01-01T07:59:58", 1, "none"},
        {k_five, "TZ=UTC 0 0 29 2 *", &k_east8, "2099-01-01T07:59:59", 1,
         "2104-02-29T08:00:00+08:00"},
    };
    check(std::begin(cases), std::end(cases));
}

TEST(FieldSchedule, FollowsDaylightSavingChanges) {
    const Case cases[] = {
        // Clocks jump 02:00 -> 03:00: 02:30 is skipped that day, 03:30 is not.
        {k_five, "30 2 * * *", &k_west, "2021-03-13T00:00:00", 2,
         "2021-03-13T02:30:00-05:00 2021-03-15T02:30:00-04:00"},
        {k_five, "30 3 * * *", &k_west, "2021-03-13T12:00:00", 1, "2021-03-14T03:30:00-04:00"},
        {k_five, "30 2 * * *", &k_east, "2021-03-27T12:00:00", 1, "2021-03-29T02:30:00+02:00"},
        // Clocks fall back: a time in the repeated hour runs at both occurrences.
        {k_five, "30 1 * * *", &k_west, "2021-11-06T12:00:00", 3,
         "2021-11-07T01:30:00-04:00 2021-11-07T01:30:00-05:00 2021-11-08T01:30:00-05:00"},
        {k_five, "30 2 * * *", &k_east, "2021-10-30T12:00:00", 3,
         "2021-10-31T02:30:00+02:00 2021-10-31T02:30:00+01:00 2021-11-01T02:30:00+01:00"},
        {k_five, "0 * * * *", &k_west, "2021-11-07T00:30:00", 4,
         "2021-11-07T01:00:00-04:00 2021-11-07T01:00:00-05:00 2021-11-07T02:00:00-05:00 "
         "2021-11-07T03:00:00-05:00"},
        {k_five, "0 * * * *", &k_west, "2021-03-14T00:30:00", 3,
         "2021-03-14T01:00:00-05:00 2021-03-14T03:00:00-04:00 2021-03-14T04:00:00-04:00"},
        // A day that starts at 01:00: midnight does not exist, its first instant belongs to it.
        {k_five, "@daily", &k_westMidnight, "2021-03-12T12:00:00", 3,
         "2021-03-13T00:00:00-05:00 2021-03-15T00:00:00-04:00 2021-03-16T00:00:00-04:00"},
        {k_five, "0 1 14 3 *", &k_westMidnight, "2021-03-12T12:00:00", 1,
         "2021-03-14T01:00:00-04:00"},
        {k_five, "0 * 14 * *", &k_westMidnight, "2021-03-13T12:00:00", 2,
         "2021-03-14T01:00:00-04:00 2021-03-14T02:00:00-04:00"},
        {k_five, "0 * 14 * *", &k_eastMidnight, "2021-03-13T12:00:00", 2,
         "2021-03-14T01:00:00+03:00 2021-03-14T02:00:00+03:00"},
        {k_five, "@daily", &k_eastMidnight, "2021-03-12T12:00:00", 2,
         "2021-03-13T00:00:00+02:00 2021-03-15T00:00:00+03:00"},
        {k_five, "0 12 * * 0", &k_eastMidnight, "2021-03-13T12:00:00", 1,
         "2021-03-14T12:00:00+03:00"},
    };
    check(std::begin(cases), std::end(cases));
}
