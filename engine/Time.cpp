/*
 * Converts between millisecond UTC moments, local calendar fields and text. Local fields come from
 * localtime_r and go back through mktime, both after the zone setting was read once, and every
 * text form builds on ToLocalTime and Format. ParseIsoDateTime reads with the cursor helpers
 * Digits and Take, which move pos only on success. A text without a zone goes through
 * FromLocalTime; one with a zone is computed directly from calendar days.
 */
#include "engine/Time.h"

#include "engine/Text.h"

#include <chrono>
#include <ctime>

namespace sylvenet {

namespace {

// localtime_r need not look at the time zone setting itself; read it once.
void EnsureTimeZone() {
    // A function-local static runs tzset once, on first use, even when threads arrive together.
    static const bool done = (tzset(), true);
    (void)done;
}

// Floor division, so that moments before 1970 split into seconds and a
// millisecond part of 0-999 as well.
int64_t FloorDiv(int64_t a, int64_t b) {
    // -1500 / 1000 truncates to -1; the remainder is non-zero and the signs differ, so this gives
    // -2, leaving 500 ms.
    int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar
// (H. Hinnant's days_from_civil).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // The year starts in March so the leap day comes last. For 1970-01-01: y 1969, era 4, yoe 369,
    // doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// m must be 1-12; ParseIsoDateTime checks that before calling.
int DaysInMonth(int y, int m) {
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
    return days[m - 1];
}

// Reads exactly n decimal digits at pos.
bool Digits(std::string_view s, size_t& pos, size_t n, int& value) {
    // On failure pos and value stay unchanged.
    if (pos + n > s.size()) return false;
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    value = v;
    pos += n;
    return true;
}

bool Take(std::string_view s, size_t& pos, char a, char b = 0) {
    // A b of 0 means only a is accepted.
    if (pos < s.size() && (s[pos] == a || (b && s[pos] == b))) {
        ++pos;
        return true;
    }
    return false;
}

} // namespace

TDateTime Now() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

TLocalTime ToLocalTime(TDateTime t) {
    EnsureTimeZone();
    const int64_t secs = FloorDiv(t, 1000);
    const std::time_t tt = static_cast<std::time_t>(secs);
    std::tm tm{};
    localtime_r(&tt, &tm);
    TLocalTime r;
    r.Year = tm.tm_year + 1900;
    r.Month = tm.tm_mon + 1;
    r.Day = tm.tm_mday;
    r.Hour = tm.tm_hour;
    r.Minute = tm.tm_min;
    r.Second = tm.tm_sec;
    // Because secs was floored, this stays 0-999 before 1970 as well.
    r.Millisecond = static_cast<int>(t - secs * 1000);
    // tm_gmtoff holds seconds east of UTC.
    r.OffsetMinutes = static_cast<int>(tm.tm_gmtoff / 60);
    return r;
}

TDateTime FromLocalTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    EnsureTimeZone();
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1; // let the time zone rules decide
    const std::time_t tt = std::mktime(&tm);
    // mktime resolves whole seconds; the milliseconds are added unchanged.
    return static_cast<TDateTime>(tt) * 1000 + millisecond;
}

bool SameLocalDay(TDateTime a, TDateTime b) {
    TLocalTime x = ToLocalTime(a), y = ToLocalTime(b);
    // Two moments a minute apart around local midnight fall on different days.
    return x.Year == y.Year && x.Month == y.Month && x.Day == y.Day;
}

std::string DateTimeText(TDateTime t) {
    TLocalTime l = ToLocalTime(t);
    return Format("%02d.%02d.%04d %02d:%02d", l.Day, l.Month, l.Year, l.Hour, l.Minute);
}

std::string TimeOfDayText(TDateTime t) {
    TLocalTime l = ToLocalTime(t);
    return Format("%02d:%02d:%02d", l.Hour, l.Minute, l.Second);
}

std::string FileTimeStamp(TDateTime t) {
    TLocalTime l = ToLocalTime(t);
    return Format("%04d%02d%02d-%02d%02d%02d", l.Year, l.Month, l.Day, l.Hour, l.Minute, l.Second);
}

std::string IsoDateTimeText(TDateTime t) {
    TLocalTime l = ToLocalTime(t);
    std::string s = Format("%04d-%02d-%02dT%02d:%02d:%02d.%03d", l.Year, l.Month, l.Day, l.Hour, l.Minute,
                           l.Second, l.Millisecond);
    if (l.OffsetMinutes == 0) return s + "Z";
    // An offset of -90 gives "-01:30".
    const int off = l.OffsetMinutes < 0 ? -l.OffsetMinutes : l.OffsetMinutes;
    return s + Format("%c%02d:%02d", l.OffsetMinutes < 0 ? '-' : '+', off / 60, off % 60);
}

std::optional<TDateTime> ParseIsoDateTime(std::string_view s) {
    size_t p = 0;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, ms = 0;
    if (!Digits(s, p, 4, y) || !Take(s, p, '-') || !Digits(s, p, 2, mo) || !Take(s, p, '-') ||
        !Digits(s, p, 2, d))
        return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo)) return std::nullopt;
    // A date alone gives local midnight.
    if (p == s.size()) return FromLocalTime(y, mo, d);

    if (!Take(s, p, 'T', 't') || !Digits(s, p, 2, h) || !Take(s, p, ':') || !Digits(s, p, 2, mi))
        return std::nullopt;
    if (Take(s, p, ':')) {
        if (!Digits(s, p, 2, sec)) return std::nullopt;
        if (Take(s, p, '.', ',')) {
            size_t start = p;
            // Digits weigh 100, 10, 1 and then 0, so ".12" gives 120 ms and ".1239" gives 123.
            int scale = 100;
            while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
                ms += (s[p] - '0') * scale;
                scale /= 10;
                ++p;
            }
            if (p == start) return std::nullopt;
        }
    }
    if (h > 23 || mi > 59 || sec > 59) return std::nullopt;
    if (p == s.size()) return FromLocalTime(y, mo, d, h, mi, sec, ms);

    int offset = 0; // minutes east of UTC
    if (Take(s, p, 'Z', 'z')) {
        offset = 0;
    } else if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
        const int sign = s[p] == '-' ? -1 : 1;
        ++p;
        int oh = 0, om = 0;
        if (!Digits(s, p, 2, oh)) return std::nullopt;
        if (p < s.size()) {
            // The colon is optional, so "+05:30" and "+0530" both give 330. "+05" at the end
            // leaves the minutes at 0.
            Take(s, p, ':');
            if (!Digits(s, p, 2, om)) return std::nullopt;
        }
        if (oh > 23 || om > 59) return std::nullopt;
        offset = sign * (oh * 60 + om);
    } else {
        return std::nullopt;
    }
    if (p != s.size()) return std::nullopt;
    // "1970-01-01T01:00+01:00" gives 0 + 3600 - 3600 = 0.
    const int64_t secs = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 +
                         h * 3600 + mi * 60 + sec - static_cast<int64_t>(offset) * 60;
    return secs * 1000 + ms;
}

} // namespace sylvenet
