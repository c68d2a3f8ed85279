/*
 * Runs cron-style expressions through the parser and compares the activations they give with
 * expected times. Each test fills a table of rows; check() hands the rows to activations(), which
 * parses the expression, reads the start in the row's zone, asks repeatedly for the next
 * activation and joins the answers into one string. Zones with hand-made clock changes are used
 * first, then real ones loaded by name; the last table takes the longer search of nextActivation.
 * Rows hold plain pointers to zones, so a zone must outlive the check of its table.
 */
#include "schedule/field_schedule.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schedule/expression_parser.hpp"
#include "tests/support/fake_zone.hpp"
#include "time/civil_time.hpp"
#include "time/rfc3339.hpp"

namespace {

using Form = ExpressionParser::Form;
constexpr Form k_five = Form::FiveField;
constexpr Form k_six = Form::SixField;

// The number is the offset from UTC in seconds, positive to the east. This zone also stands in
// when a database zone cannot be loaded.
const FakeZone k_utc("UTC", 0);
// Midnight here is 16:00 UTC of the day before, so mixing up the two clocks changes the result.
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
// Changes are given as UTC instants. Midnight of 14 March at UTC+2 is 22:00 UTC on the 13th, while
// at UTC-5 it is 05:00 UTC on the 14th. The pair thus covers a day whose first instant has the
// previous UTC date and one where both dates agree.
const FakeZone k_eastMidnight("EastMidnight", 2 * 3600,
                              {{secondsFromCivil(2021, 3, 13, 22, 0, 0), 3 * 3600}});

// Successive activations written in the zone, each the next after the one before; with
// beyondHorizon, as the Scheduler asks (nextActivation).
std::string activations(Form form, const char* expression, const Zone& zone, const char* from,
                        int count, bool beyondHorizon = false) {
    const auto parsed = ExpressionParser(form).parse(expression);
    if (!parsed) {
        // Errors become part of the returned text, so the comparison in check() fails and prints
        // the reason.
        return "error: " + parsed.error().message();
    }
    // A start without an offset is read as local time in the zone. One with Z or an offset fixes
    // the instant by itself, whatever the zone.
    const Expected<Instant> start = parseRfc3339(from, zone);
    if (!start) {
        return "bad start: " + start.error().message();
    }
    std::string out;
    Instant t = *start;
    for (int i = 0; i < count; ++i) {
        // next() stops at its horizon of years, nextActivation searches on past it; the flag
        // decides which of the two limits a table sees.
        const Instant next =
            beyondHorizon ? nextActivation(**parsed, t, zone) : (*parsed)->next(t, zone);
        if (!out.empty()) {
            out.push_back(' ');
        }
        // Tested before the order check below, because none is not a time to compare or format. It
        // ends the list, which may then hold fewer than count entries.
        if (isNone(next)) {
            out += "none";
            break;
        }
        // An activation must be strictly later than the time asked about. Without this stop, a
        // schedule that stands still would only repeat one time until count runs out.
        if (next <= t) {
            out += "not after " + formatRfc3339(t, zone);
            break;
        }
        // Written in the caller's zone, not in one named by the expression: with TZ=UTC, midnight
        // appears as 08:00+08:00 in k_east8.
        out += formatRfc3339(next, zone);
        t = next;
    }
    return out;
}

// One row of a table: what to parse, where to start and the whole list expected.
struct Case {
    Form form;
    const char* expression;
    // Used both to read the start and to write the results. An expression with its own TZ= is
    // still evaluated in that other zone.
    const Zone* zone;
    const char* from;
    // An upper bound on the activations asked for, as none ends the list early.
    int count;
    // The times separated by single spaces, offsets included. The offset is what tells the two
    // passes of a repeated hour apart.
    const char* expected;
};

void check(const Case* begin, const Case* end, bool beyondHorizon = false) {
    for (const Case* c = begin; c != end; ++c) {
        // EXPECT rather than ASSERT, so a failing row does not hide the ones after it; the message
        // names the row by expression, start and zone.
        EXPECT_EQ(activations(c->form, c->expression, *c->zone, c->from, c->count, beyondHorizon),
                  c->expected)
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

// A skipped local time is dropped, not moved to the next valid one, and a repeated one fires
// twice. In k_west, 01:30 on 7 November occurs at 05:30 UTC with offset -04:00 and at 06:30 UTC
// with -05:00, and both are expected.
TEST(FieldSchedule, FollowsDaylightSavingChanges) {
    // In the midnight zones @daily has nothing on 14 March and goes from the 13th to the 15th,
    // while an hourly schedule for the 14th starts at 01:00. A search that steps to the start of a
    // day must therefore land on 01:00 of that day and not slip back into the day before.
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

namespace {

// Loads a zone by name and returns a reference that stays valid for the rest of the run, so that
// rows can point to it.
const Zone& databaseZone(const char* name) {
    // Keeps the zones alive. When the vector grows it moves the shared pointers, not the zones
    // they own, so references handed out earlier still hold.
    static std::vector<std::shared_ptr<const Zone>> loaded;
    Expected<std::shared_ptr<const Zone>> zone = loadZone(name);
    if (!zone) {
        // The ASSERT macros return without a value and so cannot be used in a function that
        // returns one. The failure is recorded here, and the UTC zone lets the other rows run.
        ADD_FAILURE() << name << ": " << zone.error().message();
        return k_utc;
    }
    loaded.push_back(*zone);
    return *loaded.back();
}

} // namespace

// Repeats the rules for clock changes on real zones, including changes at midnight, by half an
// hour and by a whole day. The zones must be available by name where the test runs.
TEST(FieldSchedule, FollowsTheDatabaseZones) {
    const Zone& newYork = databaseZone("America/New_York");
    const Zone& berlin = databaseZone("Europe/Berlin");
    const Zone& havana = databaseZone("America/Havana");
    // Clocks go from midnight to 01:00 on 5 September 2021, and on 3 April they went back from
    // midnight to 23:00. So 23:30 on 3 April comes twice, the second time after the day seemed
    // over.
    const Zone& santiago = databaseZone("America/Santiago");
    const Zone& beirut = databaseZone("Asia/Beirut");
    const Zone& cairo = databaseZone("Africa/Cairo");
    // Going forward, 02:00 becomes 02:30, which skips 02:15 on 7 October 2012. Going back, 02:00
    // becomes 01:30, which repeats 01:45 on 7 April 2013. Code that assumed shifts of whole hours
    // would miss both.
    const Zone& lordHowe = databaseZone("Australia/Lord_Howe");
    // From noon on 29 December the next local midnight is that of the 31st, only twelve hours
    // later, because the offset went from -10:00 to +14:00.
    const Zone& apia = databaseZone("Pacific/Apia");
    // Midnight of Sunday 4 November 2018 was skipped. Its first instant, 01:00, must not count as
    // Saturday, so the Saturday schedule waits until the 10th; the Sunday midnight one waits until
    // the 11th.
    const Zone& saoPaulo = databaseZone("America/Sao_Paulo");
    // Between the two midnights the local date was Saturday again for most of an hour, so the
    // search has to meet the same Sunday twice.
    const Zone& stJohns = databaseZone("America/St_Johns");
    // Shows another zone's schedule on a clock without changes in these rows: Berlin's two passes
    // of 02:30 are 00:30 and 01:30 UTC, here 08:30 and 09:30.
    const Zone& shanghai = databaseZone("Asia/Shanghai");
    // In the row for the 31st, the start at 03:00 is already past 02:30, and February has no 31st.
    // The jump to 31 March crosses the change from -05:00 to -04:00, so the local time must be
    // worked out anew with the offset in force there.
    const Case cases[] = {
        {k_five, "30 2 * * *", &newYork, "2021-03-13T00:00:00", 2,
         "2021-03-13T02:30:00-05:00 2021-03-15T02:30:00-04:00"},
        {k_five, "30 1 * * *", &newYork, "2021-11-06T12:00:00", 3,
         "2021-11-07T01:30:00-04:00 2021-11-07T01:30:00-05:00 2021-11-08T01:30:00-05:00"},
        {k_five, "30 2 * * *", &berlin, "2021-03-27T12:00:00", 1, "2021-03-29T02:30:00+02:00"},
        {k_five, "30 2 * * *", &berlin, "2021-10-30T12:00:00", 3,
         "2021-10-31T02:30:00+02:00 2021-10-31T02:30:00+01:00 2021-11-01T02:30:00+01:00"},
        {k_five, "TZ=Europe/Berlin 30 2 * * *", &shanghai, "2021-10-31T00:00:00", 2,
         "2021-10-31T08:30:00+08:00 2021-10-31T09:30:00+08:00"},
        {k_five, "TZ=America/New_York 0 0 * * *", &shanghai, "2021-05-10T12:00:00", 1,
         "2021-05-11T12:00:00+08:00"},
        // Havana and Santiago move their clocks at midnight, west of UTC.
        {k_five, "@daily", &havana, "2021-03-13T12:00:00", 2,
         "2021-03-15T00:00:00-04:00 2021-03-16T00:00:00-04:00"},
        {k_five, "0 * 14 3 *", &havana, "2021-03-13T12:00:00", 2,
         "2021-03-14T01:00:00-04:00 2021-03-14T02:00:00-04:00"},
        {k_five, "0 0 1 1 *", &havana, "2012-02-28T10:59:59-05:00", 1, "2013-01-01T00:00:00-05:00"},
        {k_five, "@daily", &santiago, "2021-09-04T12:00:00", 2,
         "2021-09-06T00:00:00-03:00 2021-09-07T00:00:00-03:00"},
        {k_five, "0 * 5 9 *", &santiago, "2021-09-04T12:00:00", 1, "2021-09-05T01:00:00-03:00"},
        {k_five, "30 23 * * *", &santiago, "2021-04-03T12:00:00", 3,
         "2021-04-03T23:30:00-03:00 2021-04-03T23:30:00-04:00 2021-04-04T23:30:00-04:00"},
        {k_five, "0 1 * * 6", &saoPaulo, "2018-11-03T21:30:00-03:00", 2,
         "2018-11-10T01:00:00-02:00 2018-11-17T01:00:00-02:00"},
        {k_five, "0 0 * * 0", &saoPaulo, "2018-11-03T21:30:00-03:00", 1,
         "2018-11-11T00:00:00-02:00"},
        // Beirut and Cairo move their clocks at midnight, east of UTC.
        {k_five, "@daily", &beirut, "2021-03-27T12:00:00", 2,
         "2021-03-29T00:00:00+03:00 2021-03-30T00:00:00+03:00"},
        {k_five, "0 * * * 0", &beirut, "2021-03-27T12:00:00", 1, "2021-03-28T01:00:00+03:00"},
        {k_five, "30 23 30 10 *", &beirut, "2021-10-30T12:00:00", 2,
         "2021-10-30T23:30:00+03:00 2021-10-30T23:30:00+02:00"},
        {k_five, "0 12 * * 5", &cairo, "2023-04-27T12:00:00", 1, "2023-04-28T12:00:00+03:00"},
        {k_five, "@daily", &cairo, "2023-04-27T12:00:00", 2,
         "2023-04-29T00:00:00+03:00 2023-04-30T00:00:00+03:00"},
        // Lord Howe moves its clocks by half an hour.
        {k_five, "40 1 * * *", &lordHowe, "2012-10-07T01:41:00+10:30", 2,
         "2012-10-08T01:40:00+11:00 2012-10-09T01:40:00+11:00"},
        {k_five, "15 2 * * *", &lordHowe, "2012-10-06T12:00:00", 2,
         "2012-10-08T02:15:00+11:00 2012-10-09T02:15:00+11:00"},
        {k_five, "45 1 * * *", &lordHowe, "2013-04-06T12:00:00", 3,
         "2013-04-07T01:45:00+11:00 2013-04-07T01:45:00+10:30 2013-04-08T01:45:00+10:30"},
        // Apia skipped 30 December 2011.
        {k_five, "0 12 30 12 *", &apia, "2011-12-29T00:00:00", 1, "2012-12-30T12:00:00+14:00"},
        {k_five, "@daily", &apia, "2011-12-29T12:00:00", 2,
         "2011-12-31T00:00:00+14:00 2012-01-01T00:00:00+14:00"},
        // Jumps over months and years that cannot match cross many changes of offset; 2100 is
        // no leap year.
        {k_five, "0 0 29 2 *", &newYork, "2024-02-29T00:00:00", 3,
         "2028-02-29T00:00:00-05:00 2032-02-29T00:00:00-05:00 2036-02-29T00:00:00-05:00"},
        {k_five, "0 12 29 2 *", &newYork, "2096-03-01T00:00:00", 1, "none"},
        {k_five, "0 12 29 2 *", &newYork, "2099-01-01T00:00:00", 1, "2104-02-29T12:00:00-05:00"},
        {k_five, "30 2 31 * *", &newYork, "2021-01-31T03:00:00", 3,
         "2021-03-31T02:30:00-04:00 2021-05-31T02:30:00-04:00 2021-07-31T02:30:00-04:00"},
        {k_five, "0 9 30 2,4 *", &newYork, "2021-04-30T09:00:00", 2,
         "2022-04-30T09:00:00-04:00 2023-04-30T09:00:00-04:00"},
        {k_five, "TZ=America/New_York 0 0 29 2 *", &shanghai, "2024-03-01T00:00:00", 1,
         "2028-02-29T13:00:00+08:00"},
        // St Johns fell back at 00:01, so midnight came twice that Sunday.
        {k_five, "@weekly", &stJohns, "1996-10-24T14:29:59-12:00", 3,
         "1996-10-27T00:00:00-02:30 1996-10-27T00:00:00-03:30 1996-11-03T00:00:00-03:30"},
    };
    check(std::begin(cases), std::end(cases));
}

// Several rows repeat ones that give none in the first table. Here they must find their date,
// while dates that cannot exist still have to end in none.
TEST(FieldSchedule, SearchesBeyondTheHorizonBeforeGivingUp) {
    // From 2001 to 2006 the jump at midnight skipped 00:30 on 1 April. The horizon from 2001 ends
    // with 2006, one year short of the match: 00:30+03:00 on 1 April 2007, or 21:30 UTC the
    // evening before.
    const Zone& damascus = databaseZone("Asia/Damascus");
    // The Gregorian calendar repeats after 400 years, so a date absent from such a span, like 30
    // February, never comes.
    const Case cases[] = {
        // 2100 is no leap year: the next 29 February lies past the five years after 2096.
        {k_five, "0 0 29 2 *", &k_utc, "2096-03-01T00:00:00Z", 2,
         "2104-02-29T00:00:00+00:00 2108-02-29T00:00:00+00:00"},
        {k_five, "0 0 29 2 *", &k_utc, "2098-12-31T23:59:58.5Z", 1, "2104-02-29T00:00:00+00:00"},
        {k_five, "0 0 29 2 *", &k_east8, "2098-12-31T23:59:58.5", 1, "2104-02-29T00:00:00+08:00"},
        {k_five, "TZ=UTC 0 0 29 2 *", &k_east8, "2099-01-01T07:59:58", 1,
         "2104-02-29T08:00:00+08:00"},
        // Damascus moved its clocks at midnight on 1 April from 2001 to 2006.
        {k_five, "CRON_TZ=Asia/Damascus 30 0 1 4 *", &k_utc, "2001-01-01T00:00:00Z", 1,
         "2007-03-31T21:30:00+00:00"},
        {k_five, "30 0 1 4 *", &damascus, "2001-01-01T00:00:00", 1, "2007-04-01T00:30:00+03:00"},
        // Near the end of the horizon the search still finds the date within it.
        {k_five, "0 0 1 1 *", &k_utc, "2021-01-01T00:00:00Z", 1, "2022-01-01T00:00:00+00:00"},
        // Dates that never come are given up after 400 years, as are empty sets.
        {k_five, "0 0 30 2 *", &k_utc, "2021-03-01T00:00:00Z", 1, "none"},
        {k_five, "0 0 31 4 *", &k_west, "2021-03-01T00:00:00Z", 1, "none"},
        {k_five, "0 0 , , *", &k_utc, "2021-03-01T00:00:00Z", 1, "none"},
    };
    // The last argument selects nextActivation; without it the rows for 2104 would end in none.
    check(std::begin(cases), std::end(cases), true);
}
