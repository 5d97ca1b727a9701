/*
 * Sorts a reading's P and S data into cases and turns reals, dates and letters into printable
 * values, without changing its arguments or keeping state.
 */
#include "locate/report/event_fields.h"

#include <climits>
#include <cmath>

namespace locate::report_detail {

int trunc_to_int(double v) {
  // Casting NaN or an out-of-range double to int is undefined behaviour, so these tests must
  // precede the cast.
  if (std::isnan(v)) return INT_MAX;
  if (v >= 2147483647.0) return INT_MAX;
  if (v <= -2147483648.0) return INT_MIN;
  return static_cast<int>(v);
}

bool has_no_p_time(const RunData& rd, int reading) {
  const Text4& t = rd.P_SEC_TEXT(reading);
  return t == Text4(" .  ") || t == Text4("    ") || t == Text4("0.  ");
}

SKind s_kind(const RunData& rd, int reading) {
  const int row = rd.PHASE_HAS_S(reading);
  // A row within the limits wins even when the flag is 1.
  if (row >= 1 && row <= PHASE_LIMIT) return SKind::OwnRow;
  if (rd.S_AS_P_FLAG(reading) == 1) return SKind::Interval;
  return SKind::None;
}

namespace {
bool leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Needs month 1 to 12, which previous_day checks beforehand; slot 0 is padding.
int days_in_month(int month, int year) {
  static constexpr int days[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap_year(year) ? 29 : days[month];
}
}  // namespace

int previous_day(int yymmdd) {
  int yy = yymmdd / 10000;
  int mm = yymmdd / 100 % 100;
  int dd = yymmdd % 100;
  if (yymmdd < 0 || yy > 99 || mm < 1 || mm > 12 || dd < 1) return yymmdd;
  const int year = yy < 80 ? 2000 + yy : 1900 + yy;
  if (dd > days_in_month(mm, year)) return yymmdd;
  if (dd > 1) {
    --dd;
  } else if (mm > 1) {
    --mm;
    // mm is already the earlier month: 240301 becomes 240229, 2024 being a leap year.
    dd = days_in_month(mm, year);
  } else {
    mm = 12;
    dd = 31;
    yy = yy == 0 ? 99 : yy - 1;
  }
  return yy * 10000 + mm * 100 + dd;
}

char letter(char c) { return c == '\0' ? ' ' : c; }

}  // namespace locate::report_detail
