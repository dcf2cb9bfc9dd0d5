// The one time type of the program and its text forms. A moment is kept in
// UTC; every text form shows the local wall-clock time of the machine (the
// time zone in force at that moment, so summer and winter time both come out
// right).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sylvenet {

// Milliseconds since 1970-01-01 00:00:00 UTC. 0 means "never" wherever a
// field can be unset (the formatting functions do not treat it specially).
using TDateTime = int64_t;

// The current moment.
TDateTime Now();

// The local calendar fields of a moment, with the UTC offset in force then.
struct TLocalTime {
    int Year = 1970;
    int Month = 1; // 1-12
    int Day = 1;   // 1-31
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Millisecond = 0;
    int OffsetMinutes = 0; // local time minus UTC, e.g. +120 for CEST
};

TLocalTime ToLocalTime(TDateTime t);

// The moment at which the local clock shows the given time. A time that the
// clock skips (the hour lost in spring) is moved forward by the gap; one that
// it shows twice (autumn) gives one of the two moments.
TDateTime FromLocalTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                        int millisecond = 0);

// Whether two moments fall on the same local calendar day.
bool SameLocalDay(TDateTime a, TDateTime b);

// "dd.mm.yyyy hh:nn": texts shown to the user.
std::string DateTimeText(TDateTime t);
// "hh:nn:ss": the status line.
std::string TimeOfDayText(TDateTime t);
// "yyyymmdd-hhnnss": parts of file names.
std::string FileTimeStamp(TDateTime t);
// ISO 8601 with milliseconds and the local UTC offset of that moment:
// "2024-05-03T14:07:09.120+02:00", or with "Z" when the offset is zero.
std::string IsoDateTimeText(TDateTime t);

// Reads ISO 8601 in the extended form: "yyyy-mm-dd", optionally followed by
// "T" and "hh:nn", ":ss" and a fraction of a second ("." or "," and one or
// more digits; digits beyond milliseconds are cut off), then optionally a
// zone: "Z", or "+"/"-" with "hh", "hh:nn" or "hhnn". A text without a zone is
// local time. The letters T and Z may be lower case. Anything else, and
// fields out of range, give nothing.
std::optional<TDateTime> ParseIsoDateTime(std::string_view text);

} // namespace sylvenet
