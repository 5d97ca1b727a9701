// The civil calendar of the catalogue: two-digit years, date checks, day counts, and the
// one type of an instant of time with its ISO 8601 form.
//
// locate writes dates as yymmdd (six digits); the century is not written, and the programs
// read years 00-79 as 2000-2079 and years 80-99 as 1980-1999. Full dates are yyyymmdd.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace common::calendar {

// The year of a two-digit year 0..99: 00-79 -> 2000-2079, 80-99 -> 1980-1999.
int full_year(int yy);
// The years a two-digit year stands for: a date of another year cannot be written on a
// card without reading back in another century (1967 would read as 2067).
inline constexpr int FIRST_CARD_YEAR = 1980;
inline constexpr int LAST_CARD_YEAR = 2079;
inline constexpr bool card_year(int year) { return year >= FIRST_CARD_YEAR && year <= LAST_CARD_YEAR; }
// The date yyyymmdd of a date yymmdd written by locate (the same rule: dates below 800000
// belong to 2000-2079).
int full_date(int yymmdd);

bool is_leap_year(int year);
// Days of a month (1..12) of a year; 0 for a month outside 1..12.
int days_in_month(int year, int month);
// Whether yyyymmdd names a day of the civil calendar (no month 13, no day 32, no 29
// February of a common year). Any year 0..9999 is accepted.
bool valid_date(int yyyymmdd);

// Days since 1970-01-01 of a civil (proleptic Gregorian) date, and back.
std::int64_t days_from_civil(int year, int month, int day);
void civil_from_days(std::int64_t days, int& year, int& month, int& day);

// The day before yymmdd with the two-digit-year rule (the day before 000101 is 991231).
// A date that is not a valid day is returned unchanged.
int previous_day(int yymmdd);

// ---- Instants -----------------------------------------------------------------------

// An instant of time: microseconds since 1970-01-01T00:00:00 UTC, negative before it.
// Every program keeps its times in this one unit (the cards count centiseconds, so
// their times are whole multiples of MICROS_PER_CENTISECOND).
using Instant = std::int64_t;
inline constexpr Instant MICROS_PER_CENTISECOND = 10'000;
inline constexpr Instant MICROS_PER_MILLISECOND = 1'000;
inline constexpr Instant MICROS_PER_SECOND = 1'000'000;
inline constexpr Instant MICROS_PER_DAY = 86'400 * MICROS_PER_SECOND;

// The instant of a civil date and time of day (UTC); nullopt when it names none: a month
// outside 1-12, a day the month does not have, an hour above 24, a minute above 59, a
// second above 60 (a leap second counts as the next second's start). 24:00:00 is the
// midnight that ends the day.
std::optional<Instant> instant_of(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                                  std::int64_t micros = 0);
// The day of an instant (days since 1970-01-01) and the microseconds since its midnight.
std::int64_t day_of(Instant t, std::int64_t& micros_of_day);

// ISO 8601 in UTC, "2021-04-30T15:51:58.6Z": the fraction of the second with 0 to 6
// decimals, cut (not rounded: an instant rounded to the precision wanted is written as
// it stands).
std::string iso8601(Instant t, int decimals);
// The same into a buffer of `size` bytes (32 are enough), without allocating; returns the
// length written.
std::size_t iso8601_into(char* buf, std::size_t size, Instant t, int decimals);
// The date alone, "2021-04-30".
std::string iso8601_date(Instant t);
// An ISO 8601 date or date and time: yyyy-mm-dd, then optionally "T" (or "t" or a blank)
// and hh:mm, :ss, a fraction after "." or ",", and a zone "Z" or +hh[:mm] / -hh[:mm];
// blanks around the text are ignored. A time without a zone is UTC. nullopt when the
// text is no such time. A fraction finer than a microsecond is rounded to one.
std::optional<Instant> parse_iso8601(std::string_view text);

}  // namespace common::calendar
