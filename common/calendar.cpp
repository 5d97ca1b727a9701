// The civil calendar of the catalogue.
#include "common/calendar.h"

namespace common::calendar {

int full_year(int yy) { return yy < 80 ? 2000 + yy : 1900 + yy; }

int full_date(int yymmdd) { return yymmdd < 800000 ? yymmdd + 20000000 : yymmdd + 19000000; }

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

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

std::int64_t days_from_civil(int year, int month, int day) {
  // Years counted from March, so that the leap day ends the year; eras of 400 years.
  const std::int64_t y = std::int64_t(year) - (month <= 2);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(std::int64_t days, int& year, int& month, int& day) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = int(doy - (153 * mp + 2) / 5 + 1);
  month = int(mp + (mp < 10 ? 3 : -9));
  year = int(yoe + era * 400 + (month <= 2));
}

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
    dd = days_in_month(year, mm);
  } else {
    mm = 12;
    dd = 31;
    yy = yy == 0 ? 99 : yy - 1;
  }
  return yy * 10000 + mm * 100 + dd;
}

}  // namespace common::calendar
