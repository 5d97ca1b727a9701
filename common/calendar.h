// The civil calendar of the catalogue: two-digit years, date checks, day counts.
//
// locate writes dates as yymmdd (six digits); the century is not written, and the programs
// read years 00-79 as 2000-2079 and years 80-99 as 1980-1999. Full dates are yyyymmdd.
#pragma once

#include <cstdint>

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

}  // namespace common::calendar
