// The civil calendar of the catalogue.
#include "common/calendar.h"

#include <cctype>
#include <cstdio>

namespace common::calendar {

// Two-digit years cover 1980 to 2079: 80 gives 1980 and 79 gives 2079.
int full_year(int yy) { return yy < 80 ? 2000 + yy : 1900 + yy; }

// Splits at the same year as full_year(): 791231 becomes 20791231 and 800101 becomes 19800101.
int full_date(int yymmdd) { return yymmdd < 800000 ? yymmdd + 20000000 : yymmdd + 19000000; }

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Returns 0 for a month out of range, so a caller that tests the day against it refuses such a
// month too.
int days_in_month(int year, int month) {
  static constexpr int days[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && is_leap_year(year) ? 29 : days[month];
}

bool valid_date(int yyyymmdd) {
  if (yyyymmdd < 0) return false;
  const int y = yyyymmdd / 10000, m = yyyymmdd / 100 % 100, d = yyyymmdd % 100;
  return y <= 9999 && d >= 1 && d <= days_in_month(y, m);
}

// Counts days from 1970-01-01, which is day 0; earlier dates are negative. The date is not checked
// here.
std::int64_t days_from_civil(int year, int month, int day) {
  // Years counted from March, so that the leap day ends the year; eras of 400 years.
  const std::int64_t y = std::int64_t(year) - (month <= 2);
  // Division truncates towards zero, so negative years are shifted first to round down; this keeps
  // yoe within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Months count from March as 0, and (153 * m + 2) / 5 gives the days before month m: 31 for
  // April, 61 for May.
  const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  return era * 146097 + doe - 719468;
}

// The inverse of days_from_civil(), by the same March-based years and eras.
void civil_from_days(std::int64_t days, int& year, int& month, int& day) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters only on the final day of
  // an era, 146096, which would otherwise give year 400 instead of 399.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = int(doy - (153 * mp + 2) / 5 + 1);
  month = int(mp + (mp < 10 ? 3 : -9));
  // January and February close the March-based year, so they belong to the next civil year.
  year = int(yoe + era * 400 + (month <= 2));
}

// An invalid date comes back unchanged. 240301 gives 240229, and 000101 wraps to 991231.
int previous_day(int yymmdd) {
  int yy = yymmdd / 10000;
  int mm = yymmdd / 100 % 100;
  int dd = yymmdd % 100;
  if (yymmdd < 0 || yy > 99) return yymmdd;
  const int year = full_year(yy);
  if (dd < 1 || dd > days_in_month(year, mm)) return yymmdd;
  if (dd > 1) {
    --dd;
  } else if (mm > 1) {
    --mm;
    // The month has already been lowered, so this is the last day of the earlier month.
    dd = days_in_month(year, mm);
  } else {
    mm = 12;
    dd = 31;
    yy = yy == 0 ? 99 : yy - 1;
  }
  return yy * 10000 + mm * 100 + dd;
}


// ---- Instants -----------------------------------------------------------------------

namespace {

// Reads exactly n digits at pos and fails if the text is too short. After a failure v may hold a
// partial number.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& v) {
  if (pos + n > s.size()) return false;
  v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    v = v * 10 + (s[i] - '0');
  }
  return true;
}

// Rounds down for negative a, where plain division would round towards zero; b must be positive.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

// Hour 24 is taken only as 24:00:00, the next day's midnight, and second 60 falls on the start of
// the next minute. micros has no upper limit, which lets parse_iso8601() pass 1000000 after
// rounding.
std::optional<Instant> instant_of(int year, int month, int day, int hour, int minute, int second, std::int64_t micros) {
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
  if (hour < 0 || minute < 0 || second < 0 || micros < 0 || hour > 24 || minute > 59 || second > 60 ||
      (hour == 24 && (minute != 0 || second != 0 || micros != 0)))
    return std::nullopt;
  const std::int64_t seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return seconds * MICROS_PER_SECOND + micros;
}

// micros_of_day is never negative: one microsecond before 1970 gives day -1 and 86399999999.
std::int64_t day_of(Instant t, std::int64_t& micros_of_day) {
  const std::int64_t days = floor_div(t, MICROS_PER_DAY);
  micros_of_day = t - days * MICROS_PER_DAY;
  return days;
}

