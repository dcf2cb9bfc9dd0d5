// The project's time type: local-time texts, ISO 8601 both ways.
#include "SitesTestSupport.h"

#include "engine/Time.h"

#include <gtest/gtest.h>

#include <chrono>

namespace sylvenet {
namespace {

using test::TZoneGuard;

// POSIX zone rules, so that the tests need no time zone database.
constexpr const char* Berlin = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* StJohns = "NST3:30NDT,M3.2.0,M11.1.0"; // negative offset with half an hour
constexpr const char* Kolkata = "IST-5:30";
constexpr const char* Utc = "UTC0";

constexpr TDateTime May3Utc1207 = 1714738029120;  // 2024-05-03T12:07:09.120Z
constexpr TDateTime Jan15Utc0705 = 1705302309007; // 2024-01-15T07:05:09.007Z

struct TTextCase {
    const char* Zone;
    TDateTime Moment;
    const char* Iso;
    const char* Display;
    const char* Clock;
    const char* Stamp;
};

TEST(TimeTexts, FormsInSeveralZones) {
    const TTextCase cases[] = {
        {Berlin, May3Utc1207, "2024-05-03T14:07:09.120+02:00", "03.05.2024 14:07", "14:07:09",
         "20240503-140709"},
        {Berlin, Jan15Utc0705, "2024-01-15T08:05:09.007+01:00", "15.01.2024 08:05", "08:05:09",
         "20240115-080509"},
        {Utc, May3Utc1207, "2024-05-03T12:07:09.120Z", "03.05.2024 12:07", "12:07:09", "20240503-120709"},
        {StJohns, May3Utc1207, "2024-05-03T09:37:09.120-02:30", "03.05.2024 09:37", "09:37:09",
         "20240503-093709"},
        {StJohns, Jan15Utc0705, "2024-01-15T03:35:09.007-03:30", "15.01.2024 03:35", "03:35:09",
         "20240115-033509"},
        // Before 1970 the milliseconds still count forward within the second.
        {Utc, -1, "1969-12-31T23:59:59.999Z", "31.12.1969 23:59", "23:59:59", "19691231-235959"},
    };
    for (const TTextCase& c : cases) {
        SCOPED_TRACE(std::string(c.Zone) + " " + c.Iso);
        TZoneGuard zone(c.Zone);
        EXPECT_EQ(IsoDateTimeText(c.Moment), c.Iso);
        EXPECT_EQ(DateTimeText(c.Moment), c.Display);
        EXPECT_EQ(TimeOfDayText(c.Moment), c.Clock);
        EXPECT_EQ(FileTimeStamp(c.Moment), c.Stamp);
        EXPECT_EQ(ParseIsoDateTime(c.Iso), c.Moment);
    }
}

TEST(TimeTexts, ParsesTheAcceptedForms) {
    struct TCase {
        const char* Text;
        TDateTime Expected;
    };
    const TCase cases[] = {
        {"2024-05-03T14:07:09.120+02:00", May3Utc1207},
        {"2024-05-03T12:07:09.120Z", May3Utc1207},
        {"2024-05-03t12:07:09.120z", May3Utc1207},
        {"2024-05-03T14:07:09,120+0200", May3Utc1207},
        {"2024-05-03T14:07:09.12+02", May3Utc1207},
        {"2024-05-03T12:07:09.1209999Z", May3Utc1207}, // cut, not rounded
        {"2024-05-03T12:07Z", May3Utc1207 - 9120},
        {"2024-05-03T07:37:09.120-04:30", May3Utc1207},
        {"1970-01-01T00:00:00.000Z", 0},
        {"2024-02-29T00:00:00Z", 1709164800000},
        // Without a zone the text is local (Berlin in these tests).
        {"2024-05-03T14:07:09.120", May3Utc1207},
        {"2024-05-03", May3Utc1207 - (12 * 3600 + 7 * 60 + 9) * 1000 - 120 - 2 * 3600 * 1000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(ParseIsoDateTime(c.Text), c.Expected);
    }
}

TEST(TimeTexts, RefusesWhatIsNoIsoTime) {
    const char* cases[] = {
        "",
        "garbage",
        "2024-5-3",
        " 2024-05-03",
        "2024-05-03 ",
        "2024/05/03",
        "2024-13-01",
        "2024-00-10",
        "2024-02-30",
        "2023-02-29",
        "2024-04-31",
        "2024-05-03T",
        "2024-05-03T12",
        "2024-05-03T24:00",
        "2024-05-03T12:60",
        "2024-05-03T12:00:60",
        "2024-05-03T12:00:00.",
        "2024-05-03T12:00:00.5x",
        "2024-05-03T12:00:00+2",
        "2024-05-03T12:00:00+24:00",
        "2024-05-03T12:00:00+02:60",
        "2024-05-03T12:00:00+02:",
        "2024-05-03T12:00:00Zjunk",
        "2024-05-03Z",
        "2024-05-03T12:00:00 +02:00",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        EXPECT_EQ(ParseIsoDateTime(c), std::nullopt);
    }
}

// In the autumn the local clock shows 02:30 twice; only the offset in the
// text tells the two moments apart, so both must survive a round trip.
TEST(TimeTexts, RoundTripKeepsEveryMillisecond) {
    const TDateTime moments[] = {1,
                                 -1,
                                 May3Utc1207,
                                 Jan15Utc0705,
                                 946684799999,
                                 1729989000000, // 02:30 CEST
                                 1729992600000, // 02:30 CET
                                 Now()};
    for (const char* zone : {Berlin, StJohns, Utc, Kolkata}) {
        TZoneGuard guard(zone);
        for (TDateTime t : moments) {
            SCOPED_TRACE(std::string(zone) + " " + IsoDateTimeText(t));
            EXPECT_EQ(ParseIsoDateTime(IsoDateTimeText(t)), t);
        }
    }
    EXPECT_EQ(IsoDateTimeText(1729989000000), "2024-10-27T02:30:00.000+02:00");
    EXPECT_EQ(IsoDateTimeText(1729992600000), "2024-10-27T02:30:00.000+01:00");
}

TEST(TimeTexts, LocalCalendarFields) {
    const TDateTime t = FromLocalTime(2024, 5, 3, 14, 7, 9, 120);
    EXPECT_EQ(t, May3Utc1207);
    const TLocalTime l = ToLocalTime(t);
    EXPECT_EQ(l.Year, 2024);
    EXPECT_EQ(l.Month, 5);
    EXPECT_EQ(l.Day, 3);
    EXPECT_EQ(l.Hour, 14);
    EXPECT_EQ(l.Minute, 7);
    EXPECT_EQ(l.Second, 9);
    EXPECT_EQ(l.Millisecond, 120);
    EXPECT_EQ(l.OffsetMinutes, 120);
    // The hour skipped in spring moves forward.
    EXPECT_EQ(IsoDateTimeText(FromLocalTime(2024, 3, 31, 2, 30)), "2024-03-31T03:30:00.000+02:00");
}

TEST(TimeTexts, SameLocalDayFollowsTheLocalCalendar) {
    // 00:30 local on 3 May is still 2 May in UTC.
    const TDateTime earlyMorning = FromLocalTime(2024, 5, 3, 0, 30);
    const TDateTime noon = FromLocalTime(2024, 5, 3, 12, 0);
    const TDateTime lastMinute = FromLocalTime(2024, 5, 3, 23, 59, 59, 999);
    EXPECT_TRUE(SameLocalDay(earlyMorning, noon));
    EXPECT_TRUE(SameLocalDay(noon, lastMinute));
    EXPECT_FALSE(SameLocalDay(lastMinute, lastMinute + 1));
    EXPECT_FALSE(SameLocalDay(noon, FromLocalTime(2023, 5, 3, 12, 0)));
}

TEST(TimeTexts, NowIsCloseToTheSystemClock) {
    // Measured with the precise clock: std::time reads a coarse clock that
    // may lag a few milliseconds behind across a second's boundary.
    const auto ms = [] {
        using namespace std::chrono;
        return static_cast<TDateTime>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    };
    const TDateTime before = ms();
    const TDateTime now = Now();
    const TDateTime after = ms();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

} // namespace
} // namespace sylvenet