std::size_t iso8601_into(char* buf, std::size_t size, Instant t, int decimals) {
  std::int64_t in_day = 0;
  int y = 0, m = 0, d = 0;
  civil_from_days(day_of(t, in_day), y, m, d);
  const std::int64_t s = in_day / MICROS_PER_SECOND;
  decimals = decimals < 0 ? 0 : decimals > 6 ? 6 : decimals;
  std::int64_t fraction = in_day % MICROS_PER_SECOND;
  // Extra decimals are cut, not rounded, so the fraction never carries into the seconds.
  for (int i = decimals; i < 6; ++i) fraction /= 10;
  const int n = decimals == 0
                    ? std::snprintf(buf, size, "%04d-%02d-%02dT%02d:%02d:%02dZ", y, m, d, int(s / 3600),
                                    int(s / 60 % 60), int(s % 60))
                    : std::snprintf(buf, size, "%04d-%02d-%02dT%02d:%02d:%02d.%0*lldZ", y, m, d, int(s / 3600),
                                    int(s / 60 % 60), int(s % 60), decimals, static_cast<long long>(fraction));
  // snprintf returns the length the full text needs; when it was cut, the length actually stored
  // is returned.
  return n < 0 ? 0 : std::size_t(n) < size ? std::size_t(n) : size - 1;
}

std::string iso8601(Instant t, int decimals) {
  char buf[64];
  return std::string(buf, iso8601_into(buf, sizeof buf, t, decimals));
}

std::string iso8601_date(Instant t) {
  std::int64_t in_day = 0;
  int y = 0, m = 0, d = 0;
  civil_from_days(day_of(t, in_day), y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

// Without an offset the time is taken as UTC, and a date alone means midnight.
// "2024-03-01T02:30+03:00" gives 2024-02-29T23:30Z.
std::optional<Instant> parse_iso8601(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  int y, mo, d, h = 0, mi = 0, sec = 0;
  // The size test must come before s[4] and s[7] are read.
  if (!digits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d))
    return std::nullopt;
  std::size_t pos = 10;
  std::int64_t micros = 0;
  if (pos < s.size() && (s[pos] == 'T' || s[pos] == 't' || s[pos] == ' ')) {
    if (!digits(s, pos + 1, 2, h) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, mi))
      return std::nullopt;
    pos += 6;
    if (pos < s.size() && s[pos] == ':') {
      if (!digits(s, pos + 1, 2, sec)) return std::nullopt;
      pos += 3;
      if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
        ++pos;
        // Weight of the next digit in microseconds. It reaches 0 after six digits; the seventh
        // then decides the rounding, and -1 makes the loop skip the rest. ".1234565" gives 123457.
        std::int64_t scale = 100000;
        bool any = false, round_up = false;
        for (; pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])); ++pos) {
          any = true;
          if (scale > 0) {
            micros += (s[pos] - '0') * scale;
            scale /= 10;
          } else if (scale == 0) {
            round_up = s[pos] >= '5';
            scale = -1;
          }
        }
        if (!any) return std::nullopt;
        if (round_up) ++micros;
      }
    }
  }
  std::int64_t offset_s = 0;
  if (pos < s.size()) {
    if (s[pos] == 'Z' || s[pos] == 'z') {
      ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
      int oh, om = 0;
      if (!digits(s, pos + 1, 2, oh)) return std::nullopt;
      std::size_t p = pos + 3;
      // The colon and the minutes are optional: +03, +0300 and +03:00 are equal.
      if (p < s.size() && s[p] == ':') ++p;
      if (p < s.size()) {
        if (!digits(s, p, 2, om)) return std::nullopt;
        p += 2;
      }
      if (oh > 23 || om > 59) return std::nullopt;
      offset_s = (s[pos] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
      pos = p;
    }
    // Text left over after the zone refuses the whole string.
    if (pos != s.size()) return std::nullopt;
  }
  const std::optional<Instant> t = instant_of(y, mo, d, h, mi, sec, micros);
  if (!t) return std::nullopt;
  // Local time is ahead of UTC for a positive offset, so the offset is subtracted.
  return *t - offset_s * MICROS_PER_SECOND;
}

}  // namespace common::calendar
